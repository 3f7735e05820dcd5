#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Windows program under wine in the VM, against the virtual chip served
# there through uhid: the Windows HID path end to end (wine_guest.sh runs
# it in the guest).
#
#   wine_vm.sh FOLDER VIRTUAL_CHIP PROGRAM.exe
#
# FOLDER keeps the wine prefix made for the guest between runs (made
# again when wine changes). wine goes into the VM with the modules the
# program needs only: those it loads here, with wine's own services, in a
# run that finds no chip, and the HID stack's, which load once one is there.
# Exit 77 (skipped) when the Windows build or wine is not there, unless
# PELMORA_REQUIRE_WINDOWS=1 asks for them (then 1); the VM's own
# requirements are run_vm.sh's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 chip=$2 program=$3

cannot_run() {
  if [[ ${PELMORA_REQUIRE_WINDOWS:-0} == 1 ]]; then
    echo "wine_vm: FAILED: $*" >&2
    exit 1
  fi
  echo "wine_vm: SKIPPED: $*; PELMORA_REQUIRE_WINDOWS=1 makes this a failure"
  exit 77
}
[[ -f $program ]] || cannot_run "$program is not built (the Windows build: scripts/windows/build.sh)"
wine_home=/usr/lib/wine windows_modules=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
unix_modules=/usr/lib/x86_64-linux-gnu/wine/x86_64-unix
for tool in "$wine_home/wine64" "$wine_home/wineserver64"; do
  [[ -x $tool ]] || cannot_run "$tool is missing (wine64: scripts/windows/build-qt.sh installs it)"
done

# The prefix, made here with the registry the guest needs: winebus lists
# hidraw nodes itself (the guest runs no udev daemon) and leaves them to
# no SDL joystick driver.
export WINEPREFIX=$work/prefix WINELOADER=$wine_home/wine64 WINESERVER=$wine_home/wineserver64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
mkdir -p "$work"
stamp=$(stat -c %Y /usr/share/wine/wine.inf)
if [[ $(cat "$work/prefix-made" 2>/dev/null) != "$stamp" ]]; then
  rm -rf "$WINEPREFIX" "$work/prefix-made"
  "$WINELOADER" wineboot --init >/dev/null 2>&1
  key='HKLM\System\CurrentControlSet\Services\winebus'
  for value in 'Enable SDL=0' 'DisableUdevd=1' 'DisableInput=1'; do
    "$WINELOADER" reg add "$key" /v "${value%=*}" /t REG_DWORD /d "${value#*=}" /f >/dev/null
  done
  "$WINESERVER" -w
  echo "$stamp" > "$work/prefix-made"
fi

# The modules wine loads for the program, its own services among them.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w
WINEDEBUG=+loaddll "$WINELOADER" "$program" --list > /dev/null 2> "$work/loaded.txt" || true
"$WINESERVER" -w
system32='Loaded L"C:\\\\windows\\\\system32\\\\'
mapfile -t names < <({ grep -o "$system32[^\"]*\"" "$work/loaded.txt" | sed "s/^$system32//; s/\"\$//; s/\\\\\\\\/\//g"
                       printf '%s\n' ntdll.dll apisetschema.dll hid.dll setupapi.dll \
                         drivers/{hidclass,hidparse,winehid,winebus}.sys
                     } | tr 'A-Z' 'a-z' | sort -u)

# The guest's prefix: system32 holds wine's modules as links to wine's own
# copies (one copy in the VM's memory, not two), and only those it loads.
guest=$work/guest-prefix
rm -rf "$guest"
mkdir -p "$guest"
(cd "$WINEPREFIX" && tar -c --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs .) |
  tar -x -C "$guest"
mkdir -p "$guest/drive_c/windows/system32/drivers"
vm_args=(--tree "$wine_home" --tree /usr/share/wine --tree "$guest")
for name in "${names[@]}"; do
  module=$windows_modules/${name##*/}
  [[ -f $module ]] || continue
  ln -s "$module" "$guest/drive_c/windows/system32/$name"
  vm_args+=(--tree "$module")
  unix=$unix_modules/$(basename "$name" ".${name##*.}").so
  if [[ -f $unix ]]; then
    vm_args+=(--tree "$unix" --libraries "$unix")
  fi
done
echo "wine_vm: ${#names[@]} modules of wine for the guest: ${names[*]}"

exec "$here/run_vm.sh" \
  --copy "$chip" \
  --copy "$here/wine_guest.sh" \
  --tree "$program" \
  "${vm_args[@]}" \
  --step "wine_guest.sh $guest $program"
