#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_cli_startup.sh PROGRAM: pelmora-cli starts with only the libraries
# its file commands need. libpq (with the TLS, Kerberos and LDAP libraries
# behind it) and libsqlite3 are loaded by a command that opens a record of
# their kind and by no other: neither is among the libraries the dynamic
# loader maps at start (what ldd lists) nor loaded during a decode. The
# loader's own trace (LD_DEBUG=files) shows what a run really loads; `log`
# of each kind of record shows that the trace sees a library loaded late.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

late=(libpq libsqlite3 libssl libcrypto libgssapi libkrb5 libldap libsasl2 libgnutls)

at_start=$(ldd "$cli")
echo "$at_start"
grep -q 'libstdc++' <<<"$at_start" || fail "ldd lists no libstdc++: is it looking at the right file?"
for lib in "${late[@]}"; do
  if grep -q "$lib" <<<"$at_start"; then fail "$cli maps $lib at start"; fi
done

# The libraries a run loads, by the dynamic loader's trace; the run's exit
# status does not matter here.
loaded_by() {
  { LD_DEBUG=files "$cli" "$@" 2>&1 >/dev/null || true; } | sed -n 's/.*file=\([^ ]*\) .*/\1/p' | sort -u
}

head -c 2048 /dev/zero > "$work/zero.bin"
"$cli" decode "$work/zero.bin" > /dev/null || fail "decode of a 24C16 image fails"
decode=$(loaded_by decode "$work/zero.bin")
grep -q 'libstdc++' <<<"$decode" || fail "the loader's trace shows nothing: LD_DEBUG ignored?"
for lib in "${late[@]}"; do
  if grep -q "$lib" <<<"$decode"; then fail "decode loads $lib"; fi
done

# Each kind of record loads its library: a PostgreSQL server whose socket
# folder does not exist (libpq is loaded, then fails at once), an empty file
# for SQLite (opened, then found to hold no record).
: > "$work/empty.db"
while read -r record lib; do
  log=$(loaded_by log --db "$record")
  grep -qF "$lib" <<<"$log" || fail "log --db $record does not load $lib:
$log"
  echo "log --db $record loads $lib"
done <<TABLE
postgresql:///none?host=$work/no-server libpq.so
$work/empty.db libsqlite3.so
TABLE
