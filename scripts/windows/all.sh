#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and tests the Windows programs, as the test command does: Qt for
# mingw into its cache (once), the cross-build and its installer, the unit
# tests and the installer under wine. The normal build's tests then compare
# pelmora-cli.exe with pelmora-cli (windows_round_trip) and run the Windows
# HID backend in the VM (vm_windows_hid).
# Prints how long it took. Needs root (or sudo) to install mingw-w64, wine
# and nsis the first time; without them it says why and stops, which is a
# failure when PELMORA_REQUIRE_WINDOWS=1 (CI).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$repo/build/windows}
export JOBS=${JOBS:-2}
start=$SECONDS

skip() {
  echo "windows: SKIPPED: $1"
  if [[ "${PELMORA_REQUIRE_WINDOWS:-0}" == 1 ]]; then
    echo "windows: PELMORA_REQUIRE_WINDOWS=1, so a skip is a failure" >&2
    exit 1
  fi
  exit 0
}
[[ "$(uname -m)" == x86_64 ]] || skip "the cross-build runs on x86-64 hosts"
if [[ $(id -u) -ne 0 ]] && ! sudo -n true 2>/dev/null; then
  command -v wine >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    skip "mingw-w64 and wine are missing and cannot be installed without root"
fi

status=0
run() {
  local step=$1; shift
  local step_start=$SECONDS
  echo "=== windows: $step ==="
  "$@" || { echo "windows: $step FAILED"; status=1; }
  echo "windows: $step took $((SECONDS - step_start)) s"
}
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo -E)
run "Qt for mingw" "${sudo[@]}" "$here/build-qt.sh"
((status == 0)) && run "cross-build" "$here/build.sh"
((status == 0)) && run "unit tests under wine" env JUNIT="$repo/build/windows.junit.xml" "$here/test.sh"
((status == 0)) && run "the installer under wine" "$here/test_installer.sh"

seconds=$((SECONDS - start))
echo "the Windows build and tests took $((seconds / 60)) min $((seconds % 60)) s"
exit $status
