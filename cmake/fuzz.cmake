# Fuzzing of the font loader and the glyph renderer with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. The project compiles with g++, so the fuzzer is a build of its own
# (tests/fuzz) with clang++, of the sources that it needs: src/font, src/video, the host platform
# and the virtual PC. The font compiler's parser has a fuzzer of its own in the same build.
#
# ctest runs it for a minute as "fuzz.loader" and fails on any finding; the crashing input is left
# in build/fuzz/ and what it found new in build/fuzz/corpus. A longer run, from the build folder
# (an hour on eight cores, well over ten million inputs):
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
    BUILD_BYPRODUCTS ${SCOPE_FUZZ_DIR}/font_fuzzer ${SCOPE_FUZZ_DIR}/fontc_fuzzer)

  # New inputs go to the build's corpus; the seeds in the source tree are only read.
  file(MAKE_DIRECTORY ${SCOPE_FUZZ_DIR}/corpus)
  add_test(NAME fuzz.loader
           COMMAND ${SCOPE_FUZZ_DIR}/font_fuzzer -max_total_time=60 -max_len=33100 -timeout=120
                   -print_final_stats=1 -artifact_prefix=${SCOPE_FUZZ_DIR}/
                   ${SCOPE_FUZZ_DIR}/corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)
  set_tests_properties(fuzz.loader PROPERTIES TIMEOUT 300 LABELS fuzz)

  # The compiler's parser is small: twenty seconds reach all of it. The glyph source of
  # DIGIT.FNT is among the seeds.
  file(MAKE_DIRECTORY ${SCOPE_FUZZ_DIR}/compiler-corpus)
  add_test(NAME fuzz.compiler
           COMMAND ${SCOPE_FUZZ_DIR}/fontc_fuzzer -max_total_time=20 -max_len=8192 -timeout=10
                   -print_final_stats=1 -artifact_prefix=${SCOPE_FUZZ_DIR}/compiler-
                   -dict=${PROJECT_SOURCE_DIR}/tests/fuzz/fontc.dict
                   ${SCOPE_FUZZ_DIR}/compiler-corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/compiler-corpus
                   ${PROJECT_SOURCE_DIR}/fonts)
  set_tests_properties(fuzz.compiler PROPERTIES TIMEOUT 120 LABELS fuzz)
else()
  message(STATUS "the fuzz tests will be skipped: no clang++ that links libFuzzer with the sanitizers")
  foreach(name fuzz.loader fuzz.compiler)
    add_test(NAME ${name}
             COMMAND sh -c "echo '${name} skipped: no clang++ that links libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
  endforeach()
endif()
