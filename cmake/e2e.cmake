# End-to-end tests: SCOPE.COM in DOSBox, QEMU and Bochs with key scripts and screenshots, each
# screen compared pixel by pixel with the virtual PC running the same script. One ctest test per
# case and platform, named e2e_<case> on DOSBox and e2e_<platform>_<case> on the others; skipped
# when the platform's emulator (or Xvfb, xdotool) is missing.

set(scope_e2e_dir ${PROJECT_SOURCE_DIR}/tests/e2e)

# Run before and after SCOPE in one DOSBox session: what it prints must not change.
add_dos_program(NAME PROBE ENTRY probeMain SOURCES ${scope_e2e_dir}/probe.cpp)
# Runs SCOPE.COM with a signal's samples in place of DOSBox's constant answer, and logs its keys.
add_dos_program(NAME FEED ENTRY feedMain
  SOURCES ${scope_e2e_dir}/feed.cpp ${scope_e2e_dir}/feed_hook.S)

# The loader of the boot disk that runs SCOPE.COM on QEMU and Bochs, which have no DOS; e2e.py
# builds the disk from it and the shipped files. A test fixture, in no release.
set(scope_boot_dir ${CMAKE_BINARY_DIR}/e2e-boot)
file(MAKE_DIRECTORY ${scope_boot_dir})
add_custom_command(
  OUTPUT ${scope_boot_dir}/boot.bin
  COMMAND ${SCOPE_DOS_CXX} -m16 -march=i386 -ffreestanding -nostdlib -I${PROJECT_SOURCE_DIR}
          -MD -MF ${scope_boot_dir}/boot.o.d -c ${scope_e2e_dir}/boot.S -o ${scope_boot_dir}/boot.o
  COMMAND ${SCOPE_DOS_LD} -m elf_i386 -T ${scope_e2e_dir}/boot.ld -o ${scope_boot_dir}/boot.bin
          ${scope_boot_dir}/boot.o
  DEPENDS ${scope_e2e_dir}/boot.S ${scope_e2e_dir}/boot.ld
  DEPFILE ${scope_boot_dir}/boot.o.d
  COMMENT "DOS: the e2e boot disk's loader"
  VERBATIM)
add_custom_target(e2e_boot ALL DEPENDS ${scope_boot_dir}/boot.bin)

# The same scripts on the virtual PC, and the comparison of two screenshots.
add_executable(e2e_vpc ${scope_e2e_dir}/scope_vpc.cpp)
target_link_libraries(e2e_vpc PRIVATE sys_scope test_png)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scope_e2e_dir}/e2e.py
  ${scope_e2e_dir}/boot_disk.py)
function(scope_e2e_cases platform out_var)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${scope_e2e_dir}/e2e.py --list --platform ${platform}
    OUTPUT_VARIABLE cases
    RESULT_VARIABLE listed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "tests/e2e/e2e.py --list --platform ${platform} failed")
  endif()
  string(REPLACE "\n" ";" cases "${cases}")
  set(${out_var} ${cases} PARENT_SCOPE)
endfunction()
scope_e2e_cases(dosbox scope_e2e_cases)

foreach(case ${scope_e2e_cases})
  string(REPLACE "-" "_" test_name ${case})
  add_test(NAME e2e_${test_name}
    COMMAND Python3::Interpreter ${scope_e2e_dir}/e2e.py ${case}
            --runner ${PROJECT_SOURCE_DIR}/tools/dosbox-run
            --programs ${CMAKE_BINARY_DIR}/dos
            --vpc $<TARGET_FILE:e2e_vpc>
            --out ${CMAKE_BINARY_DIR}/e2e-out/${case})
  set_tests_properties(e2e_${test_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e)
endforeach()

foreach(platform qemu-std qemu-cirrus bochs-vbe bochs-cirrus)
  scope_e2e_cases(${platform} cases)
  string(REPLACE "-" "_" platform_name ${platform})
  foreach(case ${cases})
    string(REPLACE "-" "_" test_name ${case})
    add_test(NAME e2e_${platform_name}_${test_name}
      COMMAND Python3::Interpreter ${scope_e2e_dir}/e2e.py ${case} --platform ${platform}
              --boot ${scope_boot_dir}/boot.bin
              --programs ${CMAKE_BINARY_DIR}/dos
              --vpc $<TARGET_FILE:e2e_vpc>
              --out ${CMAKE_BINARY_DIR}/e2e-out/${platform}/${case})
    set_tests_properties(e2e_${platform_name}_${test_name} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS e2e)
  endforeach()
endforeach()
