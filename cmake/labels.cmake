# Labels for every test of the build, given here by name wherever the test was registered, so
# that a group of tests is chosen by what it is:
#
#   the group     the name up to its first '.' or '_': pc, video, trace, font, sound, scope,
#                 hosted, dos, e2e, fuzz, ...
#   unit          the unit test groups (scope_tests): the virtual PC, no DOSBox, no fuzzing
#
# No label is part of another's name, as ctest reads -L as a regular expression.
#
#   ctest --test-dir build -L unit       the quick run (tools/test --quick)
#   ctest --test-dir build -L font       one group
#   ctest --test-dir build -LE 'dos|e2e' everything but DOSBox
#
# Tests that add_test registers get their labels now; tests that gtest_discover_tests finds
# after the build get them from a script that ctest runs after the discovery's own.
include(${CMAKE_CURRENT_LIST_DIR}/labels-rule.cmake)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The checks of the test groups, of what tools/test installs and of the documents' links.
add_test(NAME tools.groups
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/test_groups.py ${CMAKE_BINARY_DIR}
                 ${CMAKE_CTEST_COMMAND})
add_test(NAME tools.doc_links
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/test_doc_links.py
                 ${PROJECT_SOURCE_DIR})
add_test(NAME tools.setup_parts
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/test_setup_parts.py
                 ${PROJECT_SOURCE_DIR})

get_property(scope_unit_groups GLOBAL PROPERTY SCOPE_UNIT_GROUPS)
get_property(scope_tests DIRECTORY PROPERTY TESTS)
foreach(test ${scope_tests})
  get_test_property(${test} LABELS given)
  scope_test_labels(labels "${test}" "${scope_unit_groups}")
  if(given)
    list(APPEND labels ${given})
    list(REMOVE_DUPLICATES labels)
  endif()
  set_tests_properties(${test} PROPERTIES LABELS "${labels}")
endforeach()

get_property(scope_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
set(scope_labels_script ${CMAKE_BINARY_DIR}/test-labels.cmake)
file(WRITE ${scope_labels_script}
  "include(\"${CMAKE_CURRENT_LIST_DIR}/labels-rule.cmake\")\n"
  "foreach(list ${scope_targets})\n"
  "  foreach(test IN LISTS \${list}_TESTS)\n"
  "    scope_test_labels(labels \"\${test}\" \"${scope_unit_groups}\")\n"
  "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n"
  "  endforeach()\n"
  "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${scope_labels_script})
