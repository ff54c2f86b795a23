# What the two live editions share (live/), on the host: the hosted edition links it, and its
# unit tests (tests/unit/live_*.cpp, ctest -L live) run against it.
include(${PROJECT_SOURCE_DIR}/live/sources.cmake)
add_library(live STATIC ${SCOPE_LIVE_SOURCES})
target_include_directories(live PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(live PUBLIC pc sys_scope)
add_dependencies(live digit_font)
scope_tests(live live)
