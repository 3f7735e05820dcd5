#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# test_cli_completion.sh SHELL PELMORA_CLI COMPLETION_SCRIPT
#
# Loads pelmora-cli's completion script into SHELL (bash, zsh or fish) and
# completes a table of command lines. What each line must complete to is
# worked out from the program itself (its --help, its `fields`, the files at
# hand), so the scripts are held to the command table they are written from.
# Exit status 77 (skipped) when SHELL is not installed.
set -uo pipefail
shell=$1; cli=$(realpath "$2"); script=$(realpath "$3")
command -v "$shell" >/dev/null || { echo "SKIP: $shell is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The shells keep their history and caches here, not in the user's home.
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share
mkdir bin && ln -s "$cli" bin/pelmora-cli
export PATH=$work/bin:$PATH
touch board.bin board.toml settings.ini

# ---- what a line should complete to ----------------------------------------
starting() { awk -v p="$1" 'index($0, p) == 1'; }
commands() { pelmora-cli --help | awk '/^Subcommands:$/ { l = 1; next } /^$/ { l = 0 } l { print $1 }' | starting "$1"; }
# As `fields` names them, with the first bank's index.
field_list() {
  pelmora-cli fields --json | awk -F'"' -v only="$1" '
    /"field":/ { name = $4; gsub(/\[[kj]\]/, "[0]", name) }
    /"editable":/ { if (only == "all") print name; else if ($0 ~ /true/) print name "=" }'
}
fields() { field_list all | starting "$1"; }
assignments() { field_list editable | starting "$1"; }
files() { compgen -f -- "$1"; }
nodes() { compgen -G '/dev/hidraw*' | starting "$1"; }
words() { printf '%s\n' "$@"; }
none() { :; }

# ---- the completions of a line, one word each, in each shell ----------------
# bash makes each '=' a word of its own ("--type=24C0": --type, =, 24C0).
complete_bash() {
  local split=() word
  for word in "$@"; do
    while [[ $word == *=* ]]; do split+=("${word%%=*}" "="); word=${word#*=}; done
    split+=("$word")
  done
  set -- "${split[@]}"
  bash --norc -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pelmora_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    x "$script" "${@}"
}
complete_fish() {
  local line="$*"
  fish --no-config -c "source $(printf '%q' "$script"); complete -C $(printf '%q' "$line")" | cut -f1 |
    sed 's/^--[a-z-]*=//'  # fish offers "--type=24C02" where the others offer 24C02
}

# zsh completes only in its line editor: LINE is typed into an interactive
# zsh on a pseudo-terminal, then TAB, bound to a widget that completes and
# writes down every word handed to compadd for offering.
cat > record.zsh <<'EOF'
# What compadd is given to offer, kept: a query (-O, -A, -D) is the caller's.
compadd() {
  if [[ ${@[(I)-[OAD]*]} -eq 0 ]]; then
    local -a offered
    builtin compadd -O offered "$@"
    __offered+=("${offered[@]}")
  fi
  builtin compadd "$@"
}
__record_out=$1
__complete_and_record() {
  typeset -ga __offered=()
  zle __complete
  print -rl -- "${__offered[@]}" > $__record_out.part && mv $__record_out.part $__record_out
}
zle -C __complete complete-word _main_complete
zle -N __complete_and_record
bindkey '^I' __complete_and_record
EOF
cat > drive.zsh <<'EOF'
# drive.zsh FUNCTIONS BIN LINE OUT: types LINE into an interactive zsh on a
# pseudo-terminal and presses TAB; the words the completion offered go to OUT.
zmodload zsh/zpty
zpty z 'zsh -f -i'
zpty -w z "fpath=($1 \$fpath); PATH=$2:\$PATH; autoload -Uz compinit; compinit -u -D; . ./record.zsh $4"
zpty -w -n z "$3"$'\t'
local -i tries=0
while (( tries++ < 600 )) && [[ ! -e $4 ]]; do sleep 0.05; done
zpty -d z
EOF
mkdir zsh-functions && cp "$script" zsh-functions/_pelmora-cli
complete_zsh() {
  # zsh takes brackets for a pattern: they are typed quoted.
  local last=${*: -1}
  last=${last//[/\\[}; last=${last//]/\\]}
  rm -f offered
  zsh -f drive.zsh "$work/zsh-functions" "$work/bin" "${*:1:$#-1} $last" "$work/offered"
  [[ -e offered ]] && cat offered || echo "(zsh did not complete)"
}

# line words (as the shell splits them; the last is the word being completed)
# | what it completes to
cases=(
  "pelmora-cli de|commands de"
  "pelmora-cli |commands ''"
  "pelmora-cli --quiet re|commands re"
  "pelmora-cli --settings board.bin d|commands d"
  "pelmora-cli help d|commands d"
  "pelmora-cli read --ty|words --type"
  "pelmora-cli read --type 24C0|words 24C02 24C04 24C08"
  "pelmora-cli read -q --format |words bin hex ihex json toml"
  "pelmora-cli read --type=24C0|words 24C02 24C04 24C08"
  "pelmora-cli dump --type=24C02 board|files board"
  "pelmora-cli set board.bin header.UsbVid=0x1 header.UsbP|assignments header.UsbP"
  "pelmora-cli log --result |words ok failed reserved"
  "pelmora-cli list --a|words --all"
  "pelmora-cli read --path |nodes ''"
  "pelmora-cli write --backup board.|files board."
  "pelmora-cli decode --settings sett|files sett"
  "pelmora-cli dump --json board|files board"
  "pelmora-cli describe header.Us|fields header.Us"
  "pelmora-cli describe i2c_bank[0].InitRegAddr[1|fields i2c_bank[0].InitRegAddr[1"
  "pelmora-cli set -o out.bin board|files board"
  "pelmora-cli set -o out.bin board.bin header.UsbP|assignments header.UsbP"
  "pelmora-cli set board.bin header.Format|assignments header.Format"
  "pelmora-cli set board.toml three_d.Left|assignments three_d.Left"
  "pelmora-cli write --verify |words all changed"
  "pelmora-cli write --fu|words --full"
  "pelmora-cli convert --to |words bin hex ihex toml json"
  "pelmora-cli convert board.bin board|files board"
  "pelmora-cli co|commands co"
)

failures=0
for case in "${cases[@]}"; do
  line=${case%%|*}; expect=${case#*|}
  read -ra words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  # fish cannot count positionals: it offers a command's files with its
  # fields, so a line it cannot tell apart is left to bash.
  if [[ $shell == fish && $expect == assignments* ]]; then
    want=$( (eval "$expect"; files "${words[-1]}") | sort -u)
  else
    want=$(eval "$expect" | sort -u)
  fi
  got=$("complete_$shell" "${words[@]}" | sort -u)
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' completes to [$(echo $got)], expected [$(echo $want)]"
    failures=$((failures + 1))
  fi
done
# A table whose expectations came out empty would prove nothing.
[[ -n $(commands de) && -n $(assignments header.UsbP) && -z $(assignments header.Format) ]] ||
  { echo "FAIL: the program's own lists are not as the table assumes"; failures=$((failures + 1)); }
echo "$shell: ${#cases[@]} lines, $failures failed"
((failures == 0))
