#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds what the Windows programs need and Debian has no mingw build of,
# from Debian's own source packages, into a cache: Qt 6.4.2 (Core, Gui,
# Widgets, the windows platform plugin, then Charts against it) and
# sqlite3.dll with its import library and header. Each part has its own
# stamp, so a cache only builds what it is missing and a complete one costs
# nothing. PELMORA_QT_MINGW names another cache. Needs root for apt-get;
# JOBS sets the parallel jobs (default: all cores).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
version=6.4.2
prefix=${PELMORA_QT_MINGW:-$HOME/.cache/pelmora/qt-mingw-$version}
jobs=${JOBS:-$(nproc)}
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
work=${PELMORA_QT_MINGW_WORK:-$HOME/.cache/pelmora/qt-mingw-work}

# What the Windows part needs whether or not the cache is complete: the
# cross-compiler, wine to run the tests, nsis and icoutils for the installer,
# x11-utils (xwininfo) for the installed window's check.
packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis icoutils x11-utils dpkg-dev tcl
          qt6-base-dev qt6-base-dev-tools cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# A cache from before the parts had stamps of their own holds qtbase.
[[ -f "$prefix/.pelmora-complete" && ! -f "$prefix/.pelmora-qtbase" ]] &&
  touch "$prefix/.pelmora-qtbase"

parts=(qtbase qtcharts sqlite3)
todo=()
for part in "${parts[@]}"; do
  [[ -f "$prefix/.pelmora-$part" ]] || todo+=("$part")
done
if ((${#todo[@]} == 0)); then
  echo "Qt $version and sqlite3 for mingw are in $prefix"
  exit 0
fi


# The host tools (moc, rcc, uic, syncqt) must be the same version as the
# target Qt: Debian's own.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
[[ "$host_version" == "$version"* ]] || {
  echo "host Qt is $host_version, $version needed" >&2
  exit 1
}

mkdir -p "$work"
list=/etc/apt/sources.list.d/pelmora-qt-src.sources
cleanup() { if [[ -f "$list" ]]; then rm -f "$list"; apt-get update -qq || true; fi; }
trap cleanup EXIT

# source_tree PACKAGE VERSION DIR-GLOB: the unpacked source of a Debian
# package in the work folder, fetched the first time; VERSION may end in *
# to take the archive's newest of that upstream version. apt-get source
# needs a deb-src line: one is added for the fetches and taken away again
# whatever happens.
source_tree() {
  local package=$1 wanted=$2 glob=$3 dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$glob" | head -n1)
  if [[ -z "$dir" ]]; then
    if [[ ! -f "$list" ]]; then
      cat >"$list" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
      apt-get update -qq
    fi
    if [[ "$wanted" == *"*" ]]; then
      wanted=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' |
               grep -F -- "${wanted%"*"}" | sort -V | tail -n1)
    fi
    (cd "$work" && apt-get source --only-source "$package=$wanted" >&2)
    dir=$(find "$work" -maxdepth 1 -type d -name "$glob" | head -n1)
  fi
  [[ -n "$dir" ]] || { echo "no $package source in $work" >&2; return 1; }
  echo "$dir"
}

build_qtbase() {
  local src
  src=$(source_tree qt6-base "$host_version" "qt6-base-$version*")
  # tabletevent: the +dfsg tarball has no src/3rdparty/wintab. OpenGL stays
  # dynamic: without it the windows platform plugin does not build. No JPEG
  # (nothing here reads or writes one); precompiled headers on, the default:
  # they take about a quarter off the build, which CI pays on a fresh machine.
  # direct2d stays: the windows plugin's DirectWrite font database needs it.
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON \
    -DFEATURE_opengl_dynamic=ON
  cmake --build "$work/build" -j"$jobs"
  cmake --install "$work/build"
}

# Charts is a module of its own: configured through the cached qtbase's
# qt-cmake, told to chain to our toolchain file (the cache does not record
# it). A half-configured build folder is started afresh.
build_qtcharts() {
  local src
  src=$(source_tree qt6-charts "$version*" "qt6-charts-$version*")
  [[ -f "$work/build-charts/build.ninja" ]] || rm -rf "$work/build-charts"
  "$prefix/bin/qt-cmake" -S "$src" -B "$work/build-charts" -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DBUILD_WITH_PCH=OFF
  cmake --build "$work/build-charts" -j"$jobs"
  cmake --install "$work/build-charts"
}

# sqlite3.dll beside Qt's DLLs, its import library and header for the
# production record, from the amalgamation in Debian's sqlite3 source,
# with some of Debian's own build options (thread safety, secure delete), so
# that a record behaves alike on both systems.
build_sqlite3() {
  local wanted src amalgamation out=$work/build-sqlite3
  wanted=$(dpkg-query -W -f='${source:Version}' libsqlite3-0 2>/dev/null || true)
  [[ -n "$wanted" ]] || wanted=$(apt-cache showsrc sqlite3 | sed -n 's/^Version: //p' | head -n1)
  src=$(source_tree sqlite3 "$wanted" "sqlite3-*")
  amalgamation=$(sqlite_amalgamation "$src")
  mkdir -p "$out" "$prefix/bin" "$prefix/lib" "$prefix/include"
  x86_64-w64-mingw32-gcc-posix -O2 -shared -o "$out/sqlite3.dll" \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_JSON1 \
    -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_SECURE_DELETE \
    -Wl,--out-implib,"$out/libsqlite3.dll.a" \
    -static-libgcc "$amalgamation/sqlite3.c"
  cp "$out/sqlite3.dll" "$prefix/bin/"
  cp "$out/libsqlite3.dll.a" "$prefix/lib/"
  cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$prefix/include/"
}

# The folder holding sqlite3.c: the source package's own, or one made by
# its makefile (tclsh) from the full tree, as Debian's is.
sqlite_amalgamation() {
  local src=$1 found
  found=$(find "$src" -maxdepth 2 -name sqlite3.c -printf '%h\n' | head -n1)
  if [[ -z "$found" ]]; then
    local gen="$work/sqlite3-amalgamation"
    mkdir -p "$gen"
    (cd "$gen" && [[ -f Makefile ]] || "$src/configure" >&2) >&2
    make -C "$gen" -j"$jobs" sqlite3.c >&2
    found=$gen
  fi
  echo "$found"
}

for part in "${todo[@]}"; do
  start=$SECONDS
  "build_$part"
  touch "$prefix/.pelmora-$part"
  echo "$part for mingw built into $prefix in $((SECONDS - start)) s"
done
touch "$prefix/.pelmora-complete"
