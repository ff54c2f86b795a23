# The DOS platform tests: programs built for DOS and run in DOSBox by tools/dosbox-run, each run
# a ctest test whose name starts with dos_. Without dosbox installed they are skipped.
set(scope_dos_tests ${PROJECT_SOURCE_DIR}/tests/dos)

add_dos_program(NAME PLATTEST ENTRY platformTestMain IRQ5_ENTRY
  SOURCES ${scope_dos_tests}/plattest.cpp ${scope_dos_tests}/plattest_irq.S)
add_dos_program(NAME EXITCODE ENTRY exitCodeMain SOURCES ${scope_dos_tests}/exitcode.cpp)
add_dos_program(NAME KEYTEST ENTRY keyTestMain SOURCES ${scope_dos_tests}/keytest.cpp)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(check platform runner-errorlevels runner-time-limit runner-xvfb runner-machine
              runner-options runner-not-run runner-refusals runner-dosbox-gone runner-await)
  string(REPLACE "-" "_" test_name ${check})
  add_test(NAME dos_${test_name}
    COMMAND Python3::Interpreter ${scope_dos_tests}/dosbox_checks.py ${check}
            --runner ${PROJECT_SOURCE_DIR}/tools/dosbox-run --programs ${SCOPE_DOS_OUT})
  set_tests_properties(dos_${test_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS dos)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/dos-systests.cmake)

# The build's check that the code holds only 386 instructions, on pieces of code made for it.
add_test(NAME dos_code_check
  COMMAND Python3::Interpreter ${scope_dos_tests}/code_check_test.py
          --tool ${PROJECT_SOURCE_DIR}/cmake/dos-com.py)
set_tests_properties(dos_code_check PROPERTIES LABELS dos)
