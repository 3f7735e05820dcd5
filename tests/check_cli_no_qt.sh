#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_cli_no_qt.sh PROGRAM: pelmora-cli is a face over the core alone; no
# Qt library may be among what it loads.
set -euo pipefail
libs=$(ldd "$1")
echo "$libs"
if grep -qi 'libQt' <<<"$libs"; then
  echo "FAIL: $1 loads Qt" >&2
  exit 1
fi
grep -q 'libhidapi' <<<"$libs" || { echo "FAIL: $1 does not load hidapi: is ldd looking at the right file?" >&2; exit 1; }
echo "no Qt in $1"
