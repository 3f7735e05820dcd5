# SPDX-License-Identifier: MIT
# What the Windows cross-build (cmake/mingw-w64-x86_64.cmake) sets for every
# folder. The folders themselves say what differs there (if(WIN32) in their
# own CMakeLists.txt); a folder that does not build for Windows yet returns
# early with a line saying so.

# Static runtime: the programs run without the compiler's DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# Unicode Win32 API throughout (CreateFileW, not the ANSI code page's forms).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The header-only libraries from the host's Debian -dev packages, through a
# folder of their own (/usr/include as a whole would bring glibc's headers),
# found by the folders' usual find_package calls through small package files.
set(_host_headers ${PROJECT_BINARY_DIR}/host_headers)
set(_host_packages ${PROJECT_BINARY_DIR}/host_packages)
file(MAKE_DIRECTORY ${_host_headers})
foreach(dir toml++ CLI nlohmann)
  file(CREATE_LINK /usr/include/${dir} ${_host_headers}/${dir} SYMBOLIC)
endforeach()
function(_pelmora_header_package package target version definitions)
  set(dir ${_host_packages}/${package})
  file(WRITE ${dir}/${package}Config.cmake
"if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${_host_headers}\"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES \"${_host_headers}\"
    INTERFACE_COMPILE_DEFINITIONS \"${definitions}\")
endif()
")
  file(WRITE ${dir}/${package}ConfigVersion.cmake
"set(PACKAGE_VERSION ${version})
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
  set(${package}_DIR ${dir} CACHE PATH "" FORCE)
endfunction()
_pelmora_header_package(CLI11 CLI11::CLI11 2.1.2 "")
# Debian's toml++ library is for the host: its header-only form here.
_pelmora_header_package(tomlplusplus tomlplusplus::tomlplusplus 3.3.0 "TOML_HEADER_ONLY=1")
_pelmora_header_package(nlohmann_json nlohmann_json::nlohmann_json 3.11.2 "")

# Qt for Windows from the cache, with Debian's host tools (moc, rcc, uic).
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

if(PELMORA_TESTS)
  # GoogleTest from Debian's source in /usr/src (libgtest-dev), built for the
  # target like our own code; the tests' find_package(GTest) finds it.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build names its targets GTest::gtest and the like.
  file(WRITE ${_host_packages}/GTest/GTestConfig.cmake "set(GTest_FOUND TRUE)\n")
  set(GTest_DIR ${_host_packages}/GTest CACHE PATH "" FORCE)
endif()

# Version information, icon and manifest of each program: pelmora_windows_resources().
include(${CMAKE_CURRENT_LIST_DIR}/windows_resources.cmake)
