#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make_man_page.sh PROGRAM HELP2MAN INCLUDE SOURCE_DIR OUTPUT [VERSION]
#
# The man page of PROGRAM from its own --help text, gzipped to OUTPUT.gz.
# INCLUDE holds what help cannot say (NAME, SEE ALSO); VERSION stands in for
# --version where the program has none. A line of capitals alone in the help
# ("EXIT STATUS") starts a section of that name; when the help lists
# subcommands, each one's --help becomes COMMANDS.
#
# The date is SOURCE_DATE_EPOCH, else the date of SOURCE_DIR's last commit,
# else that of its CMakeLists.txt: never the day of the build, so that two
# builds of one source give the same page.
set -euo pipefail
program=$1; help2man=$2; include=$3; source_dir=$4; out=$5; version=${6:-}

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)
  [[ -n $SOURCE_DATE_EPOCH ]] || SOURCE_DATE_EPOCH=$(stat -c %Y "$source_dir/CMakeLists.txt")
  export SOURCE_DATE_EPOCH
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# help2man names the page after the program it runs: a stand-in of the same
# name turns the headings into the sections help2man knows ("*EXIT STATUS*"),
# and runs the program under its bare name, which a usage line may show.
name=$(basename "$program")
cat > "$work/$name" <<EOF
#!/usr/bin/env bash
set -o pipefail
if [[ \$1 == --help ]]; then
  (exec -a $name $(printf '%q' "$program") --help) | sed -E 's/^([A-Z][A-Z ]*[A-Z])\$/*\\1*/'
else
  exec -a $name $(printf '%q' "$program") "\$@"
fi
EOF
chmod +x "$work/$name"

# roff: a leading dot or quote would be a request, a backslash an escape.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# The commands the help lists (awk reads to the end: the program would fail
# on a closed pipe).
commands=$("$program" --help | awk '/^Subcommands:$/ { listed = 1; next } /^$/ { listed = 0 } listed { print $1 }')
{
  cat "$include"
  if [[ -n $commands ]]; then
    echo "[COMMANDS]"
    for command in $commands; do
      echo ".SS $command"
      echo ".nf"
      "$program" "$command" --help | roff
      echo ".fi"
    done
  fi
} > "$work/include"

options=(--no-info --section=1 --include="$work/include" --output="$out")
[[ -z $version ]] || options+=(--version-string="$version")
"$help2man" "${options[@]}" "$work/$name"
gzip -9nf "$out"
