#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make_changelog.sh NEWS.md OUTPUT.gz: the package's changelog in Debian's
# format, made from the release notes. Each "## VERSION (YYYY-MM-DD)" is an
# entry; "### Part" becomes "[ Part ]", each "- item" (with its indented
# continuation lines) a "*" item wrapped at 78 columns, and a plain
# paragraph an item of its own. gzip -n: the same bytes on every build.
set -euo pipefail
news=$1; out=$2
maintainer="The Pelmora developers <maintainers@pelmora.dev>"

# One logical line per item: "V|version|date", "P|part", "I|text".
items() {
  awk '
    function flush() { if (text != "") print "I|" text; text = "" }
    /^## / { flush(); v = $2; d = $3; gsub(/[()]/, "", d); print "V|" v "|" d; next }
    /^### / { flush(); sub(/^### /, ""); print "P|" $0; next }
    /^# / { next }
    /^- / { flush(); sub(/^- /, ""); text = $0; next }
    /^$/ { flush(); next }
    { line = $0; sub(/^ +/, "", line); text = (text == "" ? line : text " " line) }
    END { flush() }
  ' "$news"
}

entry_end() { printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$1")"; }

{
  first=1; date=
  while IFS='|' read -r kind a b; do
    case $kind in
      V)
        [[ -n $date ]] && { entry_end "$date"; echo; }
        date=$b
        printf 'pelmora (%s) unstable; urgency=medium\n' "$a"
        first=1 ;;
      P)
        ((first)) || echo
        printf '  [ %s ]\n' "$a"
        first=0 ;;
      I)
        [[ $first == 1 ]] && { echo; first=0; }
        fmt -w 78 <<<"$a" | sed -e '1s/^/  * /' -e '2,$s/^/    /' ;;
    esac
  done < <(items)
  [[ -n $date ]] && entry_end "$date"
} | gzip -9n > "$out"
