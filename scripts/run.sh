#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Pelmora and starts it. The window is built
# first and opens at once; pelmora-cli, pelmora-station and
# pelmora-virtual-chip are built beside it while it runs (at low priority,
# output in build/release/run-build.log), and the script ends when both the
# window and that build are done, with the window's exit status (or 1 when
# the build failed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${PELMORA_JOBS:-2}
# The test suite is scripts/test.sh's.
cmake --build build/release -j "$jobs" --target pelmora

build/release/gui/app/pelmora "$@" &
window=$!
log=build/release/run-build.log
echo "run.sh: building pelmora-cli, pelmora-station and pelmora-virtual-chip beside the window ($log)" >&2
built=0
nice -n 10 cmake --build build/release -j "$jobs" --target pelmora-cli pelmora-station pelmora-virtual-chip \
  >"$log" 2>&1 || built=$?
if ((built != 0)); then
  echo "run.sh: building the other programs failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
fi
status=0
wait "$window" || status=$?
((built == 0)) || exit 1
exit "$status"
