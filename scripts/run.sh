#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Pelmora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the window and what it needs; the test suite is scripts/test.sh's.
cmake --build build/release -j "${PELMORA_JOBS:-2}" --target pelmora
exec build/release/gui/app/pelmora "$@"
