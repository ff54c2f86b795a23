# The browser edition: web/ built with Emscripten into build/web/, a site for any static server
# (tools/web serves it), and its tests in headless Chromium and Firefox (ctest -R '^web\.').
find_program(EMCMAKE emcmake)
find_program(EMCONFIG em-config)
find_program(SCOPE_NODE NAMES node nodejs)
set(SCOPE_WEB_SITE ${CMAKE_BINARY_DIR}/web)
if(NOT EMCMAKE OR NOT EMCONFIG)
  message(STATUS "browser edition left out: it needs Emscripten (emscripten)")
else()
  # Emscripten's JavaScript optimizer loads acorn, which Debian keeps with its other Node.js
  # modules, outside the places node looks by itself.
  set(SCOPE_NODE_PATH "$ENV{NODE_PATH}")
  if(NOT SCOPE_NODE_PATH)
    find_path(SCOPE_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs
              NO_DEFAULT_PATH)
    if(SCOPE_NODE_MODULES)
      set(SCOPE_NODE_PATH ${SCOPE_NODE_MODULES})
    endif()
  endif()
  set(SCOPE_EMENV ${CMAKE_COMMAND} -E env NODE_PATH=${SCOPE_NODE_PATH})

  include(ExternalProject)
  ExternalProject_Add(web_site
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/web
    BINARY_DIR ${CMAKE_BINARY_DIR}/web-build
    CONFIGURE_COMMAND ${SCOPE_EMENV} ${EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                      -DCMAKE_BUILD_TYPE=Release -DDIGIT_FONT=${DIGIT_FONT}
                      -DSITE_DIR=${SCOPE_WEB_SITE} -DSCOPE_NODE_PATH=${SCOPE_NODE_PATH}
                      -DSCOPE_VERSION=${PROJECT_VERSION}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD OFF
    DEPENDS digit_font)
endif()

# The page's tests: tests/web/NAME.test.mjs is the test web.NAME, or, where it drives a browser,
# web.NAME.chromium and web.NAME.firefox, the same cases in each. Those need the site, the npm
# packages that tools/setup installs into tests/web/node_modules, chromium and firefox-esr; those
# of the page's scripts alone need only Node.js.
file(GLOB scope_web_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/web/*.test.mjs)
if(SCOPE_NODE)
  foreach(file ${scope_web_tests})
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" name ${name})
    file(READ ${file} source)
    string(FIND "${source}" "launchBrowser(" drives)
    if(drives EQUAL -1)
      add_test(NAME web.${name} COMMAND ${SCOPE_NODE} --test ${file})
      set_tests_properties(web.${name} PROPERTIES
        ENVIRONMENT "SCOPE_WEB_SITE=${SCOPE_WEB_SITE}" TIMEOUT 300 LABELS web)
    elseif(TARGET web_site)
      foreach(browser chromium firefox)
        add_test(NAME web.${name}.${browser} COMMAND ${SCOPE_NODE} --test ${file})
        set_tests_properties(web.${name}.${browser} PROPERTIES
          ENVIRONMENT "SCOPE_WEB_SITE=${SCOPE_WEB_SITE};SCOPE_BROWSER=${browser}" TIMEOUT 300
          LABELS web)
      endforeach()
    endif()
  endforeach()
endif()

# tools/bench latency's run of the page (Chromium under an Xvfb and a PulseAudio server of its
# own), on a few bursts: that it still measures the page, not how fast.
if(TARGET web_site)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME web.latency_bench
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/web/latency_bench.py
                   ${SCOPE_WEB_SITE})
  set_tests_properties(web.latency_bench PROPERTIES TIMEOUT 300 LABELS web)
endif()
