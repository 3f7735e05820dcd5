#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_vm.sh on a machine without QEMU: skipped with the reason (exit 77)
# unless PELMORA_REQUIRE_VM=1 asks for the VM, when it fails (exit 1); the
# same for wine_vm.sh without the Windows build and PELMORA_REQUIRE_WINDOWS.
set -uo pipefail
run_vm=$(dirname "$0")/run_vm.sh
absent=pelmora-no-such-qemu
failures=0

check() {  # what, expected status, expected text, status, output
  if [[ $4 != "$2" || $5 != *"$3"* ]]; then
    echo "FAIL: $1: status $4 (expected $2), output: $5"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

out=$(env -u PELMORA_REQUIRE_VM PELMORA_VM_QEMU=$absent "$run_vm" 2>&1); status=$?
check "not required" 77 "run_vm: SKIPPED: $absent is missing" "$status" "$out"
out=$(PELMORA_REQUIRE_VM=0 PELMORA_VM_QEMU=$absent "$run_vm" 2>&1); status=$?
check "required=0" 77 "SKIPPED" "$status" "$out"
out=$(PELMORA_REQUIRE_VM=1 PELMORA_VM_QEMU=$absent "$run_vm" 2>&1); status=$?
check "required" 1 "run_vm: FAILED: $absent is missing" "$status" "$out"

wine_vm=$(dirname "$0")/wine_vm.sh
probe=/nonexistent/windows_probe.exe
out=$(env -u PELMORA_REQUIRE_WINDOWS "$wine_vm" /nonexistent/wine /bin/true "$probe" 2>&1); status=$?
check "no Windows build" 77 "wine_vm: SKIPPED: $probe is not built" "$status" "$out"
out=$(PELMORA_REQUIRE_WINDOWS=1 "$wine_vm" /nonexistent/wine /bin/true "$probe" 2>&1); status=$?
check "Windows build required" 1 "wine_vm: FAILED: $probe is not built" "$status" "$out"
exit $((failures > 0))
