#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_package.sh BUILD_DIR SOURCE_DIR: builds the .deb with CPack and checks
# what it declares and carries.
set -euo pipefail
build=$1; src=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$src/dev.pelmora.Pelmora.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$src/dev.pelmora.Pelmora.metainfo.xml" || fail "metainfo"
# pelmora-station's launcher and metainfo.
desktop-file-validate "$src/dev.pelmora.PelmoraStation.desktop" || fail "station desktop entry"
appstreamcli validate --no-net "$src/dev.pelmora.PelmoraStation.metainfo.xml" || fail "station metainfo"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack"
debs=("$out"/pelmora_*.deb)
[[ -f ${debs[0]} ]] || fail "no pelmora_*.deb"
deb=${debs[0]}
echo "built $(basename "$deb")"

info=$(dpkg-deb --field "$deb" Package Version Architecture Depends)
echo "$info"
grep -q '^Version: 1.9.2019.916$' <<<"$info" || fail "version"
for dep in libqt6widgets6 libhidapi-hidraw0 libc6 udev; do
  grep -q "^Depends:.*\b$dep\b" <<<"$info" || fail "Depends lacks $dep"
done

# Debian's own judge of packages: any error or warning fails the check
# (informational tags are printed, not judged).
lintian --fail-on error,warning "$deb" || fail "lintian"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/pelmora ./usr/bin/pelmora-virtual-chip \
            ./usr/bin/pelmora-cli ./usr/share/man/man1/pelmora-cli.1.gz \
            ./usr/share/man/man1/pelmora.1.gz ./usr/share/man/man1/pelmora-virtual-chip.1.gz \
            ./usr/share/man/man1/pelmora-station.1.gz \
            ./usr/share/bash-completion/completions/pelmora-cli \
            ./usr/share/zsh/vendor-completions/_pelmora-cli \
            ./usr/share/fish/vendor_completions.d/pelmora-cli.fish \
            ./usr/share/doc/pelmora/config-format.md ./usr/share/doc/pelmora/production-line.md \
            ./usr/share/applications/dev.pelmora.Pelmora.desktop \
            ./usr/share/metainfo/dev.pelmora.Pelmora.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/pelmora.svg \
            ./usr/share/icons/hicolor/48x48/apps/pelmora.png \
            ./usr/share/icons/hicolor/256x256/apps/pelmora.png \
            ./usr/lib/udev/rules.d/70-pelmora.rules \
            ./usr/share/doc/pelmora/copyright ./usr/share/doc/pelmora/changelog.gz \
            ./usr/bin/pelmora-station \
            ./usr/share/applications/dev.pelmora.PelmoraStation.desktop \
            ./usr/share/metainfo/dev.pelmora.PelmoraStation.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/pelmora-station.svg \
            ./usr/share/icons/hicolor/16x16/apps/pelmora-station.png \
            ./usr/share/icons/hicolor/48x48/apps/pelmora-station.png \
            ./usr/share/icons/hicolor/256x256/apps/pelmora-station.png; do
  grep -qx "$path" <<<"$contents" || fail "package lacks $path"
done
# Nothing outside /usr, and no build paths.
if grep -v '^\./usr' <<<"$contents" | grep -qv '^\./$'; then fail "files outside /usr"; fi

# The installed files validate as installed.
dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/dev.pelmora.Pelmora.desktop" || fail "installed desktop entry"
# Each program has an icon at every size, and each PNG is as large as its
# folder says (a PNG's width and height stand at bytes 16..23).
for size in 16 24 32 48 64 128 256; do
  for icon in pelmora pelmora-station; do
    png=$out/root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [[ -f $png ]] || fail "package lacks the ${size}px $icon icon"
    [[ $(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs) == "$size $size" ]] || fail "$icon.png in ${size}x${size} is not ${size}px"
  done
done
# The copyright file is machine-readable and names the project's license; the
# changelog is NEWS.md in Debian's format.
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$out/root/usr/share/doc/pelmora/copyright" || fail "copyright file format"
grep -q '^License: MIT$' "$out/root/usr/share/doc/pelmora/copyright" || fail "copyright file license"
gzip -dc "$out/root/usr/share/doc/pelmora/changelog.gz" > "$out/changelog"
[[ $(dpkg-parsechangelog -l "$out/changelog" -S Version) == 1.9.2019.916 ]] || fail "changelog's version"
(($(grep -c '^  \* ' "$out/changelog") >= $(grep -c '^- ' "$src/../NEWS.md"))) || fail "changelog lacks items of NEWS.md"
# The man page reads as one: its name, every subcommand, made from --help.
man=$(gzip -dc "$out/root/usr/share/man/man1/pelmora-cli.1.gz")
grep -q '^\.TH PELMORA-CLI "1"' <<<"$man" || fail "man page header"
for sub in list read write verify dump decode encode set diff; do
  grep -q "^\.SS $sub\$" <<<"$man" || fail "man page lacks $sub"
done
for page in pelmora pelmora-virtual-chip pelmora-station; do
  gzip -dc "$out/root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} \"1\"" || fail "$page(1) header"
done
# Every guide in docs/ is in the package.
for guide in "$src"/../docs/*.md; do
  [[ -s $out/root/usr/share/doc/pelmora/$(basename "$guide") ]] || fail "package lacks the guide $(basename "$guide")"
done
# The packaged completion scripts are the program's own.
for shell_and_path in bash:bash-completion/completions/pelmora-cli zsh:zsh/vendor-completions/_pelmora-cli \
                      fish:fish/vendor_completions.d/pelmora-cli.fish; do
  shell=${shell_and_path%%:*}
  cmp -s <("$out/root/usr/bin/pelmora-cli" completion "$shell") "$out/root/usr/share/${shell_and_path#*:}" ||
    fail "the packaged $shell completion is not what pelmora-cli writes"
done
grep -q 'Usage: pelmora-cli set \[OPTIONS\] FILE FIELD=VALUE' <<<"$man" || fail "man page lacks the help texts"
# The package's program is the one that runs: it answers --version.
"$out/root/usr/bin/pelmora-cli" --version | grep -qE '^pelmora-cli 1\.9\.2019\.916( \(commit [^)]+\))?$' || fail "pelmora-cli --version"

# The window answers --version (its man page is made from --help) without a
# display and without opening.
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= "$out/root/usr/bin/pelmora" --version |
  grep -qx 'pelmora 1\.9\.2019\.916' || fail "pelmora --version"

# cmake --install puts the same two files in place (staged, so that the
# machine's own udev is left alone).
(cd "$build" && DESTDIR="$out/staged" cmake --install . --prefix /usr >/dev/null) || fail "cmake --install"
[[ -x $out/staged/usr/bin/pelmora-cli ]] || fail "cmake --install lacks bin/pelmora-cli"
for path in share/man/man1/pelmora-cli.1.gz share/man/man1/pelmora.1.gz share/man/man1/pelmora-virtual-chip.1.gz \
            share/bash-completion/completions/pelmora-cli share/zsh/vendor-completions/_pelmora-cli \
            share/fish/vendor_completions.d/pelmora-cli.fish share/doc/pelmora/config-format.md; do
  [[ -s $out/staged/usr/$path ]] || fail "cmake --install lacks $path"
done
echo "package ok"
