#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a small VM with the kernel's HID stack (hid, uhid, hid-generic) and
# runs programs built here inside it: the integration test of the real HID
# path against the virtual chip.
#
#   run_vm.sh [--copy FILE]... [--tree PATH]... [--libraries FILE]... [--step COMMAND]...
#             [--bench COMMAND]... [--figures FILE]
#
# Each FILE goes to /bin in the VM together with the shared libraries it
# needs; each PATH (a file or a folder, such as a PostgreSQL server's
# programs and data files) goes to the same path, with the libraries of the
# programs in it; --libraries brings the shared libraries of a module in
# a PATH that a program opens by itself (no executable, so not looked
# into); each COMMAND runs in turn and all must succeed. A --bench step is a
# step whose output (the figures it measured) is also written to the
# --figures file. The exit status is 0 when every step passed, 77 when the
# VM cannot run here and is not required.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

copies=() trees=() modules=() steps=() benches=() figures=
while (($#)); do
  case $1 in
    --copy) copies+=("$2"); shift 2 ;;
    --tree) trees+=("$2"); shift 2 ;;
    --libraries) modules+=("$2"); shift 2 ;;
    --step) steps+=("$2"); shift 2 ;;
    --bench) steps+=("$2"); benches+=("$2"); shift 2 ;;
    --figures) figures=$2; shift 2 ;;
    *) echo "run_vm: unknown argument $1" >&2; exit 2 ;;
  esac
done

# What the VM needs from the machine. Without it the test cannot run: where
# it is required (PELMORA_REQUIRE_VM=1, as in CI) that is a failure, elsewhere
# a skip with the reason (exit 77, the test's SKIP_RETURN_CODE).
cannot_run() {
  if [[ ${PELMORA_REQUIRE_VM:-0} == 1 ]]; then
    echo "run_vm: FAILED: $*" >&2
    exit 1
  fi
  echo "run_vm: SKIPPED: $*; PELMORA_REQUIRE_VM=1 makes this a failure"
  exit 77
}
qemu=${PELMORA_VM_QEMU:-qemu-system-x86_64}
for tool in "$qemu" cpio; do
  command -v "$tool" >/dev/null || cannot_run "$tool is missing (scripts/setup.sh installs it)"
done
busybox=/bin/busybox
[[ -x $busybox && $("$busybox" --list) == *$'\n'insmod$'\n'* ]] ||
  cannot_run "a static busybox is missing (busybox-static)"

cache=$("$here/fetch_kernel.sh") || cannot_run "no kernel for the VM (the kernel package could not be had)"

root=$(mktemp -d)
chmod 755 "$root"  # the root of the VM: unprivileged tests must get through it
trap 'rm -rf "$root" "$root.cpio" "$root.log"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,etc,lib/modules}
cp "$busybox" "$root/bin/busybox"
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
cp "$cache"/{hid,uhid,hid-generic}.ko "$root/lib/modules/"
printf '%s\n' "${steps[@]}" > "$root/etc/vm-steps"
# The tests' own PostgreSQL server runs as this user: it refuses root.
printf 'root:x:0:0:root:/root:/bin/sh\npostgres:x:70:70:postgres:/tmp:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\npostgres:x:70:\n' > "$root/etc/group"
# Whether a test that needs that server may skip without it.
printf 'PELMORA_REQUIRE_POSTGRES=%s\n' "${PELMORA_REQUIRE_POSTGRES:-0}" > "$root/etc/vm-env"

# Every shared library a program loads, at the same path.
copy_libraries() {
  for lib in $( (ldd "$1" 2>/dev/null || true) | grep -o '/[^ ]*' | sort -u); do
    [[ -e $root$lib ]] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
for file in "${copies[@]}"; do
  cp "$file" "$root/bin/"
  copy_libraries "$file"
done
for tree in "${trees[@]}"; do
  mkdir -p "$root$(dirname "$tree")"
  cp -a "$tree" "$root$(dirname "$tree")/"
  while IFS= read -r -d '' file; do
    copy_libraries "$file"
  done < <(find "$tree" -type f -perm -u+x -print0)
done
for module in "${modules[@]}"; do
  copy_libraries "$module"
done

(cd "$root" && find . | cpio -o -H newc --quiet) > "$root.cpio"

# The VM's files live in its memory (half of it at most), the PostgreSQL
# server's data folder among them.
# A missing verdict (kernel panic, hang) is a failure too: QEMU then exits
# 0 on the guest's reboot or is stopped by the time-out.
status=0
console=$root.log
timeout --foreground "${PELMORA_VM_TIMEOUT:-300}" \
  "$qemu" -machine pc -cpu qemu64 -m 1024 -smp 1 \
    -kernel "$cache/vmlinux" -initrd "$root.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -display none -serial stdio -monitor none -no-reboot \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null > >(tee "$console") || status=$?
wait  # for tee

if [[ -n $figures ]]; then
  for bench in "${benches[@]}"; do
    awk -v start="vm: running $bench" -v end="vm: step " '
      index($0, start) == 1 { on = 1; next }
      on && index($0, end) == 1 { on = 0 }
      on { print }' "$console" | tr -d '\r'
  done > "$figures"
fi

case $status in
  1) echo "run_vm: all steps passed"; exit 0 ;;
  3) echo "run_vm: FAILED: a step failed in the VM" >&2; exit 1 ;;
  124) echo "run_vm: FAILED: the VM did not finish in time" >&2; exit 1 ;;
  *) echo "run_vm: FAILED: the VM stopped without a verdict (status $status)" >&2; exit 1 ;;
esac
