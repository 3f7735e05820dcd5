# SPDX-License-Identifier: MIT
# The Windows cross-build (cmake/mingw-w64-x86_64.cmake), in its first
# steps. The core does not compile for Windows yet: the files below call
# POSIX services (open flags, fsync, flock, readlink of /proc/self/exe,
# SIGPIPE, EDQUOT) and wait for a platform layer. Everything else
# in the core builds as pelmora_core_portable, and the unit tests that need
# nothing more build on it, to run under wine.
set(_posix_bound
  common/bounded_input.cpp common/instance_lock.cpp common/settings_file.cpp
  files/errno_text.cpp files/file_writer.cpp
  # hidapi is not built for Windows: its backend waits for our own one.
  device/hidapi_backend.cpp device/hidraw_sysfs.cpp)
file(GLOB_RECURSE _core_sources RELATIVE ${PROJECT_SOURCE_DIR}/core CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/core/*.cpp)
list(REMOVE_ITEM _core_sources ${_posix_bound})
list(TRANSFORM _core_sources PREPEND ${PROJECT_SOURCE_DIR}/core/)

# Static runtime: the programs run without the compiler's DLLs beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(pelmora_core_portable STATIC ${_core_sources})
target_include_directories(pelmora_core_portable PUBLIC ${PROJECT_SOURCE_DIR}/core)
target_compile_definitions(pelmora_core_portable PUBLIC
  PELMORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  PELMORA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  PELMORA_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  PELMORA_VERSION_TWEAK=${PROJECT_VERSION_TWEAK}
  PELMORA_VERSION="${PROJECT_VERSION}")

# The header-only libraries from the host's Debian -dev packages, through a
# folder of their own: /usr/include as a whole would bring glibc's headers.
set(_host_headers ${PROJECT_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(dir toml++ CLI nlohmann)
  file(CREATE_LINK /usr/include/${dir} ${_host_headers}/${dir} SYMBOLIC)
endforeach()
add_library(pelmora_header_libraries INTERFACE)
target_include_directories(pelmora_header_libraries SYSTEM INTERFACE ${_host_headers})
# Debian's toml++ library is for the host: its header-only form here.
target_compile_definitions(pelmora_header_libraries INTERFACE TOML_HEADER_ONLY=1)

# Reading configs compiles as it is.
file(GLOB _config_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/*.cpp)
add_library(pelmora_config STATIC ${_config_sources})
target_include_directories(pelmora_config PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pelmora_config PUBLIC pelmora_core_portable pelmora_header_libraries)

# The window's widget kit over Qt from the cache, with Debian's host tools
# (moc, rcc): it proves the cache before the window's own layers follow.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
find_package(Qt6 6.4 QUIET COMPONENTS Widgets)
if(Qt6Widgets_FOUND)
  file(GLOB _widgets_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/gui/widgets/*.cpp)
  add_library(pelmora_widgets STATIC ${_widgets_sources} ${PROJECT_SOURCE_DIR}/gui/res/pelmora.qrc)
  set_target_properties(pelmora_widgets PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(pelmora_widgets PUBLIC pelmora_core_portable Qt6::Widgets)
  pelmora_include_root(pelmora_widgets gui/widgets)
else()
  message(STATUS "No Qt for Windows (scripts/windows/build-qt.sh): the widget kit is left out")
endif()

if(PELMORA_TESTS)
  # GoogleTest from Debian's source in /usr/src (libgtest-dev), built for
  # the target like our own code.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  enable_testing()
  set(PELMORA_WINDOWS_TESTS "" CACHE STRING
      "Unit tests (tests/NAME.cpp) built on pelmora_core_portable")
  # The simulated chip and the tests' recording services, as on Linux.
  add_library(pelmora_windows_test_support STATIC
    ${PROJECT_SOURCE_DIR}/sim/simulated_chip.cpp ${PROJECT_SOURCE_DIR}/sim/simulated_hid_backend.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/recording_services.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/simulated_device.cpp)
  target_include_directories(pelmora_windows_test_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(pelmora_windows_test_support PUBLIC pelmora_core_portable gtest)
  foreach(name IN LISTS PELMORA_WINDOWS_TESTS)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
    target_link_libraries(${name} PRIVATE pelmora_windows_test_support gtest_main)
    # The tests that read fixtures from the source tree; wine shows / as Z:.
    target_compile_definitions(${name} PRIVATE PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endforeach()
  set(PELMORA_WINDOWS_QT_TESTS "" CACHE STRING "Unit tests built on the widget kit as well")
  if(Qt6Widgets_FOUND)
    foreach(name IN LISTS PELMORA_WINDOWS_QT_TESTS)
      add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/${name}.cpp)
      target_link_libraries(${name} PRIVATE pelmora_windows_test_support pelmora_widgets gtest_main)
    endforeach()
  endif()
endif()
