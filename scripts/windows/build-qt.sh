#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Qt 6.4.2 (Core, Gui, Widgets and the windows platform plugin) for
# x86_64-w64-mingw32 from Debian's own source package into a cache, and does
# nothing when the cache is complete. PELMORA_QT_MINGW names another cache.
# Needs root for apt-get; JOBS sets the parallel jobs (default: all cores).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
version=6.4.2
prefix=${PELMORA_QT_MINGW:-$HOME/.cache/pelmora/qt-mingw-$version}
jobs=${JOBS:-$(nproc)}
stamp="$prefix/.pelmora-complete"

if [[ -f "$stamp" ]]; then
  echo "Qt $version for mingw is in $prefix"
  exit 0
fi

packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis dpkg-dev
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

# The host tools (moc, rcc, uic, syncqt) must be the same version as the
# target Qt: Debian's own.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
[[ "$host_version" == "$version"* ]] || {
  echo "host Qt is $host_version, $version needed" >&2
  exit 1
}

work=${PELMORA_QT_MINGW_WORK:-$HOME/.cache/pelmora/qt-mingw-work}
mkdir -p "$work"
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)
if [[ -z "$src" ]]; then
  # apt-get source needs a deb-src line: add one for this fetch only, and
  # take it away again whatever happens.
  list=/etc/apt/sources.list.d/pelmora-qt-src.sources
  cleanup() { rm -f "$list"; apt-get update -qq || true; }
  trap cleanup EXIT
  cat >"$list" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
  (cd "$work" && apt-get source --only-source "qt6-base=$host_version")
  cleanup
  trap - EXIT
  src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)
fi
[[ -n "$src" ]] || { echo "no qt6-base source in $work" >&2; exit 1; }

build="$work/build"
start=$SECONDS
# tabletevent: the +dfsg tarball has no src/3rdparty/wintab. OpenGL stays
# dynamic: without it the windows platform plugin does not build.
cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DBUILD_WITH_PCH=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON \
  -DFEATURE_opengl_dynamic=ON
cmake --build "$build" -j"$jobs"
cmake --install "$build"
touch "$stamp"
echo "Qt $version for mingw built into $prefix in $((SECONDS - start)) s"
