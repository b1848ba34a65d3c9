# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, set up by
# CMakeLists.txt): names each test that skipped for a missing tool and the
# tool's package, from the tests' own "skipped: ... is not installed" lines in
# ctest's log. Prints nothing when no test skipped so.
# While ctest runs, the log of this run is still LastTest.log.tmp.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" lines REGEX "^[0-9]+/[0-9]+ Test: |^skipped: .* is not installed \\(")
set(test "")
set(skips "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
  else()
    list(APPEND skips "  ${test}: ${line}")
  endif()
endforeach()
if(skips)
  list(SORT skips)
  list(JOIN skips "\n" report)
  message("Tests skipped for a missing tool (tests/setup-debian.sh installs them all):\n${report}\n")
endif()
