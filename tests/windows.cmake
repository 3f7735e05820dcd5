# SPDX-License-Identifier: MIT
# The unit tests that build for Windows. scripts/windows/test.sh runs each
# program once under wine and judges it by its gtest XML; the cases a program
# cannot run there are listed by name, with their reason, in
# scripts/windows/excluded_cases.txt.
find_package(GTest REQUIRED)

add_library(pelmora_test_support STATIC support/recording_services.cpp support/simulated_device.cpp)
target_link_libraries(pelmora_test_support PUBLIC pelmora_sim GTest::gtest)
target_include_directories(pelmora_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# One program per unit under test, as on Linux; the fixtures' folder is the
# source tree's (wine shows / as Z:).
function(pelmora_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE pelmora_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

foreach(unit hex_text codecs image_model report_descriptor simulated_chip chip_link
             eeprom_transfer eeprom_words sleeper track_scales gain_db synchronize
             lower_case field_table field_rows field_edit dump_text byte_fields)
  pelmora_add_test(test_${unit} test_${unit}.cpp)
endforeach()

# --- the core's files, settings and instance lock ---
target_sources(pelmora_test_support PRIVATE support/disk_full.cpp)
pelmora_add_test(test_windows_files test_windows_files.cpp)
foreach(unit intel_hex image_files image_io file_writer settings_file instance_lock state_folder)
  pelmora_add_test(test_${unit} test_${unit}.cpp)
endforeach()


# --- the HID backend ---
pelmora_add_test(test_windows_hid_backend test_windows_hid_backend.cpp)


# --- pelmora-cli ---

if(TARGET pelmora_cli_lib)
  find_package(nlohmann_json REQUIRED)
  find_package(CLI11 CONFIG REQUIRED)
  # As on Linux but for two files: the path kinds (FIFOs, ptys, character
  # devices, other users) are POSIX's own, and burn and log wait for the
  # production record to build for Windows.
  set(cli_sources test_cli_list.cpp test_cli_device.cpp test_cli_files.cpp test_cli_settings.cpp
                  test_cli_set_in_place.cpp test_cli_commands.cpp)
  if(TARGET pelmora_production)
    list(APPEND cli_sources test_cli_production.cpp)
  endif()
  pelmora_add_test(test_cli ${cli_sources} support/posix_facts_windows.cpp)
  target_link_libraries(test_cli PRIVATE pelmora_cli_lib nlohmann_json::nlohmann_json CLI11::CLI11)
  pelmora_add_test(test_cli_json test_cli_json.cpp support/posix_facts_windows.cpp)
  target_link_libraries(test_cli_json PRIVATE pelmora_cli_lib nlohmann_json::nlohmann_json)
  pelmora_add_test(test_glob_pattern test_glob_pattern.cpp)
  target_link_libraries(test_glob_pattern PRIVATE pelmora_cli_lib)
endif()

# --- the window ---

if(TARGET pelmora_widgets)
  pelmora_add_test(test_help_or_version test_help_or_version.cpp)
  target_link_libraries(test_help_or_version PRIVATE pelmora_widgets)
endif()


# --- production and the station ---

