# The hosted edition: `scope`, the oscilloscope on the virtual PC in real time, shown in an SDL2
# window and fed by audio capture, a sound file or a tone; and its tests (ctest -R hosted).
find_package(SDL2 CONFIG QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
endif()
if(NOT TARGET SDL2::SDL2 OR NOT TARGET PkgConfig::SNDFILE)
  message(STATUS "hosted edition left out: it needs SDL2 (libsdl2-dev), libsndfile "
                 "(libsndfile1-dev) and the font build")
  return()
endif()

set(SCOPE_HOSTED_DIR ${PROJECT_SOURCE_DIR}/hosted)

# Audio files as the virtual DSP's input, on libsndfile; the virtual PC itself stays without it.
find_package(Threads REQUIRED)
add_library(scope_audio STATIC ${SCOPE_HOSTED_DIR}/audio/byte_stream.cpp
                               ${SCOPE_HOSTED_DIR}/audio/audio_file.cpp
                               ${SCOPE_HOSTED_DIR}/audio/read_ahead.cpp)
target_include_directories(scope_audio PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(scope_audio PUBLIC pc Threads::Threads PRIVATE terminal PkgConfig::SNDFILE)

# What the program and its tests share: options, keys, inputs, pictures.
add_library(hosted_core STATIC
  ${SCOPE_HOSTED_DIR}/options.cpp ${SCOPE_HOSTED_DIR}/keys.cpp ${SCOPE_HOSTED_DIR}/inputs.cpp
  ${SCOPE_HOSTED_DIR}/picture.cpp ${SCOPE_HOSTED_DIR}/sweep_files.cpp)
target_include_directories(hosted_core PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hosted_core PUBLIC pc pc_png live output scope_audio SDL2::SDL2)
target_compile_definitions(hosted_core PRIVATE SCOPE_VERSION="${PROJECT_VERSION}")

add_executable(scope ${SCOPE_HOSTED_DIR}/main.cpp ${SCOPE_HOSTED_DIR}/window.cpp)
target_link_libraries(scope PRIVATE hosted_core sys_scope)
set_target_properties(scope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Built as Debian builds its programs: dpkg-buildflags' hardening (the stack protector,
# _FORTIFY_SOURCE, full RELRO with -z now, PIE) on everything linked into the program. The build
# type keeps its own -O and -g, and a Debug build goes without, as _FORTIFY_SOURCE needs -O.
find_program(SCOPE_DPKG_BUILDFLAGS dpkg-buildflags)
if(SCOPE_DPKG_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${SCOPE_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g)")
    set(scope_hardening_${kind} ${flags})
  endforeach()
  # The build folder's name stays out of the program too (the build id covers the debug
  # information), so that two builds of one commit give the same program wherever they are.
  list(APPEND scope_hardening_CXXFLAGS -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  foreach(target pc pc_png pc_platform terminal output sys_video sys_font sys_sound sys_trace
                 sys_scope live scope_audio hosted_core scope)
    target_compile_options(${target} PRIVATE ${scope_hardening_CPPFLAGS} ${scope_hardening_CXXFLAGS})
  endforeach()
  target_link_options(scope PRIVATE ${scope_hardening_LDFLAGS})
endif()

file(GLOB scope_hosted_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/hosted/*.cpp)
add_executable(test_hosted ${scope_hosted_tests})
target_link_libraries(test_hosted PRIVATE hosted_core test_png PkgConfig::SNDFILE GTest::gtest
                                          GTest::gtest_main ${CMAKE_DL_LIBS})
target_include_directories(test_hosted PRIVATE ${PROJECT_SOURCE_DIR}/tests/hosted)
target_compile_definitions(test_hosted PRIVATE
  SCOPE_BINARY_DIR="${PROJECT_BINARY_DIR}" SCOPE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  SCOPE_PROGRAM="$<TARGET_FILE:scope>")
add_dependencies(test_hosted scope)
gtest_discover_tests(test_hosted DISCOVERY_TIMEOUT 60 TEST_PREFIX "hosted." NO_PRETTY_VALUES
  PROPERTIES TIMEOUT 120 LABELS hosted)

# Days of running in a few seconds: nothing in the virtual PC or the live room grows with the sweeps,
# so 20,000 of them fit in an address space little larger than the program's at its start.
find_program(SCOPE_PRLIMIT prlimit)
if(SCOPE_PRLIMIT)
  add_test(NAME hosted.bounded_memory
           COMMAND ${SCOPE_PRLIMIT} --as=48000000 $<TARGET_FILE:scope> --tone 440 --bench 20000
                   --fast)
  set_tests_properties(hosted.bounded_memory PROPERTIES TIMEOUT 120 LABELS hosted)
endif()

# Fuzzing of the sound file's path through the program (tests/fuzz/audio: decoding, the
# read-ahead, the instrument's trigger and recorder, the sweep's CSV and WAV) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, a build of its own with clang++ as the font's
# is (cmake/fuzz.cmake). ctest runs it for a minute as "fuzz.audio"; a finding is left in
# build/fuzz/audio-*. Longer, from the build folder (55 minutes on four cores: 10.2 million
# inputs, about 3,000 a second, oom/timeout/crash 0/0/0):
#
#   LSAN_OPTIONS=suppressions=../tests/fuzz/audio/lsan.supp fuzz/audio_fuzzer \
#       -max_total_time=3300 -fork=4 -timeout=60 -rss_limit_mb=1024 \
#       -artifact_prefix=fuzz/audio- fuzz/audio-corpus ../tests/fuzz/audio/corpus
if(SCOPE_CLANGXX AND SCOPE_FUZZER_WORKS)
  include(ExternalProject)
  ExternalProject_Add(audio_fuzzer
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz/audio
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz/audio-build
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SCOPE_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DSCOPE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
               -DSCOPE_FUZZER_OUTPUT=${CMAKE_BINARY_DIR}/fuzz
               -DSCOPE_FONT_SOURCE=${SCOPE_FONT_SOURCE}
    DEPENDS live
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/fuzz/audio_fuzzer)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/audio-corpus)
  add_test(NAME fuzz.audio
           COMMAND ${CMAKE_BINARY_DIR}/fuzz/audio_fuzzer -max_total_time=60 -timeout=60
                   -rss_limit_mb=1024 -print_final_stats=1
                   -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/audio-
                   ${CMAKE_BINARY_DIR}/fuzz/audio-corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/audio/corpus)
  set_tests_properties(fuzz.audio PROPERTIES TIMEOUT 300 LABELS fuzz ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/fuzz/audio/lsan.supp")
else()
  add_test(NAME fuzz.audio
           COMMAND sh -c "echo 'fuzz.audio skipped: no clang++ that links libFuzzer with the sanitizers'; exit 77")
  set_tests_properties(fuzz.audio PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
endif()
