# The labels of one test from its name (see labels.cmake); read by cmake and by ctest, whose
# scripts run without policies (so no IN_LIST).
function(scope_test_labels out name unit_groups)
  string(REGEX MATCH "^[^._]+" group "${name}")
  set(labels ${group})
  list(FIND unit_groups "${group}" unit)
  if(NOT unit EQUAL -1)
    list(APPEND labels unit)
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()
