# What the two live editions share (shell/), on the host: the hosted edition links it, and its
# unit tests (tests/unit/shell_*.cpp, ctest -L shell) run against it.
if(NOT DEFINED DIGIT_FONT)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/shell/shell.cmake)
add_library(shell STATIC ${SCOPE_SHELL_SOURCES})
target_include_directories(shell PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(shell PUBLIC pc)
add_dependencies(shell digit_font)
scope_tests(shell shell)
