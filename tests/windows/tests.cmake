# Included by tests/CMakeLists.txt in the Windows build. The unit tests that
# need no POSIX run as one .exe under the emulator (Wine), the pass's over a
# MemoryFile in memory; e2e.sh drives listhop.exe through Wine from the host.
add_executable(listhop_unit_tests
  support/memory_file_in_memory.cc
  support/reformat_in_memory.cc
  reformat/text_line_test.cc
  reformat/wrap_once_test.cc
  text/bounded_string_test.cc
  text/read_whole_number_test.cc
  text/printable_test.cc
  text/utf8_scan_test.cc
  select/wildcard_test.cc
  reformat/clean_description_test.cc
  reformat/entry_header_test.cc
  reformat/append_continuation_test.cc)
target_include_directories(listhop_unit_tests PRIVATE .)
target_link_libraries(listhop_unit_tests PRIVATE listhop_core GTest::gtest GTest::gtest_main)
# GCC 12 warns falsely of overlapping copies (its bug 105329), as in the Linux tests.
target_compile_options(listhop_unit_tests PRIVATE ${LISTHOP_WARNINGS} -Wno-missing-field-initializers -Wno-restrict)
# One test entry: every Wine start costs a fraction of a second. The text
# line tests that cross a buffer boundary need a file behind the buffer,
# which the in-memory MemoryFile has not; the end-to-end runs cross them.
add_test(NAME WindowsUnitTests
         COMMAND listhop_unit_tests --gtest_brief=1
                 --gtest_filter=-TextLineTest.MarksAcrossBufferBoundaries:TextLineTest.LongRunsOfMarksBeforeText:TextLineTest.NotesANulAnywhere:TextLineTest.LinesAcrossTheBufferBoundary)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows tests run under Wine: install wine64 (apt-get install --no-install-recommends wine64).")
endif()
# Holds a list open in a chosen share mode, as a board or a reader does.
add_executable(hold_file windows/hold_file.cc)
target_compile_options(hold_file PRIVATE ${LISTHOP_WARNINGS})
# Appends to a list every millisecond, opening and closing it each time.
add_executable(append_loop windows/append_loop.cc)
target_compile_options(append_loop PRIVATE ${LISTHOP_WARNINGS})

add_test(NAME WindowsEndToEnd
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/e2e.sh $<TARGET_FILE:listhop> ${CMAKE_CURRENT_BINARY_DIR}/e2e
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(WindowsEndToEnd PROPERTIES TIMEOUT 900 ENVIRONMENT
                     "HOLD_FILE=$<TARGET_FILE:hold_file>;APPEND_LOOP=$<TARGET_FILE:append_loop>")
