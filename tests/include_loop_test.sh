#!/bin/bash
# tools/check-includes on small trees of its own: files of one room that include one another
# in a loop fail, named; files that point one way, and host's one known loop, pass.
# Usage: include_loop_test.sh CHECK_INCLUDES
set -u
check=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/include-loop.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
# expect NAME STATUS "WHAT THE CHECK MUST SAY" "FILE: INCLUDED..." ... (in src/)
expect() {
  local name=$1 status=$2 said=$3
  shift 3
  rm -rf "${scratch:?}/src"
  local file line
  for line in "$@"; do
    file=${line%%:*}
    mkdir -p "$scratch/src/$(dirname "$file")"
    : >>"$scratch/src/$file"
    for included in ${line#*:}; do printf '#include "%s"\n' "$included" >>"$scratch/src/$file"; done
  done
  local got code
  got=$("$check" "$scratch" 2>&1)
  code=$?
  if [ "$code" != "$status" ] || [[ "$got" != *"$said"* ]]; then
    printf '%s: expected status %s saying [%s]\n  got %s: %s\n' "$name" "$status" "$said" "$code" "$got"
    failures=$((failures + 1))
  fi
}

# The key loop reaching back into the run that calls it: keys.cpp and run.cpp each include the
# other's header.
expect "a loop of two" 1 $'loop; make one stand on the other:\n  player/' \
  "player/run.cpp: player/run.h player/keys.h" "player/run.h:" \
  "player/keys.cpp: player/keys.h player/run.h" "player/keys.h:"
expect "a loop of three, through headers" 1 "src/console/: files that include one another in a loop" \
  "console/a.h: console/b.h" "console/b.h: console/c.h" "console/c.cpp: console/a.h"
expect "one way" 0 "no files of a room include one another in a loop" \
  "player/run.cpp: player/keys.h player/load.h" "player/keys.cpp: player/load.h player/live.h" \
  "player/load.cpp: player/live.h player/key_table.h" "player/load.h: player/settings.h"
expect "host's known loop" 0 "no files of a room include one another in a loop" \
  "host/replace.cpp: host/replace.h host/signals.h" "host/signals.cpp: host/signals.h host/replace.h"
expect "the known loop and another" 1 $'src/host/: files that include one another in a loop' \
  "host/replace.cpp: host/signals.h" "host/signals.cpp: host/replace.h host/files.h" "host/files.cpp: host/signals.h"

[ "$failures" -eq 0 ] && echo "include loops: every case as expected"
exit "$failures"
