# The releases (tools/release, the target `release`), written into build/release/:
#
#   SCOPE100.ZIP              SCOPE.COM, DIGIT.FNT, SCOPE.TXT, LICENSE.TXT and FILE_ID.DIZ side
#                             by side, for a DOS machine (the digits are the version's)
#   SCOPE.ZIP                 the same as a FreeDOS package: APPINFO\SCOPE.LSM, the program in
#                             PROGS\SCOPE, the guide and the licence in DOC\SCOPE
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
add_test(NAME release.tools
         COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} tools ${PROJECT_SOURCE_DIR}/tools/release
                 ${SCOPE_ARCHIVE})
set_tests_properties(release.tools PROPERTIES LABELS release)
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
    --version ${PROJECT_VERSION} --guide ${PROJECT_SOURCE_DIR}/docs/dos.md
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
  set_tests_properties(release.dos_zip PROPERTIES LABELS release)
  add_test(NAME release.dos_dosbox
           COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} dos-run
                   ${PROJECT_SOURCE_DIR}/tools/dosbox-run ${SCOPE_ARCHIVE} ${scope_dos_zip_args})
  set_tests_properties(release.dos_dosbox PROPERTIES TIMEOUT 300 LABELS release)
endif()

# The hosted edition installs as its Debian package has it: the program stripped as Debian
# strips it, the man page and the changelog compressed with gzip -9n, the licence, the desktop
# entries, the icon and the AppStream metainfo. The icon's PNG sizes are drawn from its SVG.
find_program(SCOPE_RSVG_CONVERT rsvg-convert)
find_program(SCOPE_GZIP gzip)
if(TARGET scope AND NOT (SCOPE_RSVG_CONVERT AND SCOPE_GZIP))
  message(STATUS "the hosted edition's install and .deb left out: they need rsvg-convert "
                 "(librsvg2-bin) and gzip")
elseif(TARGET scope)
  include(GNUInstallDirs)
  # Policy's form, "NAME <ADDRESS>": the packager's. DEBFULLNAME and DEBEMAIL give the default,
  # as they do for dch; without them a placeholder that no mail reaches.
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(scope_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(scope_maintainer "SCOPE packager <packager@scope.invalid>")
  endif()
  set(SCOPE_DEB_MAINTAINER "${scope_maintainer}" CACHE STRING
      "The Debian package's Maintainer and changelog signer, as \"NAME <ADDRESS>\"")
  if(NOT SCOPE_DEB_MAINTAINER MATCHES "^[^<>,]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "SCOPE_DEB_MAINTAINER \"${SCOPE_DEB_MAINTAINER}\" is not "
                        "\"NAME <ADDRESS>\"")
  endif()

  set(files ${CMAKE_BINARY_DIR}/release-files)
  # The changelog's signer is made again when a packager changes it.
  file(CONFIGURE OUTPUT ${files}/maintainer CONTENT "${SCOPE_DEB_MAINTAINER}\n")
  set(scope_appstream_id io.github.scopeauthors.scope)
  configure_file(${PROJECT_SOURCE_DIR}/release/scope.1.in ${files}/scope.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/release/scope.metainfo.xml.in
                 ${files}/${scope_appstream_id}.metainfo.xml @ONLY)
  add_custom_command(OUTPUT ${files}/scope
    COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
            -o ${files}/scope $<TARGET_FILE:scope>
    DEPENDS scope VERBATIM)
  add_custom_command(OUTPUT ${files}/man/scope.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${files}/scope.1 ${files}/man/scope.1
    COMMAND ${SCOPE_GZIP} -9nf ${files}/man/scope.1
    DEPENDS ${files}/scope.1 VERBATIM)
  add_custom_command(OUTPUT ${files}/doc/changelog.gz ${files}/doc/copyright
    COMMAND Python3::Interpreter ${SCOPE_ARCHIVE} debian-doc --version ${PROJECT_VERSION}
            --changelog ${SCOPE_CHANGELOG} --license ${SCOPE_LICENSE}
            --maintainer ${SCOPE_DEB_MAINTAINER} --output ${files}/doc
    COMMAND ${SCOPE_GZIP} -9nf ${files}/doc/changelog
    DEPENDS ${SCOPE_CHANGELOG} ${SCOPE_LICENSE} ${SCOPE_ARCHIVE} ${files}/maintainer VERBATIM)
  set(scope_icons)
  foreach(size 16 24 32 48 64 128 256)
    set(icon ${files}/icons/${size}x${size}/scope.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${files}/icons/${size}x${size}
      COMMAND ${SCOPE_RSVG_CONVERT} -w ${size} -h ${size} -o ${icon}
              ${PROJECT_SOURCE_DIR}/release/scope.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/release/scope.svg VERBATIM)
    list(APPEND scope_icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(scope_install_files ALL DEPENDS ${files}/scope ${files}/man/scope.1.gz
                    ${files}/doc/changelog.gz ${files}/doc/copyright ${scope_icons})

  install(PROGRAMS ${files}/scope DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${files}/man/scope.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${files}/doc/copyright ${files}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scope)
  install(FILES ${PROJECT_SOURCE_DIR}/release/scope.desktop
                ${PROJECT_SOURCE_DIR}/release/scope-file.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/release/scope.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${files}/${scope_appstream_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE scope_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT scope_deb_arch)
    set(scope_deb_arch amd64)
  endif()
  set(scope_deb_name scope_${PROJECT_VERSION}_${scope_deb_arch}.deb)
  set(scope_deb_args --build ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
                     --version ${PROJECT_VERSION} --arch ${scope_deb_arch})
  add_custom_target(release_deb
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/release/debian.py ${scope_deb_args}
            --maintainer ${SCOPE_DEB_MAINTAINER} --output ${SCOPE_RELEASE_DIR}/${scope_deb_name}
    COMMENT "Writing release/${scope_deb_name}"
    VERBATIM)
  add_dependencies(release_deb scope_install_files)
  add_dependencies(release release_deb)
  add_test(NAME release.deb
           COMMAND Python3::Interpreter ${SCOPE_RELEASE_CHECK} deb
                   ${PROJECT_SOURCE_DIR}/release/debian.py ${scope_deb_args}
                   --name ${scope_deb_name} --metainfo ${scope_appstream_id}.metainfo.xml)
  set_tests_properties(release.deb PROPERTIES TIMEOUT 300 LABELS release)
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
    set_tests_properties(release.web_site PROPERTIES TIMEOUT 300 LABELS release)
  endif()
endif()
