#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench_cli_decode.sh [PELMORA_CLI] [RUNS] [HELLO]: the whole-process time of
# `pelmora-cli decode` of a 24C16 image, start-up included, as a script on
# a production line pays it, against HELLO, a C++ hello-world compiled and
# linked as the program is (bench_cli_hello of the same build). Times an
# image the window would make (banks, slots) and random bytes (every layout
# path, a long raw section). The three programs run in turn, so that a busy
# machine weighs on each alike. Prints the medians and decode's ratio to
# the hello-world. Goal: under 1.5. RUNS=1 is the smoke run CI does.
set -euo pipefail
cli=${1:-build/release/cli/pelmora-cli}
runs=${2:-50}
hello=${3:-$(dirname "$cli")/../bench/bench_cli_hello}
[[ -x $hello ]] || { echo "no hello-world at $hello (build the target bench_cli_hello)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/board.toml" <<'TOML'
eeprom = "24C16"
[header]
UsbPid = 0x1620
ProductString = "Bench board"
[[i2c_bank]]
InitRegAddr = [0x10, 0x11, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
InitRegData = [0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
[[i2c_bank]]
[agc_ir]
IrEnable = true
[[eq_bank]]
EqBankEnd = false
[[eq_bank]]
Gain = [0x300, 0x400, 0x500, 0x400, 0x300]
TOML
"$cli" encode "$work/board.toml" -o "$work/board.bin"
head -c 2048 /dev/urandom > "$work/random.bin"

# One run's wall time in microseconds (bash's clock: no process of its own).
run_us() {
  local start=${EPOCHREALTIME/./} end
  "$@" > /dev/null
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ms() { printf '%d.%02d' $(($1 / 1000)) $(($1 % 1000 / 10)); }
# a / b with two decimals.
ratio() { local r=$(($1 * 100 / $2)); printf '%d.%02d' $((r / 100)) $((r % 100)); }

# Warm the page cache.
"$hello" > /dev/null
"$cli" decode "$work/board.bin" > /dev/null
"$cli" decode "$work/random.bin" > /dev/null

hello_us=() board_us=() random_us=()
for ((i = 0; i < runs; i++)); do
  hello_us+=("$(run_us "$hello")")
  board_us+=("$(run_us "$cli" decode "$work/board.bin")")
  random_us+=("$(run_us "$cli" decode "$work/random.bin")")
done

base=$(median "${hello_us[@]}")
((base > 0)) || base=1
printf 'hello-world linked as pelmora-cli, whole process, %d runs: median %s ms\n' "$runs" "$(ms "$base")"
report() {
  local name=$1 med
  shift
  med=$(median "$@")
  printf 'decode of a 24C16 image (%s): median %s ms, %s x the hello-world (goal: under 1.5)\n' \
    "$name" "$(ms "$med")" "$(ratio "$med" "$base")"
}
report "as the window makes it" "${board_us[@]}"
report "random bytes" "${random_us[@]}"
