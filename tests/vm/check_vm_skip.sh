#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_vm.sh on a machine without QEMU: skipped with the reason (exit 77)
# unless PELMORA_REQUIRE_VM=1 asks for the VM, when it fails (exit 1).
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
exit $((failures > 0))
