# quibra_library(<name> [DEPS ...] [TEST_DEPS ...])
# One static library per folder: every .cpp below the folder, except tests
# (*_test.cpp), benchmarks (*_bench.cpp) and fuzzers (*_fuzz.cpp). The tests
# of the folder form one executable, <name>_tests, run by ctest.
set(QUIBRA_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
set(QUIBRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# The standard and fmt headers that most sources include are parsed once per target instead of once per
# source (QUIBRA_PCH=OFF builds without). Test programs also take GoogleTest's.
option(QUIBRA_PCH "Precompile the headers most sources include" ON)
set(QUIBRA_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map> <utility> <variant>
    <vector> <fmt/format.h>)
set(QUIBRA_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

function(quibra_precompile target)
  if(NOT QUIBRA_PCH)
    return()
  endif()
  set(headers ${QUIBRA_PCH_HEADERS} ${ARGN})
  set(cxx_only)
  foreach(h IN LISTS headers)
    list(APPEND cxx_only "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${cxx_only})
endfunction()

# Test programs and libraries compile in batches of sources (one translation unit per batch): most of a
# source's time goes to the headers it shares with its neighbours. QUIBRA_UNITY=OFF compiles one source at a
# time, which a developer editing one file may prefer. A source whose file-local names clash with a
# neighbour's is left out of the batches in its folder's CMakeLists.txt.
option(QUIBRA_UNITY "Compile the test programs' and the libraries' sources in batches" ON)
set(QUIBRA_UNITY_BATCH 8 CACHE STRING "Sources per batch of a test program")

function(quibra_unity target)
  if(QUIBRA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIBRA_UNITY_BATCH})
  endif()
endfunction()

function(quibra_apply_flags target)
  target_compile_options(${target} PRIVATE ${QUIBRA_WARNINGS})
  if(QUIBRA_SANITIZE)
    target_compile_options(${target} PRIVATE ${QUIBRA_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${QUIBRA_SANITIZER_FLAGS})
  endif()
endfunction()

# A folder below this one with a CMakeLists.txt of its own is a library of its
# own: its files are left out of this one.
function(quibra_drop_sublibraries var)
  file(GLOB_RECURSE subs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(files ${${var}})
  foreach(sub ${subs})
    get_filename_component(subdir ${sub} DIRECTORY)
    list(FILTER files EXCLUDE REGEX "^${subdir}/")
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

function(quibra_library name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|_fuzz)\\.cpp$|/testdata/")
  quibra_drop_sublibraries(srcs)
  if(srcs)
    add_library(quibra_${name} STATIC ${srcs})
    target_link_libraries(quibra_${name} PUBLIC ${Q_DEPS})
  else()
    add_library(quibra_${name} INTERFACE)
    target_link_libraries(quibra_${name} INTERFACE ${Q_DEPS})
  endif()
  target_include_directories(quibra_${name} INTERFACE ${PROJECT_SOURCE_DIR})
  if(srcs)
    target_include_directories(quibra_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    quibra_apply_flags(quibra_${name})
    quibra_precompile(quibra_${name})
    quibra_unity(quibra_${name})
    if(QUIBRA_UNITY)
      # A type of one source's own that uses its anonymous namespace is no fault in a batch.
      target_compile_options(quibra_${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  quibra_drop_sublibraries(tests)
  if(tests)
    add_executable(${name}_tests ${tests})
    quibra_test_executable(${name}_tests)
    target_link_libraries(${name}_tests PRIVATE quibra_${name} ${Q_TEST_DEPS} GTest::gmock GTest::gtest_main)
    quibra_apply_flags(${name}_tests)
    quibra_precompile(${name}_tests ${QUIBRA_PCH_TEST_HEADERS})
    quibra_unity(${name}_tests)
    if(QUIBRA_SANITIZE)
      target_sources(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
    endif()
    quibra_add_suites(${name}_tests)
  endif()
endfunction()

# Tests run in the dev tree only: an optimised tree (make run, the
# benchmarks) builds no test unless asked by name, since the hooks the tests
# drive are compiled out under NDEBUG.
function(quibra_test_executable target)
  # The tests' paths come from one generated header, not the command line:
  # a path on the command line differs per checkout and defeats the shared
  # compiler cache for every test file and the precompiled header.
  target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# quibra_program(<target> DEPS ...): a program entry from the folder's .cpp files.
function(quibra_program target)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|_fuzz)\\.cpp$")
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${Q_DEPS})
  quibra_apply_flags(${target})
endfunction()
