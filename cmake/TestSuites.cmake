# Included by CTest (through the test folder's TEST_INCLUDE_FILES) with SUITES_CMAKE, SUITES_EXE,
# SUITES_PREFIX, SUITES_LIST, SUITES_DIR, SUITES_TIMEOUT and SUITES_ENV set. Adds one test
# per GoogleTest suite of the executable, so each process start is paid once a suite,
# not once a test. The suite list is read again only when the executable changed.

if(NOT EXISTS "${SUITES_EXE}")
  add_test("${SUITES_PREFIX}.NOT_BUILT" "${SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${SUITES_LIST}" OR "${SUITES_EXE}" IS_NEWER_THAN "${SUITES_LIST}")
  execute_process(
    COMMAND "${SUITES_CMAKE}" -E env ${SUITES_ENV} "${SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${SUITES_DIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status
    TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(WARNING "${SUITES_EXE} --gtest_list_tests failed (${status}):\n${listing}")
    add_test("${SUITES_PREFIX}.LIST_FAILED" "${SUITES_EXE}" --gtest_list_tests)
    return()
  endif()
  # Suite lines start in the first column and end with "." (a typed or parameterised
  # suite carries a "# ..." comment after it); test lines are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
    if(line MATCHES "^([^ \t]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  string(REPLACE ";" "\n" text "${suites}")
  file(WRITE "${SUITES_LIST}" "${text}\n")
endif()

file(STRINGS "${SUITES_LIST}" suites)
foreach(suite IN LISTS suites)
  set(test "${SUITES_PREFIX}.${suite}")
  add_test("${test}" "${SUITES_EXE}" "--gtest_filter=${suite}.*")
  set_tests_properties("${test}" PROPERTIES
    WORKING_DIRECTORY "${SUITES_DIR}"
    TIMEOUT "${SUITES_TIMEOUT}"
    LABELS "${SUITES_PREFIX}"
    ENVIRONMENT "${SUITES_ENV}")
endforeach()
