# The project's source lists, in one place for every build that compiles them: the host build and
# its tests, the DOS build, the benchmarks, the browser edition and the fuzzers. Include it with
# SCOPE_ROOT set to the project's root.

# The system: the oscilloscope's subsystems, compiled unchanged for DOS and for the host.
file(GLOB SCOPE_VIDEO_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/src/video/*.cpp)
file(GLOB SCOPE_FONT_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/src/font/*.cpp)
file(GLOB SCOPE_SOUND_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/src/sound/*.cpp)
file(GLOB SCOPE_TRACE_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/src/scope/trace*.cpp)
file(GLOB SCOPE_SCOPE_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/src/scope/*.cpp)
list(REMOVE_ITEM SCOPE_SCOPE_SOURCES ${SCOPE_TRACE_SOURCES})
set(SCOPE_SYSTEM_SOURCES ${SCOPE_SCOPE_SOURCES} ${SCOPE_TRACE_SOURCES} ${SCOPE_VIDEO_SOURCES}
                         ${SCOPE_FONT_SOURCES} ${SCOPE_SOUND_SOURCES})

# The virtual PC (its PNG encoder apart: the one part that needs libpng), and the platform
# interface implemented on it.
file(GLOB SCOPE_PC_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/pc/*.cpp)
set(SCOPE_PC_PNG_SOURCES ${SCOPE_ROOT}/pc/png.cpp)
list(REMOVE_ITEM SCOPE_PC_SOURCES ${SCOPE_PC_PNG_SOURCES})
file(GLOB SCOPE_PC_PLATFORM_SOURCES CONFIGURE_DEPENDS ${SCOPE_ROOT}/pc_platform/*.cpp)
