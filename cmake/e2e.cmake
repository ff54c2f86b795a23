# End-to-end tests: SCOPE.COM in DOSBox with key scripts and screenshots, each screen compared
# pixel by pixel with the virtual PC running the same script. One ctest test per case, named
# e2e_<case>; skipped when dosbox, Xvfb or xdotool is missing.

set(scope_e2e_dir ${PROJECT_SOURCE_DIR}/tests/e2e)

# Run before and after SCOPE in one DOSBox session: what it prints must not change.
add_dos_program(NAME PROBE ENTRY probeMain SOURCES ${scope_e2e_dir}/probe.cpp)
# Runs SCOPE.COM with a signal's samples in place of DOSBox's constant answer, and logs its keys.
add_dos_program(NAME FEED ENTRY feedMain
  SOURCES ${scope_e2e_dir}/feed.cpp ${scope_e2e_dir}/feed_hook.S)

# The same scripts on the virtual PC, and the comparison of two screenshots.
add_executable(e2e_vpc ${scope_e2e_dir}/scope_vpc.cpp)
target_link_libraries(e2e_vpc PRIVATE sys_scope test_png)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${scope_e2e_dir}/e2e.py --list
  OUTPUT_VARIABLE scope_e2e_cases
  RESULT_VARIABLE scope_e2e_listed
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT scope_e2e_listed EQUAL 0)
  message(FATAL_ERROR "tests/e2e/e2e.py --list failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scope_e2e_dir}/e2e.py)
string(REPLACE "\n" ";" scope_e2e_cases "${scope_e2e_cases}")

foreach(case ${scope_e2e_cases})
  string(REPLACE "-" "_" test_name ${case})
  add_test(NAME e2e_${test_name}
    COMMAND Python3::Interpreter ${scope_e2e_dir}/e2e.py ${case}
            --runner ${PROJECT_SOURCE_DIR}/tools/dosbox-run
            --programs ${CMAKE_BINARY_DIR}/dos
            --vpc $<TARGET_FILE:e2e_vpc>
            --out ${CMAKE_BINARY_DIR}/e2e-out/${case})
  set_tests_properties(e2e_${test_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e)
endforeach()
