# Benchmarks: DOS programs that time the system in DOSBox. They are built with every default
# build, so that they keep compiling, and run only by tools/bench, which prints their figures;
# they are no ctest tests.
set(scope_bench ${PROJECT_SOURCE_DIR}/bench)

add_dos_program(NAME LOOPBNCH ENTRY loopBenchMain IRQ5_ENTRY
  SOURCES ${scope_bench}/loop_bench.cpp ${scope_bench}/loop_hook.S ${scope_bench}/clock.cpp
          ${scope_bench}/signals.cpp ${scope_bench}/floor.S
          ${SCOPE_SYSTEM_SOURCES})
add_dos_program(NAME RENDBNCH ENTRY renderBenchMain
  SOURCES ${scope_bench}/render_bench.cpp ${scope_bench}/render_hook.S ${scope_bench}/clock.cpp
          ${scope_bench}/signals.cpp ${scope_bench}/floor.S
          ${SCOPE_TRACE_SOURCES} ${SCOPE_VIDEO_SOURCES})

# The virtual PC's own speed, a host program: build/pc_bench.
add_executable(pc_bench ${PROJECT_SOURCE_DIR}/bench/pc_bench.cpp)
target_link_libraries(pc_bench PRIVATE pc_platform)
