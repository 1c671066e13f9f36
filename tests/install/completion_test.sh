#!/bin/bash
# The bash completion of wadpack, without bash-completion itself: commands first, then files
# by kind, and entry names read from the container. Usage: completion_test.sh SCRIPT WADPACK WAD
set -u
script=$1 wadpack=$2 sample=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wadpack-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir shows
touch talk.manifest notes.txt shows/other.wad
cp "$sample" DEMO.WAD
# shellcheck source=/dev/null
source "$script"

failures=0
# expect "WORDS OF THE LINE" "EXPECTED, SORTED, ONE PER LINE"
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [ "${1: -1}" = " " ] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _wadpack
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
  if [ "$got" != "$2" ]; then
    printf 'completing [%s]\n  expected: %s\n  got:      %s\n' "$1" "${2//$'\n'/ }" "${got//$'\n'/ }"
    failures=$((failures + 1))
  fi
}

expect "$wadpack " $'--help\n--version\nbuild\nedit\nextract\nhtml\nlist\nshow\nunpack'
expect "$wadpack e" $'edit\nextract'
expect "$wadpack build " $'shows\ntalk.manifest'
expect "$wadpack build talk.manifest " $'DEMO.WAD\nshows'
expect "$wadpack list shows/" 'shows/other.wad'
expect "$wadpack extract DEMO.WAD HE" $'HELP\nHELP2'
expect "$wadpack extract DEMO.WAD KEYDEF n" 'notes.txt'
expect "$wadpack list DEMO.WAD " ''
expect "$wadpack unpack " $'DEMO.WAD\nshows'
expect "$wadpack unpack DEMO.WAD " 'shows'
expect "$wadpack show " $'DEMO.WAD\nshows\ntalk.manifest'
expect "$wadpack show DEMO.WAD HE" $'HELP\nHELP2'
printf 'screen MENU menu.txt\nansi ART art.ans 3\nentry NOTES notes.txt\n' > screens.manifest
expect "$wadpack edit screens.manifest " $'ART\nMENU'
exit $((failures > 0))
