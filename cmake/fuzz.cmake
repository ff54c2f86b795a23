# Fuzzing of the font loader and the glyph renderer with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. The project compiles with g++, so the fuzzer is a build of its own
# (tests/fuzz) with clang++, of the sources that it needs: src/font, src/video, the host platform
# and the virtual PC.
#
# ctest runs it for a minute as "fuzz.font" and fails on any finding; the crashing input is left
# in build/fuzz/ and what it found new in build/fuzz/corpus. A longer run, from the build folder
# (an hour on eight cores):
#
#   fuzz/font_fuzzer -max_total_time=3600 -fork=8 -max_len=33100 -timeout=120 \
#       -artifact_prefix=fuzz/ fuzz/corpus ../tests/fuzz/corpus
#
# and one input again: fuzz/font_fuzzer fuzz/crash-...
set(SCOPE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)

find_program(SCOPE_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15
                                 clang++-14)
# Some systems ship clang without its fuzzer runtime: link a trivial fuzzer once to find out.
if(SCOPE_CLANGXX AND NOT DEFINED SCOPE_FUZZER_WORKS)
  set(probe_dir ${SCOPE_FUZZ_DIR}/probe)
  file(WRITE ${probe_dir}/probe.cpp
       "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
  execute_process(
    COMMAND ${SCOPE_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
    WORKING_DIRECTORY ${probe_dir}
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(SCOPE_FUZZER_WORKS TRUE CACHE INTERNAL "clang++ links libFuzzer with the sanitizers")
  else()
    set(SCOPE_FUZZER_WORKS FALSE CACHE INTERNAL "clang++ links libFuzzer with the sanitizers")
  endif()
endif()

if(SCOPE_CLANGXX AND SCOPE_FUZZER_WORKS)
  include(ExternalProject)
  ExternalProject_Add(font_fuzzer
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz
    BINARY_DIR ${SCOPE_FUZZ_DIR}/build
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SCOPE_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DSCOPE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
               -DSCOPE_FUZZER_OUTPUT=${SCOPE_FUZZ_DIR}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${SCOPE_FUZZ_DIR}/font_fuzzer)

  # New inputs go to the build's corpus; the seeds in the source tree are only read.
  file(MAKE_DIRECTORY ${SCOPE_FUZZ_DIR}/corpus)
  add_test(NAME fuzz.font
           COMMAND ${SCOPE_FUZZ_DIR}/font_fuzzer -max_total_time=60 -max_len=33100 -timeout=120
                   -print_final_stats=1 -artifact_prefix=${SCOPE_FUZZ_DIR}/
                   ${SCOPE_FUZZ_DIR}/corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)
  set_tests_properties(fuzz.font PROPERTIES TIMEOUT 300)
else()
  message(STATUS "fuzz.font will be skipped: no clang++ that links libFuzzer with the sanitizers")
  add_test(NAME fuzz.font
           COMMAND sh -c "echo 'fuzz.font skipped: no clang++ that links libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer'; exit 77")
  set_tests_properties(fuzz.font PROPERTIES SKIP_RETURN_CODE 77)
endif()
