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

failed=0 passed=0 cases=0 failed_cases=0
shopt -s nullglob
for exe in "$build"/tests/test_*.exe; do
  name=$(basename "$exe" .exe)
  log="$build/tests/$name.wine.log" xml="$build/tests/$name.xml"
  rm -f "$xml"
  args=("--gtest_output=xml:$(winpath "$xml")")
  filter=$(excluded_for "$name") && args+=("--gtest_filter=$filter")
  timeout "$timeout" wine "$exe" "${args[@]}" >"$log" 2>&1
  status=$?
  # "RAN FAILED text": the cases that ran and failed, then the verdict.
  read -r ran bad verdict < <(python3 "$here/gtest_verdict.py" "$xml" "$status")
  cases=$((cases + ran)) failed_cases=$((failed_cases + bad))
  if ((bad == 0)); then
    passed=$((passed + 1)); echo "pass $name $verdict"
  else
    failed=$((failed + 1)); echo "FAIL $name $verdict (see $log)"
  fi
done
# The counts in the form the test command's closing line adds up.
if [[ -n "${JUNIT:-}" ]]; then
  printf '<?xml version="1.0"?>\n<testsuites name="windows" tests="%d" failures="%d" skipped="0"/>\n' \
    "$cases" "$failed_cases" >"$JUNIT"
fi
echo "windows unit tests: $passed programs passed, $failed failed ($cases cases, $failed_cases failed);" \
     "wine run in $((SECONDS - start)) s"
((failed == 0))
