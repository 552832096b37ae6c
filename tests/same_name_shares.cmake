# Run by ctest after a folder's discovered tests (corvane_add_gtests SAME_NAMES): gives each
# name of the test lists in CORVANE_TEST_LISTS one share of the processors, once, so that the
# tests of that name in every display build's program have one share each.
set(names)
foreach(list IN LISTS CORVANE_TEST_LISTS)
  if(EXISTS "${list}")
    file(STRINGS "${list}" lines REGEX "^add_test\\(\\[=\\[")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^add_test\\(\\[=\\[([^]]*)\\]=\\].*" "\\1" name "${line}")
      list(APPEND names "${name}")
    endforeach()
  endif()
endforeach()
if(names)
  list(REMOVE_DUPLICATES names)
  set_tests_properties(${names} PROPERTIES RESOURCE_GROUPS cpus:1)
endif()
