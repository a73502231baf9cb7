# Registers one ctest test per GoogleTest test suite of a test program.
#
# Run by ctest itself (a TEST_INCLUDE_FILES script, see tolvenar_suite_tests
# in the CMakeLists), so the suites are read from the program as it is built
# now: `EXE --gtest_list_tests` lists them, and each becomes the test named
# PREFIX + SUITE running `EXE --gtest_filter=SUITE.*`.
#
# Why suites and not single tests: each test process of the sanitizer build
# pays about 0.8 s of processor time just to load its 140 shared libraries,
# which over some 650 tests was a third of a test run. A suite's tests share
# one process and share nothing else: each works in temporary folders of its
# own and the fixtures reset the program's state between tests.
#
# Variables: EXE, PREFIX, WORKDIR, TIMEOUT, LABEL.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listagem RESULT_VARIABLE estado TIMEOUT 120)
if(NOT estado EQUAL 0)
  # A program that cannot list its tests is one failing test, not none.
  add_test("${PREFIX}listagem" "${EXE}" --gtest_list_tests)
  set_tests_properties("${PREFIX}listagem" PROPERTIES LABELS "${LABEL}")
  return()
endif()
string(REPLACE "\n" ";" linhas "${listagem}")
foreach(linha IN LISTS linhas)
  # A suite line starts in the first column and ends its name with a dot
  # (a typed or parameterised suite adds "  # TypeParam = ...").
  if(linha MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${PREFIX}${suite}" "${EXE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${PREFIX}${suite}" PROPERTIES
      WORKING_DIRECTORY "${WORKDIR}" TIMEOUT "${TIMEOUT}" LABELS "${LABEL}")
  endif()
endforeach()
