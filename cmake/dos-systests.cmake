# The system's video, font and sound code built for DOS and run in DOSBox against its VESA BIOS,
# DOS and Sound Blaster: one program, one DOSBox run, one ctest test.
file(GLOB scope_systest_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/video/*.cpp ${PROJECT_SOURCE_DIR}/src/font/*.cpp
  ${PROJECT_SOURCE_DIR}/src/sound/*.cpp)
# plattest_irq.S brings the counting stand-in for the old IRQ 5 handler and the register check,
# window_hook.S the stand-in on vector 10h that notes the window moves.
add_dos_program(NAME SYSTEST ENTRY systemTestMain IRQ5_ENTRY
  SOURCES ${scope_dos_tests}/systest.cpp ${scope_dos_tests}/plattest_irq.S
          ${scope_dos_tests}/window_hook.S
          ${scope_systest_sources})

add_test(NAME dos_system
  COMMAND Python3::Interpreter ${scope_dos_tests}/systest_checks.py
          --runner ${PROJECT_SOURCE_DIR}/tools/dosbox-run --programs ${SCOPE_DOS_OUT}
          --font ${CMAKE_BINARY_DIR}/dos/DIGIT.FNT)
set_tests_properties(dos_system PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS dos)
