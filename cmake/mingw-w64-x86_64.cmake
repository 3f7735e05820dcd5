# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads:
# std::thread and std::mutex need them). Qt for Windows comes from the cache
# scripts/windows/build-qt.sh fills; PELMORA_QT_MINGW points elsewhere.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(DEFINED ENV{PELMORA_QT_MINGW})
  set(_qt "$ENV{PELMORA_QT_MINGW}")
else()
  set(_qt "$ENV{HOME}/.cache/pelmora/qt-mingw-6.4.2")
endif()

# Target libraries from mingw-w64 and the Qt cache only; programs (moc, rcc,
# uic) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} "${_qt}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
