#!/usr/bin/env bash
# make_man_page.sh PROGRAM HELP2MAN OUTPUT: the man page of pelmora-cli from
# its own --help texts (the program's and each subcommand's), gzipped to
# OUTPUT.gz.
set -euo pipefail
program=$1; help2man=$2; out=$3
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# roff: a leading dot or quote would be a request, a backslash an escape.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  echo "[SUBCOMMANDS]"
  for sub in list read write verify dump decode encode set diff fields describe burn log help; do
    echo ".SS $sub"
    echo ".nf"
    "$program" "$sub" --help | roff
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo "pelmora(1); the config format: docs/config-format.md in Pelmora's sources."
} > "$include"

"$help2man" --no-info --section=1 --name="read, write and check the chip's EEPROM; turn images into configs and back" \
  --include="$include" --output="$out" "$program"
gzip -9nf "$out"
