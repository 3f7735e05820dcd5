#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds Pelmora and takes the README's screenshots into docs/screenshots/:
# the main window on each page, the dump explaining a byte, the context menu
# with its undo entries and the four dialogs of the AGC/IR Option
# page, then the pages once more in Simplified Chinese (*_zh_CN.png). Runs
# under Xvfb on the xcb platform, so fonts and style are those of a desktop.
# Needs xvfb-run (package xvfb) besides the build's packages; the Chinese
# pages need a CJK font, which this script installs (fonts-noto-cjk) when it
# is missing.
set -eu
cd "$(dirname "$0")/.."
build=${PELMORA_BUILD_DIR:-build/release}

if ! dpkg-query -W -f='${Status}' fonts-noto-cjk 2>/dev/null | grep -q "install ok installed"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: fonts-noto-cjk"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fonts-noto-cjk
fi

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target pelmora-screenshots
mkdir -p docs/screenshots
# The English shots under the C locale whatever the desktop speaks.
LANG=C LC_ALL=C QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$build/scripts/pelmora-screenshots" docs/screenshots
LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$build/scripts/pelmora-screenshots" docs/screenshots zh_CN
# pelmora-station: four sockets in different states and the Record tab's chart.
cmake --build "$build" -j2 --target pelmora-station-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$build/scripts/pelmora-station-screenshots" docs/screenshots
