#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the unit tests cross-built by build.sh under wine, in a wine prefix
# inside the build folder, one program at a time, and judges each by the
# gtest XML it writes: a program whose cases all passed but which does not
# exit in time still counts as passed (and says so). The cases a program
# cannot run under Windows are listed with their reason in
# excluded_cases.txt beside this script; nothing else is left out.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build/windows}
# shellcheck source=wine_env.sh
source "$here/wine_env.sh"
timeout=${TEST_TIMEOUT:-300}

start=$SECONDS
wine_prefix_ready
wineserver -p 2>/dev/null  # one server for the whole run, not one per program
trap 'wineserver -k 2>/dev/null' EXIT

# "program.Suite.Case reason..." lines -> a gtest negative filter for program.
excluded_for() {
  local filter
  filter=$(grep -v '^#' "$here/excluded_cases.txt" | awk -v p="$1" '$1 ~ "^"p"\\." {sub("^"p"\\.", "", $1); print $1}' |
           paste -sd: -)
  [[ -n "$filter" ]] && echo "-$filter"
}

failed=0 passed=0
shopt -s nullglob
for exe in "$build"/tests/test_*.exe; do
  name=$(basename "$exe" .exe)
  log="$build/tests/$name.wine.log" xml="$build/tests/$name.xml"
  rm -f "$xml"
  args=("--gtest_output=xml:$(winpath "$xml")")
  filter=$(excluded_for "$name") && args+=("--gtest_filter=$filter")
  timeout "$timeout" wine "$exe" "${args[@]}" >"$log" 2>&1
  status=$?
  verdict=$(python3 "$here/gtest_verdict.py" "$xml" "$status")
  case $verdict in
    pass*) passed=$((passed + 1)); echo "pass $name ${verdict#pass }";;
    *) failed=$((failed + 1)); echo "FAIL $name ${verdict#fail } (see $log)";;
  esac
done
echo "windows unit tests: $passed programs passed, $failed failed; wine run in $((SECONDS - start)) s"
((failed == 0))
