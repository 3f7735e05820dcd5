#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs in the VM: the report costs and bench_transfer on the real path,
# against the virtual chip in its own process as a desktop user runs it.
pelmora-virtual-chip --size 24C16 > /tmp/virtual-chip.log 2>&1 &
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
vm_bench_reports --external && bench_transfer --device 161b 0c76
status=$?
kill $chip
wait $chip
exit $status
