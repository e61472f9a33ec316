# quibra_add_suites(<target> [TIMEOUT <s>] [LABELS ...])
# Registers a GoogleTest program with ctest as one test per group of at most QUIBRA_SUITE_GROUP cases: a
# large suite split into "<Suite>.*#<n>", a small one alone as "<Suite>.*", or neighbouring small suites
# together, named by their filter ("<A>.*:<B>.*"). A sanitized test program spends most of a short case
# starting and ending: registering its globals and the leak scan of its data at exit, about 0.8 s for the
# interface tests. One process per case made that most of the unit run; a group runs its cases one after
# the other in one process, as GoogleTest does by default.
# The cases are listed when ctest starts, again only after the program was rebuilt. Each test is labelled
# with the program's name.
set(QUIBRA_SUITE_GROUP 12 CACHE STRING "Most cases run by one test process")
set(QUIBRA_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuibraSuitesList.cmake)

function(quibra_add_suites target)
  cmake_parse_arguments(Q "" "TIMEOUT" "LABELS" ${ARGN})
  # The program's name is a label too: `ctest -L '^ui_tests$'` runs one library's tests after an edit.
  list(APPEND Q_LABELS ${target})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(include_file "${base}_suites_include.cmake")
  set(list_file "${base}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QUIBRA_SUITES_EXE [==[$<TARGET_FILE:${target}>]==])
set(QUIBRA_SUITES_OUT [==[${list_file}]==])
set(QUIBRA_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QUIBRA_SUITES_GROUP [==[${QUIBRA_SUITE_GROUP}]==])
set(QUIBRA_SUITES_TIMEOUT [==[${Q_TIMEOUT}]==])
set(QUIBRA_SUITES_LABELS [==[${Q_LABELS}]==])
set(QUIBRA_SUITES_SETTINGS [==[${include_file}]==])
include([==[${QUIBRA_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
