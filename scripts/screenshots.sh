#!/bin/sh
# Builds Pelmora and takes the README's screenshots into docs/screenshots/:
# the main window on each page, the dump explaining a byte, the context menu
# with its undo entries and the four dialogs of the AGC/IR Option
# page. Runs under Xvfb on the xcb platform, so fonts and style are those of
# a desktop. Needs xvfb-run (package xvfb) besides the build's packages.
set -eu
cd "$(dirname "$0")/.."
build=${PELMORA_BUILD_DIR:-build/release}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j2 --target pelmora-screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$build/scripts/pelmora-screenshots" docs/screenshots
# pelmora-station: four sockets in different states and the Record tab's chart.
cmake --build "$build" -j2 --target pelmora-station-screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" \
    "$build/scripts/pelmora-station-screenshots" docs/screenshots
