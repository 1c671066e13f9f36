#!/bin/sh
# Checks the kiosk's systemd unit with systemd-analyze verify: its keys, its dependencies and
# its command; and with systemd-analyze security, whose exposure for it must be 2.0 at most
# (a menu in front of strangers keeps only the tty, the network and what it reads). The command
# is the installed /usr/bin/wadplay, so a copy that names the built player instead is checked.
# Exits 77 (skipped) where systemd-analyze is not installed.
#   check_unit.sh UNIT PLAYER WORK_DIR
set -eu
unit=$1 player=$2 work=$3
analyze=$(command -v systemd-analyze || true)
if [ -z "$analyze" ]; then
  echo "systemd-analyze is not installed (Debian's systemd): the unit is not verified"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
copy=$work/$(basename "$unit")
sed "s|/usr/bin/wadplay|$player|g" "$unit" >"$copy"
grep -q "$player" "$copy" || { echo "the unit does not run /usr/bin/wadplay"; exit 1; }
# The manual page is the package's, not installed here. A warning (an unknown key, a bad
# value) is printed but does not change the status, so any output fails too.
status=0
said=$("$analyze" verify --man=no "$copy" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$said" ]; then
  rm -rf "$work"
  echo "systemd-analyze verify of $(basename "$unit") (status $status):"
  echo "$said"
  exit 1
fi
# The threshold counts in tenths: 20 is an exposure of 2.0.
status=0
exposure=$("$analyze" security --offline=true --threshold=20 --no-pager "$copy" 2>&1) || status=$?
rm -rf "$work"
echo "$exposure" | tail -n 1
if [ "$status" -ne 0 ]; then
  echo "systemd-analyze security of $(basename "$unit") finds an exposure above 2.0:"
  echo "$exposure" | grep -v '✓'
  exit 1
fi
echo "$(basename "$unit") verified"
