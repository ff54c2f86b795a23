# Prints the size report of one DOS program from its link map.
# cmake -DNAME=<program> -DMAP=<map file> -DCOM=<.COM file> -P dos-size.cmake
file(READ "${MAP}" map)
foreach(symbol code_size data_size bss_size stack_reserve free_below_fffe)
  if(NOT map MATCHES "0x([0-9a-fA-F]+) +__${symbol} = ")
    message(FATAL_ERROR "${MAP}: no __${symbol} in the link map")
  endif()
  math(EXPR ${symbol} "0x${CMAKE_MATCH_1}")
endforeach()
file(SIZE "${COM}" file_size)
message("${NAME}.COM: file ${file_size}; in memory code ${code_size}, data ${data_size}, "
        "bss ${bss_size}, stack reserve ${stack_reserve}, free below FFFEh ${free_below_fffe} "
        "(bytes)")
