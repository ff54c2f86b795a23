# The font compiler and DIGIT.FNT, compiled from its glyph source in every default build.
add_executable(fontc ${PROJECT_SOURCE_DIR}/tools/fontc/fontc.cpp
                     ${PROJECT_SOURCE_DIR}/tools/fontc/compiler.cpp)
target_link_libraries(fontc PRIVATE output)

set(DIGIT_FONT_SOURCE ${PROJECT_SOURCE_DIR}/fonts/digit.txt)
set(DIGIT_FONT ${CMAKE_BINARY_DIR}/dos/DIGIT.FNT)
add_custom_command(
  OUTPUT ${DIGIT_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
  COMMAND fontc ${DIGIT_FONT_SOURCE} ${DIGIT_FONT}
  DEPENDS fontc ${DIGIT_FONT_SOURCE}
  COMMENT "Compiling the glyph source into DIGIT.FNT"
  VERBATIM)
add_custom_target(digit_font ALL DEPENDS ${DIGIT_FONT})

# The scope's readout tests print with the compiled font.
add_dependencies(test_scope digit_font)

# The font tests run the compiler and load the compiled font.
add_dependencies(test_font digit_font)
target_compile_definitions(test_font PRIVATE
  FONTC_PATH="$<TARGET_FILE:fontc>" DIGIT_FONT_PATH="${DIGIT_FONT}")
