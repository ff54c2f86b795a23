# The DOS build: tiny-model .COM programs from the system's sources and the DOS platform layer,
# and the DOS platform tests, which run them in DOSBox.
#
#   add_dos_program(NAME <name> ENTRY <function> SOURCES <files>... [STACK <bytes>]
#                   [MAX_FILE <bytes>] [IRQ5_ENTRY])
#
# builds ${CMAKE_BINARY_DIR}/dos/<name>.COM as part of the default build. ENTRY names an
# `extern "C" void f()`, which the start-up code calls; if it returns the program ends with
# code 0. STACK is the least stack kept free below FFFEh (default 4096); MAX_FILE fails the
# build when the .COM file grows past it. Every program gets
# the DOS platform layer; the link keeps only what the program uses. IRQ5_ENTRY links the
# assembly entry irq5Handler, which needs transferDone and dspPorts from the program; linked as
# an object, a second definition in the program's own sources fails the link.

find_program(SCOPE_DOS_CXX NAMES g++ REQUIRED)
find_program(SCOPE_DOS_LD NAMES ld REQUIRED)
find_program(SCOPE_DOS_AR NAMES ar REQUIRED)
find_program(SCOPE_DOS_OBJDUMP NAMES objdump REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Besides the flags that make real-mode code without a library:
#   -fno-pie: Debian's compiler makes position-independent code unless told not to.
#   -fno-unwind-tables: with -fno-asynchronous-unwind-tables, no .eh_frame at all.
#   -fcf-protection=none: ENDBR32 is an invalid opcode on a 386.
#   -fomit-frame-pointer: -m16 keeps the frame pointer otherwise; EBP is one more register.
#   -mpreferred-stack-boundary=2: 4-byte stack alignment; 16 only costs stack and code.
#   -ffunction-sections -fdata-sections: the link drops what a program does not use.
#   -O2 -mregparm=3: the pixel path is a call per pixel, and arguments in registers halve it.
#     A function that assembly calls with arguments says regparm(0); -march stays i386, since
#     CMOV (i686) hangs DOSBox's normal core.
#   -falign-*=1: no padding; where code falls into an aligned loop the padding runs, and on
#     DOSBox every instruction costs a cycle.
set(SCOPE_DOS_FLAGS
  -m16 -march=i386 -O2 -mregparm=3 -fcall-used-ebx -falign-functions=1 -falign-jumps=1
  -falign-loops=1 -falign-labels=1 -std=c++20
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -fcf-protection=none
  -fomit-frame-pointer -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
  -nostdlib -DSCOPE_DOS -Wall -Wextra -Werror
  -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR})

set(SCOPE_DOS_DIR ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(SCOPE_DOS_LINKER_SCRIPT ${SCOPE_DOS_DIR}/com.ld)
set(SCOPE_DOS_OUT ${CMAKE_BINARY_DIR}/dos)

# Compiles one source (C++ or .S) for DOS into an object below dos/obj/<group>/.
function(scope_dos_object source group extra_flags out_var)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  if(relative MATCHES "^\\.\\.")
    get_filename_component(relative ${source} NAME)
  endif()
  set(object ${SCOPE_DOS_OUT}/obj/${group}/${relative}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${SCOPE_DOS_CXX} ${SCOPE_DOS_FLAGS} ${extra_flags} -MD -MF ${object}.d
            -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS: compiling ${relative}"
    VERBATIM)
  set(${out_var} ${object} PARENT_SCOPE)
endfunction()

# The platform layer as an archive: the link takes a member only when the program needs one of
# its symbols. The start-up code and the IRQ 5 entry are linked as objects of their own.
file(GLOB scope_dos_platform_sources CONFIGURE_DEPENDS
  ${SCOPE_DOS_DIR}/*.cpp ${SCOPE_DOS_DIR}/*.S)
list(FILTER scope_dos_platform_sources EXCLUDE REGEX "/(start|irq5)\\.S$")
scope_dos_object(${SCOPE_DOS_DIR}/irq5.S platform "" SCOPE_DOS_IRQ5_OBJECT)
set(scope_dos_platform_objects)
foreach(source ${scope_dos_platform_sources})
  scope_dos_object(${source} platform "" object)
  list(APPEND scope_dos_platform_objects ${object})
endforeach()
set(SCOPE_DOS_PLATFORM_ARCHIVE ${SCOPE_DOS_OUT}/libdosplatform.a)
add_custom_command(
  OUTPUT ${SCOPE_DOS_PLATFORM_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${SCOPE_DOS_PLATFORM_ARCHIVE}
  COMMAND ${SCOPE_DOS_AR} rcs ${SCOPE_DOS_PLATFORM_ARCHIVE} ${scope_dos_platform_objects}
  DEPENDS ${scope_dos_platform_objects}
  COMMENT "DOS: platform layer"
  VERBATIM)
# Programs depend on this target, so that the shared files are made once, before any link.
add_custom_target(dos_platform DEPENDS ${SCOPE_DOS_PLATFORM_ARCHIVE} ${SCOPE_DOS_IRQ5_OBJECT})

function(add_dos_program)
  cmake_parse_arguments(ARG "IRQ5_ENTRY" "NAME;ENTRY;STACK;MAX_FILE" "SOURCES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_ENTRY OR NOT ARG_SOURCES)
    message(FATAL_ERROR "add_dos_program needs NAME, ENTRY and SOURCES")
  endif()
  if(NOT ARG_STACK)
    set(ARG_STACK 4096)
  endif()
  scope_dos_object(${SCOPE_DOS_DIR}/start.S ${ARG_NAME} "-DPROGRAM_ENTRY=${ARG_ENTRY}" start)
  set(objects)
  foreach(source ${ARG_SOURCES})
    scope_dos_object(${source} ${ARG_NAME} "" object)
    list(APPEND objects ${object})
  endforeach()
  if(ARG_IRQ5_ENTRY)
    list(APPEND objects ${SCOPE_DOS_IRQ5_OBJECT})
  endif()

  if(NOT ARG_MAX_FILE)
    set(ARG_MAX_FILE 0)
  endif()

  # The linker's flat image holds every zero of the data; dos-com.py checks its code for
  # instructions that a 386 lacks and writes the .COM without the longest zero runs.
  set(com ${SCOPE_DOS_OUT}/${ARG_NAME}.COM)
  set(map ${SCOPE_DOS_OUT}/${ARG_NAME}.map)
  set(image ${SCOPE_DOS_OUT}/obj/${ARG_NAME}/${ARG_NAME}.image)
  add_custom_command(
    OUTPUT ${com} ${map}
    COMMAND ${SCOPE_DOS_LD} -m elf_i386 -T ${SCOPE_DOS_LINKER_SCRIPT} --gc-sections
            --orphan-handling=error --defsym=__stack_reserve_request=${ARG_STACK}
            -Map=${map} -o ${image} ${start} ${objects} ${SCOPE_DOS_PLATFORM_ARCHIVE}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/dos-com.py --image ${image}
            --map ${map} --output ${com} --objdump ${SCOPE_DOS_OBJDUMP}
            --max-size ${ARG_MAX_FILE}
    DEPENDS ${start} ${objects} ${SCOPE_DOS_PLATFORM_ARCHIVE} ${SCOPE_DOS_LINKER_SCRIPT}
            ${PROJECT_SOURCE_DIR}/cmake/dos-com.py
    COMMENT "DOS: linking ${ARG_NAME}.COM"
    VERBATIM)
  add_custom_target(dos_${ARG_NAME} ALL DEPENDS ${com})
  add_dependencies(dos_${ARG_NAME} dos_platform)
  set_target_properties(dos_${ARG_NAME} PROPERTIES DOS_PROGRAM ${com})
  # Runs on every build, so the report is there even when nothing had to be linked.
  add_custom_target(dos_${ARG_NAME}_size ALL
    COMMAND ${CMAKE_COMMAND} -DNAME=${ARG_NAME} -DMAP=${map} -DCOM=${com}
            -P ${PROJECT_SOURCE_DIR}/cmake/dos-size.cmake
    VERBATIM)
  add_dependencies(dos_${ARG_NAME}_size dos_${ARG_NAME})
endfunction()

# The oscilloscope. 8 KiB on disk, a limit that a careless change meets at once.
add_dos_program(NAME SCOPE ENTRY scopeMain MAX_FILE 8192 IRQ5_ENTRY SOURCES ${SCOPE_SYSTEM_SOURCES})

include(${CMAKE_CURRENT_LIST_DIR}/dos-tests.cmake)
