# The folder to copy to a DOS machine: the program and its font, and nothing else.
set(SCOPE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/scope-dos)
get_target_property(scope_com dos_SCOPE DOS_PROGRAM)
add_custom_command(
  OUTPUT ${SCOPE_PACKAGE_DIR}/SCOPE.COM ${SCOPE_PACKAGE_DIR}/DIGIT.FNT
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SCOPE_PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${scope_com} ${DIGIT_FONT} ${SCOPE_PACKAGE_DIR}
  DEPENDS ${scope_com} ${DIGIT_FONT}
  COMMENT "Putting SCOPE.COM and DIGIT.FNT into scope-dos/"
  VERBATIM)
add_custom_target(scope_dos_package ALL
  DEPENDS ${SCOPE_PACKAGE_DIR}/SCOPE.COM ${SCOPE_PACKAGE_DIR}/DIGIT.FNT)
add_dependencies(scope_dos_package dos_SCOPE digit_font)
