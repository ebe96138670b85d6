# Helpers shared by every folder's CMakeLists.txt.

# brenmoor_library(<target> <folder> [FLAT] [ONLY <regex>...] [EXCLUDE <regex>...]
#                  [DEPS <targets>...])
# Builds every .c/.cpp file below <folder> (re-globbed when files appear) into a static
# library; a folder that has no sources yet becomes an interface library. A relative
# <folder> is taken from the current source folder. FLAT takes only the folder's own files,
# not its subfolders'; ONLY keeps the files whose paths match one of its patterns, EXCLUDE
# drops those that match one of its. The library's own sources see BRENMOOR_INSIDE_<NAME>
# (<NAME> the target name without "brenmoor_", upper case), which its internal headers
# require, so no other target can include them.
function(brenmoor_library target folder)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS;EXCLUDE;ONLY" ${ARGN})
  if(ARG_FLAT)
    set(glob GLOB)
  else()
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS
       "${folder}/*.cpp" "${folder}/*.c")
  if(ARG_ONLY)
    list(JOIN ARG_ONLY "|" pattern)
    list(FILTER sources INCLUDE REGEX "${pattern}")
  endif()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    string(REGEX REPLACE "^brenmoor_" "" inside_name ${target})
    string(TOUPPER ${inside_name} inside_name)
    target_compile_definitions(${target} PRIVATE BRENMOOR_INSIDE_${inside_name})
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

# brenmoor_test_dir(<name> [LIBS <targets>...])
# One GoogleTest executable test_<name> from tests/<name>/*.cpp, each test registered
# with ctest. Tests run with the tests/ build folder as working directory.
function(brenmoor_test_dir name)
  if(NOT BRENMOOR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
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
