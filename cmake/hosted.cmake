# The hosted edition: `scope`, the oscilloscope on the virtual PC in real time, shown in an SDL2
# window and fed by audio capture, a WAV file or a tone; and its tests (ctest -R hosted).
find_package(SDL2 CONFIG QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
endif()
if(NOT TARGET SDL2::SDL2 OR NOT TARGET PkgConfig::SNDFILE OR NOT DEFINED DIGIT_FONT)
  message(STATUS "hosted edition left out: it needs SDL2 (libsdl2-dev), libsndfile "
                 "(libsndfile1-dev) and the font build")
  return()
endif()

set(SCOPE_HOSTED_DIR ${PROJECT_SOURCE_DIR}/hosted)

# Audio files as the virtual DSP's input, on libsndfile; the virtual PC itself stays without it.
add_library(scope_audio STATIC ${SCOPE_HOSTED_DIR}/audio/byte_stream.cpp
                               ${SCOPE_HOSTED_DIR}/audio/audio_file.cpp)
target_include_directories(scope_audio PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(scope_audio PUBLIC pc PRIVATE PkgConfig::SNDFILE)

# What the program and its tests share: options, keys, inputs.
add_library(hosted_core STATIC
  ${SCOPE_HOSTED_DIR}/options.cpp ${SCOPE_HOSTED_DIR}/keys.cpp ${SCOPE_HOSTED_DIR}/inputs.cpp)
target_include_directories(hosted_core PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hosted_core PUBLIC pc scope_audio SDL2::SDL2)

# DIGIT.FNT goes inside the program.
set(SCOPE_FONT_SOURCE ${CMAKE_BINARY_DIR}/hosted/digit_font.cpp)
add_custom_command(
  OUTPUT ${SCOPE_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DIGIT_FONT} -DOUTPUT=${SCOPE_FONT_SOURCE} -DSYMBOL=digitFont
          -P ${SCOPE_HOSTED_DIR}/embed.cmake
  DEPENDS ${DIGIT_FONT} ${SCOPE_HOSTED_DIR}/embed.cmake
  COMMENT "Writing DIGIT.FNT into the hosted edition"
  VERBATIM)

add_executable(scope ${SCOPE_HOSTED_DIR}/main.cpp ${SCOPE_HOSTED_DIR}/window.cpp
                     ${SCOPE_FONT_SOURCE})
target_link_libraries(scope PRIVATE hosted_core sys_scope)
set_target_properties(scope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(scope digit_font)

file(GLOB scope_hosted_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/hosted/*.cpp)
if(scope_hosted_tests)
  add_executable(test_hosted ${scope_hosted_tests})
  target_link_libraries(test_hosted PRIVATE hosted_core PkgConfig::SNDFILE GTest::gtest
                                            GTest::gtest_main)
  target_include_directories(test_hosted PRIVATE ${PROJECT_SOURCE_DIR}/tests/hosted)
  target_compile_definitions(test_hosted PRIVATE
    SCOPE_BINARY_DIR="${PROJECT_BINARY_DIR}" SCOPE_PROGRAM="$<TARGET_FILE:scope>")
  add_dependencies(test_hosted scope)
  gtest_discover_tests(test_hosted DISCOVERY_TIMEOUT 60 TEST_PREFIX "hosted."
    PROPERTIES TIMEOUT 120)
endif()
