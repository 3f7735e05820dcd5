#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test: the normal
# build, the AddressSanitizer/UndefinedBehaviorSanitizer build, the units
# that run threads under ThreadSanitizer, the fuzz targets for a bounded
# time each, and the Windows cross-build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=${PELMORA_JOBS:-2}
export PELMORA_FUZZ_SECONDS=${PELMORA_FUZZ_SECONDS:-40}
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

rm -f build/*.junit.xml
# suite_target and suite_label narrow a suite to one build target and the
# tests of one label.
run_suite() {
  local name=$1; shift
  echo "=== $name build ==="
  cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs" ${suite_target:+--target "$suite_target"}
  echo "=== $name tests ==="
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure --timeout 900 \
        ${suite_label:+-L "$suite_label"} --output-junit "$root/build/$name.junit.xml"
}

status=0
# The Windows programs, cross-built and tested under wine; first, because the
# normal build's VM test runs the Windows HID backend from build/windows.
JOBS=$jobs scripts/windows/all.sh || status=1
run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
# CTest lists a skipped test without its reason; the VM test says why.
grep -h "^run_vm: SKIPPED" build/release/Testing/Temporary/LastTest.log 2>/dev/null || true
# The transfer figures measured on the real HID path in the VM.
if [[ -s build/release/vm_bench_figures.txt ]]; then
  echo "=== real HID path (VM) figures ==="
  cat build/release/vm_bench_figures.txt
fi
run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=ON || status=1
tsan_start=$SECONDS
suite_target=threaded_tests suite_label=threaded \
  run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_TSAN=ON || status=1
tsan_seconds=$((SECONDS - tsan_start))
echo "the ThreadSanitizer build and run took $((tsan_seconds / 60)) min $((tsan_seconds % 60)) s"
CC=clang CXX=clang++ run_suite fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_FUZZ=ON || status=1

# One closing line over all the runs.
total=0; failed=0; skipped=0
for f in build/*.junit.xml; do
  [[ -f $f ]] || continue
  t=$(grep -m1 -o 'tests="[0-9]*"' "$f" | tr -dc '0-9' || true)
  x=$(grep -m1 -o 'failures="[0-9]*"' "$f" | tr -dc '0-9' || true)
  k=$(grep -m1 -o 'skipped="[0-9]*"' "$f" | tr -dc '0-9' || true)
  total=$((total + ${t:-0})); failed=$((failed + ${x:-0})); skipped=$((skipped + ${k:-0}))
done
echo "the whole run took $((SECONDS / 60)) min $((SECONDS % 60)) s"
summary="tests: $((total - failed - skipped)) passed, $failed failed"
if ((skipped > 0)); then summary+=", $skipped skipped"; fi
echo "$summary"
if ((failed > 0)); then status=1; fi
exit $status
