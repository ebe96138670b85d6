# Helpers shared by every folder's CMakeLists.txt.

# brenmoor_library(<target> <folder> [DEPS <targets>...])
# Builds every .c/.cpp file below <folder> (re-globbed when files appear) into a static
# library; a folder that has no sources yet becomes an interface library.
function(brenmoor_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${folder}/*.cpp" "${folder}/*.c")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    if(ARG_DEPS)
      target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# brenmoor_unity_tests(<target>...)
# Compiles a test executable's sources in batches, each batch one translation unit: the
# GoogleTest, gmock and test-support headers are then parsed once per batch rather than once
# per file, which is most of what a test file costs to compile.
set(BRENMOOR_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit (0: no unity build)")
function(brenmoor_unity_tests)
  if(BRENMOOR_TEST_UNITY_BATCH)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${BRENMOOR_TEST_UNITY_BATCH})
  endif()
endfunction()

# brenmoor_test_dir(<name> [NO_UNITY] [LIBS <targets>...])
# One GoogleTest executable test_<name> from tests/<name>/*.cpp, each test registered
# with ctest. Tests run with the tests/ build folder as working directory. The sources are
# compiled in batches (brenmoor_unity_tests) unless NO_UNITY is given: files whose helpers
# still clash with each other's names when they share a unit.
function(brenmoor_test_dir name)
  if(NOT BRENMOOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_UNITY" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(NOT ARG_NO_UNITY)
    brenmoor_unity_tests(test_${name})
  endif()
  target_link_libraries(test_${name} PRIVATE brenmoor_test_support ${ARG_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name}
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS "${name}" TIMEOUT 300
                       DISCOVERY_TIMEOUT 60)
endfunction()

# brenmoor_fuzz_target(<name> <source> [LIBS <targets>...])
# A libFuzzer executable fuzz_<name>, run by ctest (label "fuzz") for BRENMOOR_FUZZ_SECONDS,
# seeded from tests/fuzz/corpus/<name>/ when that folder exists; what it finds goes to a
# corpus folder in the build tree.
function(brenmoor_fuzz_target name source)
  if(NOT BRENMOOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    set(seeds "")
  endif()
  add_test(NAME fuzz_${name}
           COMMAND fuzz_${name} -max_total_time=${BRENMOOR_FUZZ_SECONDS} -rss_limit_mb=2048
                   -timeout=10 ${corpus} ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz
                       TIMEOUT 600)
endfunction()
