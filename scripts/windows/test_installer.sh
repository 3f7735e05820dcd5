#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the installer built by build.sh silently under wine (a prefix in
# the build folder, a folder with a space in its name), runs the installed
# programs from there alone (no Qt or compiler DLLs on wine's path), and
# uninstalls silently: the folder, the Start-menu entries, the Add/Remove
# Programs entry and the PATH entry must be gone, the user's other PATH
# entries and a file of the user's in the folder must stay.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build/windows}
# shellcheck source=wine_env.sh
source "$here/wine_env.sh"
version=$(sed -n 's/^project(Pelmora VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
setup=$build/Pelmora-$version-setup.exe
[[ -f "$setup" ]] || { echo "no installer: $setup (scripts/windows/build.sh makes it)"; exit 1; }

start=$SECONDS
failed=0
check() {  # check "what" command...: one line per check
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failed=$((failed + 1)); fi
}
equals() { [[ "$1" == "$2" ]] || { echo "     got:  $1"; echo "     want: $2"; return 1; }; }

wine_prefix_ready
# The installed programs find their DLLs and plugins beside them, or not at all.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
win_dir='C:\pelmora test\Pelmora'
dir="$WINEPREFIX/drive_c/pelmora test/Pelmora"
menu="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmora'
users_path='C:\keep\this;%SystemRoot%\kept'

reg_value() {  # the data of value $2 of key $1, empty when missing
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v {sub(/^ *[^ ]+ +[^ ]+ +/, ""); print}'
}
wait_wine() { wineserver -w; }  # the uninstaller runs on from a copy of itself
# /D= takes the rest of the command line as it stands, unquoted: through
# cmd, which passes the line on as written (wine would quote the space).
install() { wine cmd /c "$(winpath "$setup") /S $* /D=$win_dir" >/dev/null 2>&1; wait_wine; }

wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$users_path" /f >/dev/null 2>&1
rm -rf "$WINEPREFIX/drive_c/pelmora test"

install /CLIPATH
check "installed into $win_dir" test -f "$dir/pelmora.exe" -a -f "$dir/uninstall.exe"
check "the windows platform plugin beside it" test -f "$dir/platforms/qwindows.dll"
check "Start-menu entry Pelmora" test -f "$menu/Pelmora.lnk"
if [[ -f "$dir/pelmora-station.exe" ]]; then
  check "Start-menu entry Pelmora Station" test -f "$menu/Pelmora Station.lnk"
else
  check "no Start-menu entry for a station not installed" test ! -e "$menu/Pelmora Station.lnk"
fi
check "Add/Remove Programs entry" equals "$(reg_value "$key" DisplayVersion)" "$version"
check "its uninstaller" equals "$(reg_value "$key" UninstallString)" "\"$win_dir\\uninstall.exe\""

answer=$(wine "$dir/pelmora.exe" --version 2>/dev/null | tr -d '\r')
check "installed pelmora.exe --version" equals "$answer" "pelmora $version"
echo "     $answer"
if [[ -f "$dir/cli/pelmora-cli.exe" ]]; then
  answer=$(wine "$dir/cli/pelmora-cli.exe" --version 2>/dev/null | tr -d '\r')
  check "installed pelmora-cli.exe --version" grep -q "$version" <<<"$answer"
  echo "     $answer"
  check "sqlite3.dll beside the installed pelmora-cli.exe" test -f "$dir/cli/sqlite3.dll"
  # burn and log load it from the program's own folder: a burn (of IDs no
  # chip has) starts the record before it finds no chip, and log reads it.
  records="$WINEPREFIX/drive_c/pelmora test/records" win_records='C:\pelmora test\records'
  mkdir -p "$records"
  cp "$repo/tests/windows/board.toml" "$records/"
  cli() { wine "$dir/cli/pelmora-cli.exe" "$@" >/dev/null 2>&1; }
  cli encode "$win_records\board.toml" -o "$win_records\board.bin"
  cli burn "$win_records\board.bin" --device ffff:fffe --serial-start 1 --db "$win_records\record.db"
  check "the installed pelmora-cli.exe starts a production record and logs it" \
    cli log --db "$win_records\record.db"
  check "pelmora-cli's folder on the user's PATH, the rest kept" \
    equals "$(reg_value 'HKCU\Environment' Path)" "$users_path;$win_dir\\cli"
fi
# The window itself, from the installed folder, on a virtual X display (a
# wine session started without one would not open windows: a fresh one).
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "SKIPPED: the window's checks need xvfb-run and xwininfo (x11-utils)"
  [[ "${PELMORA_REQUIRE_WINDOWS:-0}" == 1 ]] && check "xvfb-run and xwininfo are there" false
else
  wait_wine
  # A second start while it runs; then closed as a user closes it: the
  # process must end (and with it the named mutex that keeps a second copy out).
  seen=$(xvfb-run -a bash -c '
    wine "$1" >/dev/null 2>&1 & program=$! && sleep "$2"
    xwininfo -root -tree | grep -o "\"Pelmora Tool [^\"]*\"" | head -1
    timeout 30 wine "$1" >/dev/null 2>&1; echo "second $?"
    xwininfo -root -tree | grep -c "\"Pelmora Tool "
    wine taskkill /im pelmora.exe >/dev/null 2>&1
    for _ in $(seq 1 30); do kill -0 $program 2>/dev/null || { echo ended; break; }; sleep 1; done
    wineserver -k' _ "$dir/pelmora.exe" "${WINDOW_WAIT:-20}")
  check "the installed window opens with its version in the title" \
    equals "$(head -1 <<<"$seen")" "\"Pelmora Tool $(awk -F. '{printf "%d.%02d.%04d.%04d", $1, $2, $3, $4}' <<<"$version")\""
  check "a second start ends at once, silently (the named mutex)" equals "$(sed -n 2,3p <<<"$seen" | paste -sd' ')" "second 0 1"
  check "closing the window ends the process" equals "$(sed -n 4p <<<"$seen")" ended
fi

wine "$dir/uninstall.exe" /S >/dev/null 2>&1
wait_wine
check "uninstalled: the folder is gone" test ! -e "$dir"
check "uninstalled: the Start-menu entries are gone" test ! -e "$menu/Pelmora.lnk" -a ! -e "$menu/Pelmora Station.lnk"
check "uninstalled: the Add/Remove Programs entry is gone" equals "$(reg_value "$key" DisplayName)" ""
check "uninstalled: the user's PATH as it was" equals "$(reg_value 'HKCU\Environment' Path)" "$users_path"

# A file of the user's beside the program (the settings) outlives an uninstall.
install
printf '[SETTING]\r\nI2CTypeIndex=3\r\n' >"$dir/pelmora.ini"
wine "$dir/uninstall.exe" /S >/dev/null 2>&1
wait_wine
check "the user's pelmora.ini is kept, every installed file removed" \
  equals "$(cd "$dir" 2>/dev/null && find . -mindepth 1 | sort | paste -sd' ')" "./pelmora.ini"
rm -rf "$WINEPREFIX/drive_c/pelmora test"

echo "installer test: $failed failed; in $((SECONDS - start)) s"
((failed == 0))
