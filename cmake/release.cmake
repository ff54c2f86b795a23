# The releases (tools/release, the target `release`), written into build/release/:
#
#   SCOPE100.ZIP              SCOPE.COM, DIGIT.FNT, SCOPE.TXT, LICENSE.TXT and FILE_ID.DIZ side
#                             by side, for a DOS machine (the digits are the version's)
#   SCOPE.ZIP                 the same as a FreeDOS package: APPINFO\SCOPE.LSM, the program in
#                             APPS\SCOPE, the guide and the licence in DOC\SCOPE
#   scope_VERSION_ARCH.deb    the hosted edition, as `cmake --install` installs it
#   scope-VERSION-web.tar.gz  the browser edition's site, for any static web server
#
# and their tests (ctest -L release). Every one carries LICENSE; CHANGELOG.md's newest entry must
# be this version's, and its date is the release's.
set(SCOPE_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(SCOPE_ARCHIVE ${PROJECT_SOURCE_DIR}/release/archive.py)
set(SCOPE_RELEASE_CHECK ${PROJECT_SOURCE_DIR}/tests/release/check.py)
set(SCOPE_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(SCOPE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(release)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SCOPE_CHANGELOG})
execute_process(COMMAND ${Python3_EXECUTABLE} ${SCOPE_ARCHIVE} man-date
                        --version ${PROJECT_VERSION} --changelog ${SCOPE_CHANGELOG}
                OUTPUT_VARIABLE SCOPE_RELEASE_DATE ERROR_VARIABLE error
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${error}")
endif()

if(TARGET scope_dos_package)
  set(scope_dos_version ${PROJECT_VERSION_MAJOR}${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH})
  string(LENGTH "${scope_dos_version}" digits)
  if(digits GREATER 3)
    message(FATAL_ERROR "the version ${PROJECT_VERSION} leaves no 8.3 name SCOPEnnn.ZIP")
  endif()
  set(scope_dos_zip ${SCOPE_RELEASE_DIR}/SCOPE${scope_dos_version}.ZIP)
  set(scope_freedos_zip ${SCOPE_RELEASE_DIR}/SCOPE.ZIP)
  set(scope_dos_zip_args
    --version ${PROJECT_VERSION} --readme ${PROJECT_SOURCE_DIR}/README.md
    --changelog ${SCOPE_CHANGELOG} --license ${SCOPE_LICENSE}
    --diz ${PROJECT_SOURCE_DIR}/release/file_id.diz
    --com ${SCOPE_PACKAGE_DIR}/SCOPE.COM --font ${SCOPE_PACKAGE_DIR}/DIGIT.FNT)
  add_custom_target(release_dos
    COMMAND Python3::Interpreter ${SCOPE_ARCHIVE} dos ${scope_dos_zip_args} --output ${scope_dos_zip}
    COMMAND Python3::Interpreter ${SCOPE_ARCHIVE} freedos ${scope_dos_zip_args}
            --output ${scope_freedos_zip}
    COMMENT "Writing release/SCOPE${scope_dos_version}.ZIP and release/SCOPE.ZIP"
    VERBATIM)
  add_dependencies(release_dos scope_dos_package)
  add_dependencies(release release_dos)
  add_test(NAME release.dos_zip
           COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} dos ${SCOPE_ARCHIVE}
                   --zip-name SCOPE${scope_dos_version}.ZIP ${scope_dos_zip_args})
  add_test(NAME release.dos_dosbox
           COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} dos-run
                   ${PROJECT_SOURCE_DIR}/tools/dosbox-run ${SCOPE_ARCHIVE} ${scope_dos_zip_args})
  set_tests_properties(release.dos_dosbox PROPERTIES TIMEOUT 300)
endif()

# The hosted edition installs as a Debian package would have it.
if(TARGET scope)
  include(GNUInstallDirs)
  configure_file(${PROJECT_SOURCE_DIR}/release/scope.1.in ${CMAKE_BINARY_DIR}/release-files/scope.1
                 @ONLY)
  install(TARGETS scope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/release-files/scope.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/release/scope.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE scope_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT scope_deb_arch)
    set(scope_deb_arch amd64)
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME scope)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live oscilloscope of an audio input, on a virtual PC")
  set(CPACK_PACKAGE_DESCRIPTION "The sources of SCOPE.COM, a Sound Blaster oscilloscope for DOS, \
on a virtual PC in real time:\na capture device, a sound file or a tone drawn as a trace of \
800 samples in a window.")
  set(CPACK_PACKAGE_CONTACT "the SCOPE developers")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${scope_deb_arch})
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME scope_${PROJECT_VERSION}_${scope_deb_arch}.deb)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
  set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  include(CPack)

  add_custom_target(release_deb
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_OUTPUT_CONFIG_FILE} -B ${CMAKE_BINARY_DIR}/cpack
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/cpack/${CPACK_DEBIAN_FILE_NAME}
            ${SCOPE_RELEASE_DIR}/${CPACK_DEBIAN_FILE_NAME}
    COMMENT "Writing release/${CPACK_DEBIAN_FILE_NAME}"
    VERBATIM)
  add_dependencies(release_deb scope)
  add_dependencies(release release_deb)
  add_test(NAME release.deb
           COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} deb ${CMAKE_CPACK_COMMAND}
                   ${CPACK_OUTPUT_CONFIG_FILE} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
                   ${CPACK_DEBIAN_FILE_NAME})
  set_tests_properties(release.deb PROPERTIES TIMEOUT 120)
endif()

if(TARGET web_site)
  set(scope_web_tar ${SCOPE_RELEASE_DIR}/scope-${PROJECT_VERSION}-web.tar.gz)
  set(scope_web_tar_args --version ${PROJECT_VERSION} --readme ${PROJECT_SOURCE_DIR}/README.md
                         --license ${SCOPE_LICENSE} --site ${SCOPE_WEB_SITE})
  add_custom_target(release_web
    COMMAND Python3::Interpreter ${SCOPE_ARCHIVE} web ${scope_web_tar_args} --output ${scope_web_tar}
    COMMENT "Writing release/scope-${PROJECT_VERSION}-web.tar.gz"
    VERBATIM)
  add_dependencies(release_web web_site)
  add_dependencies(release release_web)
  if(SCOPE_NODE)
    add_test(NAME release.web_site
             COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} web ${SCOPE_ARCHIVE}
                     ${scope_web_tar_args} --node ${SCOPE_NODE})
    set_tests_properties(release.web_site PROPERTIES TIMEOUT 300)
  endif()
endif()
