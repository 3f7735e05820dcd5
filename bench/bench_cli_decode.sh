#!/usr/bin/env bash
# bench_cli_decode.sh [PELMORA_CLI] [RUNS]: the whole-process time of
# `pelmora-cli decode` of a 24C16 image, start-up included, as a script on
# a production line pays it. Prints min, median and max in milliseconds for
# an image the window would make (banks, slots) and for random bytes (every
# layout path, a long raw section). Goal: a median under 20 ms. RUNS=1 is
# the smoke run CI does.
set -euo pipefail
cli=${1:-build/release/cli/pelmora-cli}
runs=${2:-50}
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
  "$cli" decode "$1" > /dev/null
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

measure() {
  local name=$1 file=$2
  "$cli" decode "$file" > /dev/null  # warm the page cache
  local times=()
  for ((i = 0; i < runs; i++)); do times+=("$(run_us "$file")"); done
  mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
  local n=${#sorted[@]}
  ms() { printf '%d.%02d' $(($1 / 1000)) $(($1 % 1000 / 10)); }
  printf 'decode of a 24C16 image (%s), whole process, %d runs: min %s ms, median %s ms, max %s ms (goal: median < 20 ms)\n' \
    "$name" "$n" "$(ms "${sorted[0]}")" "$(ms "${sorted[n / 2]}")" "$(ms "${sorted[n - 1]}")"
}

measure "as the window makes it" "$work/board.bin"
measure "random bytes" "$work/random.bin"
