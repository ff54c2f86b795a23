# The live room's sources for either edition's build, DIGIT.FNT written into one of them: sets
# SCOPE_LIVE_SOURCES. Needs DIGIT_FONT, the compiled font.
set(SCOPE_LIVE_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB SCOPE_LIVE_SOURCES CONFIGURE_DEPENDS ${SCOPE_LIVE_DIR}/*.cpp)
set(SCOPE_FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/live/digit_font.cpp)
add_custom_command(
  OUTPUT ${SCOPE_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DIGIT_FONT} -DOUTPUT=${SCOPE_FONT_SOURCE} -DSYMBOL=digitFont
          -P ${SCOPE_LIVE_DIR}/embed.cmake
  DEPENDS ${DIGIT_FONT} ${SCOPE_LIVE_DIR}/embed.cmake
  COMMENT "Writing DIGIT.FNT into the live editions"
  VERBATIM)
list(APPEND SCOPE_LIVE_SOURCES ${SCOPE_FONT_SOURCE})
