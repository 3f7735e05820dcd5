#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A newcomer's first hour as the guides tell it: a fresh clone of the
# commit under test, scripts/run.sh (which builds all four programs; with
# --version no window waits for a user), then, in the VM, a virtual chip
# made from the default image and pelmora-cli's list, read, decode, set,
# diff, write and verify against it, until the chip's saved EEPROM holds
# the edited config. Each command the guest runs must still stand in the
# guides word for word (the README, docs/virtual-chip.md and
# docs/command-line.md), so the two cannot drift apart.
#
#   newcomer.sh REPOSITORY FOLDER
#
# FOLDER is emptied and receives the clone. Exit 77 (skipped) when
# REPOSITORY is no git checkout or the VM cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_repo=$1 work=$2

if ! commit=$(git -C "$source_repo" rev-parse --verify -q HEAD); then
  echo "newcomer: SKIPPED: $source_repo is no git checkout"
  exit 77
fi
rm -rf "$work"
git clone -q --no-checkout "$source_repo" "$work"
git -C "$work" checkout -q --detach "$commit"
cd "$work"

# The Quick start is in the README; the virtual chip and the command line's
# walk-through have their own guides in docs/.
guides=(README.md docs/virtual-chip.md docs/command-line.md)
said() {
  grep -qF -- "$1" "${guides[@]}" || { echo "newcomer: FAILED: no guide says any longer: $1" >&2; exit 1; }
}
said "scripts/run.sh     # installs what is missing, builds all four programs and starts Pelmora"
# The build cache, when the machine has one: the same build, sooner.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
scripts/run.sh --version
for program in gui/app/pelmora cli/pelmora-cli station/pelmora-station sim/pelmora-virtual-chip; do
  [[ -x build/release/$program ]] || { echo "newcomer: FAILED: scripts/run.sh left no build/release/$program" >&2; exit 1; }
done

# The guest's commands, as the guides give them (without sudo: the VM's
# one user is root).
while IFS= read -r line; do
  said "$line"
done < <(sed -n "s/^#   readme: //p" "$here/newcomer_guest.sh")

exec "$here/run_vm.sh" \
  --tree "$work/build/release/cli/pelmora-cli" \
  --tree "$work/build/release/sim/pelmora-virtual-chip" \
  --copy "$here/newcomer_guest.sh" \
  --step "newcomer_guest.sh $work"
