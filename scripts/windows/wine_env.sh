# SPDX-License-Identifier: MIT
# Sourced by the scripts that run Windows programs under wine: a prefix in the
# build folder, Qt's and the compiler's DLLs on wine's path, no desktop.
qt=${PELMORA_QT_MINGW:-$HOME/.cache/pelmora/qt-mingw-6.4.2}
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# Qt's DLLs need the compiler's runtime DLLs (posix threads flavour).
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(winpath "$qt/bin");$(winpath "$runtime");$(winpath /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH="$(winpath "$qt/plugins")" QT_QPA_PLATFORM=offscreen
wine_prefix_ready() {
  [[ -f "$WINEPREFIX/system.reg" ]] || wineboot --init >/dev/null 2>&1
}
