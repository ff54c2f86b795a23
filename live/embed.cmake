# Writes the bytes of INPUT as the C++ array SYMBOL (with SYMBOL``Size``) in namespace live.
# Run as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
  "// ${name}, written into the program by the build.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace live {\n\n"
  "extern const uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\n"
  "extern const size_t ${SYMBOL}Size = sizeof ${SYMBOL};\n\n"
  "} // namespace live\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
