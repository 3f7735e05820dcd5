#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Stages the Windows programs with every DLL they load that is not the
# system's (Qt's, its compiler runtime's, found by reading the imports of
# each file in turn) and the plugins Qt loads at start-up, then makes the
# installer with makensis from pelmora.nsi.
#
#   make_installer.sh WORK_DIR QT_PREFIX VERSION ICON OUTPUT program.exe...
#
# pelmora-cli.exe goes to a folder of its own, cli\, the one the installer
# may put on the user's PATH: Qt's DLLs on the PATH would be found by other
# programs' searches.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$1 qt=$2 version=$3 icon=$4 output=$5
shift 5
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
search=("$qt/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
stage=$work/stage

rm -rf "$work"
mkdir -p "$stage"

# The DLL named by an import, when it is ours to ship; nothing for the system's.
shipped_dll() {
  local dir
  for dir in "${search[@]}"; do
    [[ -f "$dir/$1" ]] && { echo "$dir/$1"; return; }
  done
  return 0
}

# Copies a program or DLL into a folder of the stage, and what it imports
# into the folder of its DLLs, once.
bring() {
  local file=$1 dest=$2 dlls=$3 name dll
  mkdir -p "$dest"
  cp "$file" "$dest/"
  x86_64-w64-mingw32-strip --strip-debug "$dest/$(basename "$file")"  # the build keeps the symbols
  while read -r name; do
    dll=$(shipped_dll "$name")
    [[ -n "$dll" && ! -f "$dlls/$name" ]] && bring "$dll" "$dlls" "$dlls"
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
  return 0
}

for program in "$@"; do
  case $(basename "$program") in
    pelmora-cli.exe) dest=$stage/cli;;
    *) dest=$stage;;
  esac
  bring "$program" "$dest" "$dest"
  # A DLL the program loads itself from its own folder (LoadLibraryW, not an
  # import): the build put it beside the program.
  beside=$(dirname "$program")/sqlite3.dll
  if [[ -f "$beside" && ! -f "$dest/sqlite3.dll" ]]; then bring "$beside" "$dest" "$dest"; fi
done
# Qt finds its platform and style plugins in these folders beside the program.
bring "$qt/plugins/platforms/qwindows.dll" "$stage/platforms" "$stage"
bring "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles" "$stage"

# The installer's file lists: what it puts where, and what its uninstaller
# removes (those files only, so that a folder shared with the user's own
# files keeps them).
(cd "$stage" && find . -type f | sed 's|^\./||' | sort) >"$work/files.txt"
{
  dir=-
  while read -r file; do
    sub=$(dirname "$file")
    if [[ "$sub" != "$dir" ]]; then
      dir=$sub
      [[ "$dir" == . ]] && echo 'SetOutPath "$INSTDIR"' || echo "SetOutPath \"\$INSTDIR\\${dir//\//\\}\""
    fi
    echo "File \"$stage/$file\""
  done <"$work/files.txt"
} >"$work/install_files.nsh"
{
  while read -r file; do
    echo "Delete \"\$INSTDIR\\${file//\//\\}\""
  done <"$work/files.txt"
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r dir; do
    echo "RMDir \"\$INSTDIR\\${dir//\//\\}\""
  done
} >"$work/remove_files.nsh"

options=()
[[ -f "$stage/cli/pelmora-cli.exe" ]] && options+=(-DWITH_CLI)
makensis -V2 -WX -NOCD "${options[@]}" \
  -DVERSION="$version" -DWORK="$work" -DICON="$icon" -DOUTPUT="$output" "$here/pelmora.nsi"
echo "installer: $output ($(du -h "$output" | cut -f1); $(wc -l <"$work/files.txt") files)"
