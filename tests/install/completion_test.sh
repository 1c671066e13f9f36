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

expect "$wadpack " $'--help\n--version\nbuild\nedit\nextract\nhtml\nlist\nshow\nunpack\nweb'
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
expect "$wadpack web " $'DEMO.WAD\nshows\ntalk.manifest'
expect "$wadpack web --f" '--force'
expect "$wadpack web --force talk.manifest " 'shows'
expect "$wadpack show DEMO.WAD HE" $'HELP\nHELP2'
# Only screens, of a container or of a manifest (whose files need not exist yet); options anywhere.
expect "$wadpack show DEMO.WAD " "$("$wadpack" show --names DEMO.WAD | sort -u)"
expect "$wadpack show DEMO.WAD N" ''
expect "$wadpack show DEMO.WAD K" ''
printf 'screen USERSCRN main.txt\nentry NOTES notes.txt\nscreen HOURS hours.txt\n' >talk.manifest
expect "$wadpack show talk.manifest " $'HOURS\nUSERSCRN'
expect "$wadpack show --plain talk.manifest H" 'HOURS'
expect "$wadpack show --" $'--names\n--plain'
expect "$wadpack show talk.manifest --p" '--plain'
expect "$wadpack extract --" '--force'
expect "$wadpack extract --force DEMO.WAD HE" $'HELP\nHELP2'

# Names from a container are never expanded: no command runs, no file name is globbed.
mkdir hostile
cd hostile || exit 1
: >notes.txt
printf '%s\n' 'entry "$(id>p)" notes.txt' 'entry "`id>q`" notes.txt' 'entry "*" notes.txt' \
  'screen "$(id>r)" notes.txt' 'entry "a b" notes.txt' >evil.manifest
printf 'x\n' >notes.txt
"$wadpack" build evil.manifest EVIL.WAD >/dev/null 2>&1 || { echo "cannot build the hostile container"; exit 1; }
expect "$wadpack extract EVIL.WAD " $'$(id>p)\n$(id>r)\n*\nKEYDEF\n`id>q`\na b'
expect "$wadpack extract EVIL.WAD \$" $'$(id>p)\n$(id>r)'
expect "$wadpack show EVIL.WAD " '$(id>r)'
for planted in p q r; do
  if [ -e "$planted" ]; then
    echo "completing ran a command from an entry name (it wrote $planted)"
    failures=$((failures + 1))
  fi
done
printf 'screen MENU menu.txt\nansi ART art.ans 3\nentry NOTES notes.txt\n' > screens.manifest
expect "$wadpack edit screens.manifest " $'ART\nMENU'
exit $((failures > 0))
