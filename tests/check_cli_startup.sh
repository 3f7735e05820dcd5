#!/usr/bin/env bash
# check_cli_startup.sh PROGRAM: pelmora-cli starts with only the libraries
# its file commands need. libpq, and the TLS, Kerberos and LDAP libraries
# behind it, are loaded by a command that opens a PostgreSQL record and by
# no other: not among the libraries the dynamic loader maps at start (what
# ldd lists), not loaded during a decode. The loader's own trace
# (LD_DEBUG=files) shows what a run really loads; a `log` of a PostgreSQL
# record shows that the trace sees a library loaded late.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

at_start=$(ldd "$cli")
echo "$at_start"
grep -q 'libstdc++' <<<"$at_start" || fail "ldd lists no libstdc++: is it looking at the right file?"
for lib in libpq libssl libcrypto libgssapi libkrb5 libldap libsasl2 libgnutls; do
  if grep -q "$lib" <<<"$at_start"; then fail "$cli maps $lib at start"; fi
done

# The libraries a run loads, by the dynamic loader's trace.
loaded_by() {
  { LD_DEBUG=files "$cli" "$@" 2>&1 >/dev/null || true; } | sed -n 's/.*file=\([^ ]*\) .*/\1/p' | sort -u
}

head -c 2048 /dev/zero > "$work/zero.bin"
"$cli" decode "$work/zero.bin" > /dev/null || fail "decode of a 24C16 image fails"
decode=$(loaded_by decode "$work/zero.bin")
grep -q 'libstdc++' <<<"$decode" || fail "the loader's trace shows nothing: LD_DEBUG ignored?"
if grep -q libpq <<<"$decode"; then fail "decode loads libpq"; fi

# A socket folder that does not exist: libpq is loaded, then fails at once.
log=$(loaded_by log --db "postgresql:///none?host=$work/no-server")
grep -q 'libpq\.so' <<<"$log" || fail "log of a PostgreSQL record does not load libpq:
$log"
echo "libpq is loaded by log of a PostgreSQL record only"
