#!/usr/bin/env bash
# Installs what is missing, builds Pelmora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "${PELMORA_JOBS:-2}"
if [[ -x build/release/app/pelmora ]]; then
  exec build/release/app/pelmora "$@"
fi
echo "Pelmora's core library and tests are built; the window comes with the application layer."
