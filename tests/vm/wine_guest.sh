#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs in the VM (wine_vm.sh brings wine, the prefix and the programs): the
# virtual chip on uhid, then the Windows probe under wine lists it through
# the system's HID backend and writes a register; the chip must log that
# register with the value written. The read path is not proven here: wine 8
# answers every input report with zeros.
#
#   wine_guest.sh PREFIX PROBE.exe
set -eu
prefix=$1 probe=$2
export HOME=/tmp WINEPREFIX=$prefix WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
vid=0c76 pid=161b

fail() {
  echo "wine_guest: FAILED: $*"
  for log in /tmp/chip.out /tmp/chip.err /tmp/probe.out; do
    [ -f $log ] && { echo "--- $log"; cat $log; }
  done
  exit 1
}
# Waits up to 5 s for a line matching PATTERN in FILE.
wait_for() {  # pattern, file, what failed
  tries=0
  until grep -q "$1" "$2"; do
    tries=$((tries + 1))
    [ $tries -le 500 ] || fail "$3"
    usleep 10000
  done
}

pelmora-virtual-chip --vid $vid --pid $pid --log-registers > /tmp/chip.out 2> /tmp/chip.err &
chip=$!
trap 'kill $chip 2>/dev/null || true' EXIT
wait_for ' on /dev/hidraw' /tmp/chip.out "the virtual chip did not come up"

# Output to a file, not the console: wine then needs no console window.
start=$(date +%s)
"$WINELOADER" "$probe" --list > /tmp/probe.out || fail "the probe listed no interface"
cat /tmp/probe.out
echo "wine_guest: wine started and listed in $(($(date +%s) - start)) s"
grep -Eq "^interface $vid:$pid output [0-9]+ input [0-9]+ at " /tmp/probe.out ||
  fail "the probe did not list $vid:$pid with its report lengths"

# A value the register cannot hold already (it starts at 0), new each run.
value=$(printf '%02x' $(( $(od -An -N1 -tu1 /dev/urandom) % 255 + 1 )))
register=009
"$WINELOADER" "$probe" $vid $pid $register $value > /tmp/probe.out || fail "the register write failed"
cat /tmp/probe.out
grep -q "^wrote register 0x$register = 0x$value to $vid:$pid" /tmp/probe.out || fail "the probe did not say it wrote"
wait_for "^register 0x$register = 0x$value\$" /tmp/chip.err "the chip never saw register 0x$register = 0x$value"
echo "wine_guest: the chip received register 0x$register = 0x$value through wine"
