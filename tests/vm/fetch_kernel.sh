#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the VM test's kernel is in the cache and prints the cache
# folder. The cache holds the kernel as an ELF image (booted directly,
# which skips the decompressor) and the three HID modules the test needs:
#   vmlinux  hid.ko  uhid.ko  hid-generic.ko  version
# The kernel comes from Debian's own package, fetched with `apt-get
# download` and unpacked without installing it.
set -euo pipefail

cache=${PELMORA_VM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/pelmora/vm}
modules=(hid.ko uhid.ko hid-generic.ko)

complete() {
  [[ -s $cache/vmlinux && -s $cache/version ]] || return 1
  for m in "${modules[@]}"; do [[ -s $cache/$m ]] || return 1; done
}

fail() {
  echo "fetch_kernel: $*" >&2
  echo "fetch_kernel: the VM test needs Debian's linux-image package (apt-get download);" \
       "check the apt sources and the network, or put a ready cache in PELMORA_VM_CACHE." >&2
  exit 1
}

if complete; then
  echo "$cache"
  exit 0
fi

# The package the kernel meta-package points at now, e.g. linux-image-6.1.0-58-amd64.
kernel_package() {
  { apt-cache depends linux-image-amd64 2>/dev/null || true; } |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1
}
package=$(kernel_package)
if [[ -z $package ]]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
[[ -n $package ]] || fail "cannot find Debian's kernel package (apt-cache depends linux-image-amd64)"

work=$(mktemp -d)
staging=
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT
echo "fetch_kernel: downloading $package" >&2
# apt's sandbox user cannot write into a folder of ours; download as we are.
(cd "$work" && apt-get download -o APT::Sandbox::User=root "$package" >&2) ||
  fail "apt-get download $package failed"
deb=$(ls "$work"/*.deb 2>/dev/null | head -n1)
[[ -n $deb ]] || fail "apt-get download $package left no package"

version=${package#linux-image-}
mkdir -p "$work/x"
dpkg-deb --fsys-tarfile "$deb" |
  tar -x -C "$work/x" --wildcards "./boot/vmlinuz-*" \
      "./lib/modules/*/kernel/drivers/hid/hid.ko*" \
      "./lib/modules/*/kernel/drivers/hid/uhid.ko*" \
      "./lib/modules/*/kernel/drivers/hid/hid-generic.ko*" ||
  fail "unpacking $deb failed"

mkdir -p "$cache"
staging=$(mktemp -d "$cache/.new.XXXXXX")
for m in "${modules[@]}"; do
  found=$(find "$work/x/lib/modules" -name "$m*" | head -n1)
  [[ -n $found ]] || fail "$package has no $m"
  case $found in
    *.ko) cp "$found" "$staging/$m" ;;
    *.ko.xz) xz -dc "$found" > "$staging/$m" ;;
    *.ko.zst) zstd -qdc "$found" > "$staging/$m" ;;
    *) fail "unknown module format: $found" ;;
  esac
done

# The bzImage carries the kernel compressed; find the stream that unpacks
# to an ELF file.
bz=$(ls "$work"/x/boot/vmlinuz-* | head -n1)
extract() {  # magic (grep -P) and decompressor
  local offset
  for offset in $(LC_ALL=C grep -obUaP "$1" "$bz" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$bz" | $2 > "$staging/vmlinux" 2>/dev/null || true
    [[ $(head -c 4 "$staging/vmlinux" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] && return 0
  done
  return 1
}
extract '\xfd\x37\x7a\x58\x5a\x00' 'xz -dc --single-stream' ||
  extract '\x28\xb5\x2f\xfd' 'zstd -qdc' ||
  extract '\x1f\x8b\x08' 'gzip -dc' ||
  fail "cannot unpack the kernel image of $package"
echo "$version" > "$staging/version"

rm -f "$cache"/vmlinux "$cache"/*.ko "$cache"/version
mv "$staging"/* "$cache"/
rmdir "$staging"
complete || fail "the cache in $cache is incomplete"
echo "fetch_kernel: cached kernel $version in $cache" >&2
echo "$cache"
