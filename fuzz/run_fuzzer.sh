#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_fuzzer.sh BINARY CORPUS_DIR [SEED_DIR]: fuzz for PELMORA_FUZZ_SECONDS.
set -euo pipefail
binary=$1; corpus=$2; seeds=${3:-}
dirs=("$corpus")
[[ -n "$seeds" && -d "$seeds" ]] && dirs+=("$seeds")
exec "$binary" -max_total_time="${PELMORA_FUZZ_SECONDS:-40}" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$(dirname "$corpus")/" "${dirs[@]}"
