#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Pelmora needs to build, run and test, and
# nothing when all of them are there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev libhidapi-dev
  # The window's translations: lupdate and lrelease, and Qt's own texts
  # (standard buttons, file dialog) in the same languages.
  qt6-l10n-tools qt6-translations-l10n
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev help2man
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  fonts-wqy-microhei
  qemu-system-x86 busybox-static cpio xz-utils
  dpkg-dev desktop-file-utils appstream lintian
  # Production lines (production/): the record in SQLite or in PostgreSQL
  # through libpq, the PostgreSQL server for the tests' throwaway server,
  # libudev for burn --watch, nlohmann/json for JSON lines.
  libsqlite3-dev libpq-dev postgresql libudev-dev nlohmann-json3-dev
  # Injected faults on the write paths (tests/test_write_faults.cpp).
  libfiu-dev fiu-utils
  # objcopy reads back the Intel HEX that pelmora-cli convert writes.
  binutils
  # pelmora-cli's completion scripts, each tested in its shell.
  bash bash-completion zsh fish
  # pelmora-station (station/): the Record tab's chart and its SVG export;
  # Qt Charts' CMake package needs Qt's OpenGL one.
  qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  # The Windows programs' icon: icotool packs gui/res's PNGs into a .ico
  # (cmake/windows_resources.cmake); makensis makes the installer.
  icoutils nsis
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
