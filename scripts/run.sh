#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Pelmora and starts it. The window is built
# first and opens at once; pelmora-cli, pelmora-station and
# pelmora-virtual-chip are built beside it while it runs (at low priority,
# output in build/release/run-build.log). The script ends when both the
# window and that build are done, with the window's exit status, or 1 when
# the build failed. Ctrl+C closes the window; the build then finishes alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${PELMORA_JOBS:-2}
# The test suite is scripts/test.sh's.
cmake --build build/release -j "$jobs" --target pelmora

log=build/release/run-build.log
echo "run.sh: building pelmora-cli, pelmora-station and pelmora-virtual-chip beside the window ($log)" >&2
nice -n 10 cmake --build build/release -j "$jobs" --target pelmora-cli pelmora-station pelmora-virtual-chip \
  >"$log" 2>&1 &
build=$!
status=0
build/release/gui/app/pelmora "$@" || status=$?
if ! wait "$build"; then
  echo "run.sh: building the other programs failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
exit "$status"
