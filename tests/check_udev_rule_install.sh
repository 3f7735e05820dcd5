#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install puts the udev rule where udev reads it, for a packaged
# (/usr) and a local (/usr/local) install, and the rule grants access the
# desktop way: uaccess for the logged-in user, never a world-writable node.
#   check_udev_rule_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for case in "/usr:usr/lib/udev/rules.d" "/usr/local:etc/udev/rules.d" "/opt/pelmora:opt/pelmora/lib/udev/rules.d"; do
  prefix=${case%%:*} expected=${case#*:}
  rm -rf "${stage:?}"/*
  DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
  rules=$(cd "$stage" && find . -name '*pelmora*.rules' | sed 's|^\./||')
  [[ $rules == "$expected/70-pelmora.rules" ]] || fail "prefix $prefix: rule installed as '$rules', not $expected/70-pelmora.rules"
done

rule=$(find "$stage" -name '70-pelmora.rules' | head -n1)
[[ -n $rule ]] || { echo "FAIL: no rule installed"; exit 1; }
# uaccess is applied by 73-seat-late.rules: the tag must be set before that.
first=$(printf '%s\n' "$(basename "$rule")" 73-seat-late.rules | LC_ALL=C sort | head -n1)
[[ $first == "$(basename "$rule")" ]] || fail "$(basename "$rule") sorts after 73-seat-late.rules"
grep -v '^#' "$rule" | grep -q 'TAG+="uaccess"' || fail "no TAG+=\"uaccess\" in the rule"
! grep -v '^#' "$rule" | grep -q 'MODE="0666"' || fail "the rule makes nodes world-writable"
grep -v '^#' "$rule" | grep -q 'KERNEL=="hidraw\*"' || fail "the rule does not match hidraw nodes"
ids=$(grep -v '^#' "$rule" | grep -o 'ATTRS{id\(Vendor\|Product\)}=="[^"]*"' | sed 's/.*=="\(.*\)"/\1/')
[[ -n $ids ]] || fail "the rule names no USB IDs"
for id in $ids; do
  [[ $id =~ ^[0-9a-f]{4}$ ]] || fail "ID '$id' is not four lower-case hex digits (udev compares sysfs text)"
done

# Each chip Pelmora knows, by vendor AND product, and nothing else of the vendor.
table=$(dirname "$0")/../core/common/known_chips.h
want=$(grep -o '^ *{0x[0-9A-Fa-f]*, *0x[0-9A-Fa-f]*},' "$table" | tr -d ' {},' | tr 'A-F' 'a-f' |
       sed 's/0x\(....\)0x\(....\)/\1:\2/' | sort)
[[ -n $want ]] || fail "no USB IDs in $table"
got=$(grep -v '^#' "$rule" | grep . | while read -r line; do
  vid=$(grep -o 'ATTRS{idVendor}=="[^"]*"' <<<"$line" | cut -d'"' -f2)
  pid=$(grep -o 'ATTRS{idProduct}=="[^"]*"' <<<"$line" | cut -d'"' -f2)
  [[ -n $vid && -n $pid ]] || echo "unpaired:$line"
  echo "$vid:$pid"
done | sort)
grep -q '^unpaired:' <<<"$got" && fail "a rule line matches without both IDs: $(grep '^unpaired:' <<<"$got")"
[[ $(grep -v '^unpaired:' <<<"$got") == "$want" ]] || fail "the rule grants $(echo $got), the table knows $(echo $want)"

if ((failures)); then exit 1; fi
echo "udev rule install: ok"
