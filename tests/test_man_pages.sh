#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# test_man_pages.sh SOURCE_DIR PELMORA_CLI PAGE...
#
# 1. A man page's date is SOURCE_DATE_EPOCH, else the date of the source's
#    last commit, else that of its CMakeLists.txt, never the day it is made.
# 2. Each built PAGE has the sections a reader looks for; pelmora-cli's has
#    every command its --help lists, and the pages it refers to are built.
set -uo pipefail
src=$(realpath "$1"); cli=$(realpath "$2"); shift 2
pages=("$@")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- 1. the date --------------------------------------------------------------
# A source under git with one commit of a known date, and one without git.
mkdir "$work/git" "$work/plain"
touch "$work/git/CMakeLists.txt" "$work/plain/CMakeLists.txt"
git -C "$work/git" init -q
git -C "$work/git" add CMakeLists.txt
GIT_AUTHOR_DATE=@1044100000 GIT_COMMITTER_DATE=@1044100000 \
  git -C "$work/git" -c user.name=t -c user.email=t@t commit -qm one
touch -d @1118800000 "$work/plain/CMakeLists.txt"

month() { LC_ALL=C TZ=UTC date -d "@$1" '+%B %Y'; }
# SOURCE_DATE_EPOCH (empty: unset) | source | the date the page must carry
cases=(
  "0|git|$(month 0)"
  "1000000000|plain|$(month 1000000000)"
  "|git|$(month 1044100000)"
  "|plain|$(month 1118800000)"
)
for case in "${cases[@]}"; do
  IFS='|' read -r epoch source want <<<"$case"
  page="$work/page.1"
  rm -f "$page.gz"
  if [[ -n $epoch ]]; then
    SOURCE_DATE_EPOCH=$epoch "$src/cli/make_man_page.sh" "$cli" help2man "$src/cli/man/pelmora-cli.h2m" \
      "$work/$source" "$page"
  else
    env -u SOURCE_DATE_EPOCH "$src/cli/make_man_page.sh" "$cli" help2man "$src/cli/man/pelmora-cli.h2m" \
      "$work/$source" "$page"
  fi || { fail "make_man_page.sh failed ($case)"; continue; }
  date_line=$(gzip -dc "$page.gz" | grep '^\.TH')
  [[ $date_line == ".TH PELMORA-CLI \"1\" \"$want\" "* ]] || fail "SOURCE_DATE_EPOCH='$epoch', $source: $date_line"
done
# The cases must differ from today, or a page dated today would pass.
[[ $(month "$(date +%s)") != "$(month 1044100000)" ]] || fail "the test's dates are today's"

# ---- 2. the sections ----------------------------------------------------------
sections_of() { gzip -dc "$1" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p'; }
for page in "${pages[@]}"; do
  name=$(basename "$page" .1.gz)
  case $name in
    pelmora-cli) want=(NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO") ;;
    pelmora | pelmora-station) want=(NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "SEE ALSO") ;;
    *) want=(NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES "SEE ALSO") ;;
  esac
  have=$(sections_of "$page")
  for section in "${want[@]}"; do
    grep -qx "$section" <<<"$have" || fail "$name(1) lacks $section"
  done
  # Every page it refers to is one of ours that is built, or a system one.
  for ref in $(gzip -dc "$page" | sed -n 's/^\.BR \(pelmora[-a-z]*\) (1).*/\1/p'); do
    printf '%s\n' "${pages[@]}" | grep -q "/$ref\.1\.gz$" || fail "$name(1) refers to $ref(1), which is not built"
  done
done

cli_page=$(printf '%s\n' "${pages[@]}" | grep '/pelmora-cli\.1\.gz$')
if [[ -n $cli_page ]]; then
  text=$(gzip -dc "$cli_page")
  environment=$(awk '/^\.SH ENVIRONMENT/ { on = 1; next } /^\.SH/ { on = 0 } on' <<<"$text")
  for variable in HOME XDG_STATE_HOME XDG_CONFIG_HOME PELMORA_SETTINGS; do
    grep -qx "$variable" <<<"$environment" || fail "ENVIRONMENT lacks $variable"
  done
  commands=$(awk '/^\.SH COMMANDS/ { on = 1; next } /^\.SH/ { on = 0 } on && /^\.SS / { print $2 }' <<<"$text")
  for command in $("$cli" --help | awk '/^Subcommands:$/ { l = 1; next } /^$/ { l = 0 } l { print $1 }'); do
    grep -qx "$command" <<<"$commands" || fail "COMMANDS lacks $command"
    usage=$("$cli" "$command" --help | grep -m1 '^Usage:' | sed 's/\\/\\e/g')
    grep -qF "$usage" <<<"$text" || fail "the page lacks '$usage'"
  done
  exit_status=$(awk '/^\.SH "EXIT STATUS"/ { on = 1; next } /^\.SH/ { on = 0 } on' <<<"$text")
  grep -q 'cmp(1)' <<<"$exit_status" || fail "EXIT STATUS does not give diff's and verify's table"
else
  fail "no pelmora-cli.1.gz among the pages"
fi

echo "man pages: $failures failed"
((failures == 0))
