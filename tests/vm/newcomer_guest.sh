#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs in the VM, in the fresh clone's folder: the guides' way from a
# build to a burned virtual chip (docs/virtual-chip.md, docs/command-line.md).
# Each such command stands on a line "#   readme: COMMAND" below; newcomer.sh
# checks a guide still says it. The VM has loaded uhid already and runs everything as root.
set -eu
cd "$1"
export HOME=/tmp  # pelmora-cli keeps its backups under it
export PATH="$PWD/build/release/cli:$PATH"
# The commands, in the guides' order:
#   readme: build/release/cli/pelmora-cli encode - -o chip.bin
#   readme: build/release/sim/pelmora-virtual-chip --file chip.bin
#   readme: pelmora-cli list
#   readme: pelmora-cli read --type 24C04 -o board.bin
#   readme: pelmora-cli decode board.bin -o board.toml
#   readme: pelmora-cli set board.toml header.UsbPid=0x1620 'header.ProductString=Line 3 board'
#   readme: pelmora-cli diff board.bin board.toml
#   readme: pelmora-cli write board.toml
#   readme: pelmora-cli verify board.toml && echo burnt

step() { echo "newcomer: \$ $*"; }

step "pelmora-cli encode (the default image)"
printf 'eeprom = "24C04"\n' | build/release/cli/pelmora-cli encode - -o chip.bin
step "pelmora-virtual-chip --file chip.bin"
build/release/sim/pelmora-virtual-chip --file chip.bin > /tmp/virtual-chip.log 2>&1 &
chip=$!
tries=0
until grep -q ' on /dev/hidraw' /tmp/virtual-chip.log; do
  tries=$((tries + 1))
  if [ $tries -gt 500 ]; then
    cat /tmp/virtual-chip.log
    kill $chip
    exit 1
  fi
  usleep 10000
done

pelmora-cli list
pelmora-cli read --type 24C04 -o board.bin
pelmora-cli decode board.bin -o board.toml
pelmora-cli set board.toml header.UsbPid=0x1620 'header.ProductString=Line 3 board'
# Two fields differ now: diff says so with status 1.
status=0
pelmora-cli diff board.bin board.toml || status=$?
[ $status -eq 1 ] || { echo "newcomer: diff gave $status, not 1"; exit 1; }
pelmora-cli write board.toml
pelmora-cli verify board.toml && echo burnt

# The chip saves its EEPROM as it stops: the file holds the edited config.
kill $chip
wait $chip || true
cat /tmp/virtual-chip.log
pelmora-cli diff chip.bin board.toml
echo "newcomer: the virtual chip is burned"
