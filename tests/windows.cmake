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
  # As on Linux but for one file: the path kinds (FIFOs, ptys, character
  # devices, other users) are POSIX's own.
  set(cli_sources test_cli_list.cpp test_cli_device.cpp test_cli_files.cpp test_cli_settings.cpp
                  test_cli_set_in_place.cpp test_cli_commands.cpp)
  if(TARGET pelmora_production)
    list(APPEND cli_sources test_cli_production.cpp)
  endif()
  pelmora_add_test(test_cli ${cli_sources} support/posix_facts_windows.cpp)
  target_link_libraries(test_cli PRIVATE pelmora_cli_lib nlohmann_json::nlohmann_json CLI11::CLI11)
  if(TARGET pelmora_production)
    # burn and log open their records through sqlite3.dll.
    target_link_libraries(test_cli PRIVATE pelmora_production)
    pelmora_sqlite_beside(test_cli)
  endif()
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
if(TARGET pelmora)
  # The programs' resources, read from the built programs; this program
  # carries the same manifest to prove its code page.
  set(programs "Program{\"$<TARGET_FILE:pelmora>\", \"pelmora.exe\"}")
  foreach(program pelmora-cli pelmora-station)
    if(TARGET ${program})
      string(APPEND programs ", Program{\"$<TARGET_FILE:${program}>\", \"${program}.exe\"}")
    endif()
  endforeach()
  pelmora_add_test(test_windows_resources test_windows_resources.cpp)
  target_compile_definitions(test_windows_resources PRIVATE "PELMORA_WINDOWS_PROGRAMS=${programs}")
  target_link_libraries(test_windows_resources PRIVATE version)
  pelmora_windows_resources(test_windows_resources "Pelmora's resource test")
  add_dependencies(test_windows_resources pelmora)
endif()

# The widget suites, driven offscreen as on Linux, each with its own main()
# (one QApplication for the run) instead of GoogleTest's.
if(TARGET pelmora_app)
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_library(pelmora_gui_test_main STATIC support/gui_main.cpp support/find_control.cpp)
  target_link_libraries(pelmora_gui_test_main PUBLIC pelmora_app pelmora_test_support Qt6::Test Qt6::Widgets)
  foreach(unit hex_field controls main_window transfer_worker page_host page_area generic_page
               show_write_rom_page window_messages dump_explain field_controls
               i2c_initial_page agc_ir_page agc_setting_dialog ir_keys_dialogs shade_button
               eq_gain_page three_d_page tab_chains undo layout)
    # Not test_window_files: its cases are POSIX permissions, mounts and users.
    add_executable(test_${unit} test_${unit}.cpp)
    target_link_libraries(test_${unit} PRIVATE pelmora_gui_test_main)
    target_compile_definitions(test_${unit} PRIVATE PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endforeach()
endif()


# --- production and the station ---

if(TARGET pelmora_production)
  # No PostgreSQL server on Windows: its cases are excluded by name. The
  # tests that look into an SQLite file themselves link sqlite3.dll's import
  # library; every program finds the DLL beside it, as the loader wants.
  add_library(pelmora_production_test_support STATIC
    support/throwaway_postgres_windows.cpp support/production_stores.cpp support/gang_fixture.cpp)
  target_link_libraries(pelmora_production_test_support
    PUBLIC pelmora_production pelmora_test_support ${PELMORA_SQLITE3_INCLUDE}/../lib/libsqlite3.dll.a)
  target_include_directories(pelmora_production_test_support PUBLIC ${PELMORA_SQLITE3_INCLUDE})
  target_compile_definitions(pelmora_production_test_support
    PUBLIC PELMORA_TEST_SCRATCH="${CMAKE_CURRENT_BINARY_DIR}/production-scratch")
  # test_production_serials is not among them: each of its cases burns in a
  # forked process.
  foreach(unit values record record_file export journal gang watch)
    pelmora_add_test(test_production_${unit} test_production_${unit}.cpp)
    target_link_libraries(test_production_${unit} PRIVATE pelmora_production_test_support)
  endforeach()
  pelmora_sqlite_beside(test_production_values)
endif()

if(TARGET pelmora_station_lib)
  # The station's engine and window on simulated chips (two stations on
  # one PostgreSQL record are Linux's); a main() of its own.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(test_station test_station.cpp test_station_window.cpp)
  target_link_libraries(test_station PRIVATE pelmora_station_lib pelmora_production_test_support Qt6::Test GTest::gtest)
endif()


# --- the VM ---

# Run by the Linux build's vm_windows_hid (tests/vm/wine_vm.sh): the system's
# HID backend under wine in the VM, against the virtual chip.
add_executable(windows_probe vm/windows_probe.cpp)
target_link_libraries(windows_probe PRIVATE pelmora_test_support pelmora_core)
