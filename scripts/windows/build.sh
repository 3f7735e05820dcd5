#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Pelmora for 64-bit Windows into build/windows (BUILD_DIR to
# choose another), with the toolchain in cmake/mingw-w64-x86_64.cmake, and
# its installer.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build/windows}
jobs=${JOBS:-3}

start=$SECONDS
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
cmake --build "$build" -j"$jobs"
echo "cross-built in $((SECONDS - start)) s into $build"
# The installer, Pelmora-<version>-setup.exe beside the programs' folders
# (test_installer.sh installs and uninstalls it under wine).
start=$SECONDS
cmake --build "$build" --target installer
echo "installer made in $((SECONDS - start)) s"
