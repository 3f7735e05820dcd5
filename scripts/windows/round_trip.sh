#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# round_trip.sh LINUX_CLI WINDOWS_CLI_EXE: the Linux pelmora-cli and
# pelmora-cli.exe under wine, given the same command lines over the same
# images and configs, give the same bytes on stdout and stderr, the same exit
# status and the same files. Each side works in a copy of its own of one
# folder (file and folder names in Chinese); the Windows side is given its
# paths with backslashes. One line per row of the table, then a summary;
# exits non-zero on any difference, which it shows.
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 LINUX_CLI WINDOWS_CLI_EXE" >&2
  exit 2
fi
# Without the Windows build (scripts/windows/build.sh) there is nothing to
# compare: a skip (77, as ctest's windows_round_trip counts it), or a failure
# where the Windows build is required (PELMORA_REQUIRE_WINDOWS=1, CI).
if [[ ! -f "$2" ]]; then
  echo "round trip: SKIPPED: no $2 (scripts/windows/build.sh builds it)"
  [[ "${PELMORA_REQUIRE_WINDOWS:-0}" == 1 ]] && exit 1
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
# The wine prefix of the build the program comes from (build/windows/cli/x.exe).
build=${BUILD_DIR:-$(cd "$(dirname "$windows_cli")/.." && pwd)}
# shellcheck source=wine_env.sh
source "$here/wine_env.sh"

# The table. A word @NAME is a file in the side's own copy: NAME there on
# Linux, NAME with '\' for '/' on Windows; %NAME the same as an absolute path
# (Z:\... under wine). A last word <@NAME feeds that file to stdin; a first
# word VARIABLE=@NAME sets that variable for the run. No word holds a space.
rows=(
  "decode @图像/板卡.bin"
  "decode @图像/板卡.hex"
  "decode %图像/板卡.bin"
  "decode @图像/板卡.bin -o @输出/板卡.toml"
  "decode --json @图像/板卡.bin"
  "decode - <@图像/板卡.bin"
  "encode @图像/板卡.toml -o -"
  "encode @图像/配置.json -o @输出/配置.bin"
  "encode - -o - <@图像/板卡.toml"
  "encode @图像/重复.json -o @输出/重复.bin"
  "encode @图像/没有.toml -o @输出/没有.bin"
  "convert @图像/板卡.bin @输出/板卡.ihx"
  "convert @图像/板卡.hex -"
  "convert - @输出/管道.bin <@图像/板卡.bin"
  "convert @图像/板卡.bin --to json -"
  "convert @图像/板卡.bin @图像/板卡.bin"
  "dump @图像/板卡.bin"
  "dump @图像/配置.json"
  "dump - <@图像/板卡.hex"
  "set @图像/可改.toml header.UsbPid=0x1234 header.ProductString=Desk"
  "set @图像/板卡.bin header.ProductString=Desk i2c_bank[0].SlaveAddress=0x1a -o @输出/改.bin"
  "set @图像/板卡.bin header.UsbPid=0x10000 -o @输出/错.bin"
  "diff @图像/板卡.bin @图像/板卡.toml"
  "diff @图像/板卡.bin @图像/配置.json"
  "diff --json @图像/板卡.hex %图像/配置.json"
  "fields eq*gain*"
  "describe header.UsbPid"
  "help decode"
  "PELMORA_SETTINGS=@设置/没有.ini list"
)

work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null' EXIT
wine_prefix_ready
wineserver -p 2>/dev/null  # one server for the whole table

# The two copies: the repository's fixtures under their Chinese names, and
# images made from them by the Linux program (both sides read the same bytes).
mkdir -p "$work/linux/图像" "$work/linux/输出"
cp "$repo/tests/windows/board.toml" "$work/linux/图像/板卡.toml"
cp "$repo/tests/windows/board.toml" "$work/linux/图像/可改.toml"
cp "$repo/tests/windows/board.json" "$work/linux/图像/配置.json"
cp "$repo/tests/windows/twice.json" "$work/linux/图像/重复.json"
(cd "$work/linux" && "$linux_cli" encode 图像/板卡.toml -o 图像/板卡.bin &&
  "$linux_cli" convert 图像/板卡.bin 图像/板卡.hex) || { echo "cannot make the images" >&2; exit 2; }
pristine="$work/pristine"
cp -a "$work/linux" "$pristine"

# Neither side may find a settings file of the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state"
unset PELMORA_SETTINGS
mkdir -p "$HOME"

# A token's path for a side: @NAME relative, %NAME absolute.
side_path() {
  local side=$1 token=$2 name
  case $token in
    @*) name=${token#@}; [[ $side == windows ]] && name=${name//\//\\}; echo "$name";;
    %*) if [[ $side == windows ]]; then winpath "$work/$side/${token#%}"; else echo "$work/$side/${token#%}"; fi;;
  esac
}

# Expands one row for a side into the arrays `words` and `variables` and the
# file `stdin`.
expand() {
  local side=$1 row=$2 word name
  words=() variables=() stdin=/dev/null
  for word in $row; do
    case $word in
      [A-Z]*=[@%]*) variables+=("${word%%=*}=$(side_path "$side" "${word#*=}")");;
      '<@'*) stdin="$work/$side/${word#<@}";;
      [@%]*) words+=("$(side_path "$side" "$word")");;
      *) words+=("$word");;
    esac
  done
}

# The one legitimate difference: a path the Windows side was given with
# backslashes (or as Z:\...) is printed as it was given, in JSON with each
# '\' escaped. Each such path, in either form, is put back into the Linux
# side's form, and nothing else is touched.
normalise() {
  local file=$1 row=$2 word linux windows
  for word in $row; do
    word=${word#[A-Z]*=}
    case $word in
      [@%]*) linux=$(side_path linux "$word") windows=$(side_path windows "$word");;
      *) continue;;
    esac
    python3 -c 'import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(path, "rb").read().replace(old.replace(b"\\", b"\\\\"), new).replace(old, new)
open(path, "wb").write(data)' "$file" "$windows" "$linux"
  done
}

start=$SECONDS
failed=0 n=0
for row in "${rows[@]}"; do
  n=$((n + 1))
  rm -rf "$work/linux" "$work/windows" "$work/out"
  cp -a "$pristine" "$work/linux"
  cp -a "$pristine" "$work/windows"
  mkdir -p "$work/out"

  expand linux "$row"
  (cd "$work/linux" && env "${variables[@]}" "$linux_cli" "${words[@]}" <"$stdin" >"$work/out/linux.out" 2>"$work/out/linux.err")
  echo $? >"$work/out/linux.status"
  expand windows "$row"
  (cd "$work/windows" && env "${variables[@]}" wine "$windows_cli" "${words[@]}" <"$stdin" >"$work/out/windows.out" 2>"$work/out/windows.err")
  echo $? >"$work/out/windows.status"
  normalise "$work/out/windows.out" "$row"
  normalise "$work/out/windows.err" "$row"

  differs=""
  for part in status out err; do
    cmp -s "$work/out/linux.$part" "$work/out/windows.$part" || differs+=" $part"
  done
  diff -r "$work/linux" "$work/windows" >"$work/out/files.diff" 2>&1 || differs+=" files"
  if [[ -z $differs ]]; then
    echo "same  $n  $row  (status $(cat "$work/out/linux.status"))"
  else
    failed=$((failed + 1))
    echo "DIFF  $n  $row  ($differs )"
    for part in status out err; do
      cmp -s "$work/out/linux.$part" "$work/out/windows.$part" && continue
      echo "  --- $part: Linux then Windows"
      diff <(od -An -c "$work/out/linux.$part") <(od -An -c "$work/out/windows.$part") | head -20 | sed 's/^/  /'
    done
    [[ -s $work/out/files.diff ]] && sed 's/^/  /' "$work/out/files.diff" | head -20
  fi
done
echo "round trip: $((n - failed)) of $n rows the same on Linux and Windows, $failed differ; in $((SECONDS - start)) s"
((failed == 0))
