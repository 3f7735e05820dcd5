#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the unit tests cross-built by build.sh under wine, in a wine prefix
# inside the build folder, and prints one line per test program.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build/windows}
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout=${TEST_TIMEOUT:-120}
# Qt's DLLs and plugins from the cache build-qt.sh fills.
qt=${PELMORA_QT_MINGW:-$HOME/.cache/pelmora/qt-mingw-6.4.2}
# Qt's DLLs need the compiler's runtime DLLs (posix threads flavour).
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
export WINEPATH="$(winpath "$qt/bin");$(winpath "$runtime");$(winpath /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(winpath "$qt/plugins")" QT_QPA_PLATFORM=offscreen

start=$SECONDS
[[ -d "$WINEPREFIX" ]] || wineboot --init >/dev/null 2>&1
failed=0
shopt -s nullglob
for exe in "$build"/test_*.exe; do
  name=$(basename "$exe" .exe)
  log="$build/$name.wine.log"
  if timeout "$timeout" wine "$exe" >"$log" 2>&1; then
    echo "pass $name ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log"))"
  else
    echo "FAIL $name (see $log)"
    failed=1
  fi
done
echo "wine run in $((SECONDS - start)) s"
exit $failed
