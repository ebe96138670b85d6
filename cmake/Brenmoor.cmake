# Helpers shared by every folder's CMakeLists.txt.

# Compile options of every stand-in for a closed library. Plain symbols only, so that an
# unloaded library really leaves the process (g++ marks some as unique, which keeps it
# loaded; clang makes no such symbols). And no function-type data for clang's sanitizer:
# the real library is built elsewhere without it, and the product calls it through its own
# declarations, whose types are not the stand-in's.
set(BRENMOOR_STANDIN_COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)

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

# Test sources are compiled in batches, each batch one translation unit: the GoogleTest,
# gmock and test-support headers are then parsed once per batch rather than once per file,
# which is most of what a test file costs to compile.
set(BRENMOOR_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit (0: no unity build)")

# brenmoor_test_dir(<name> [LIBS <targets>...] [SOURCES <files>...] [EXCLUDE <regexes>...]
#                   [DEFINITIONS <definitions>...] [DEPENDS <targets>...]
#                   [VARIANT <filter> [<property> <value>]...]...)
# One GoogleTest executable test_<name> from the .cpp files below tests/<name>/ (less those
# matching an EXCLUDE pattern) and the SOURCES named from tests/, built with the compile
# DEFINITIONS after the DEPENDS (programs the tests run). Each test is registered with
# ctest under the label <name> and runs with the tests/ build folder as working directory.
# VARIANTs come last: each registers the tests its GoogleTest filter selects, with the
# ctest properties that follow it (an ENVIRONMENT, a RESOURCE_LOCK); their filters share
# the tests out between them. Without one, every test is registered once. The sources are
# compiled in batches of BRENMOOR_TEST_UNITY_BATCH, and in an optimised build at -O1: the
# tests' own code is not what they test, and -O2 nearly doubles what it costs to compile.
function(brenmoor_test_dir name)
  if(NOT BRENMOOR_TESTS)
    return()
  endif()
  list(FIND ARGN VARIANT first_variant)
  if(first_variant LESS 0)
    set(options ${ARGN})
    set(variants VARIANT "")
  else()
    list(SUBLIST ARGN 0 ${first_variant} options)
    list(SUBLIST ARGN ${first_variant} -1 variants)
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;EXCLUDE;DEFINITIONS;DEPENDS" ${options})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${ARG_SOURCES})
  if(BRENMOOR_TEST_UNITY_BATCH)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${BRENMOOR_TEST_UNITY_BATCH})
  endif()
  target_compile_options(test_${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  target_link_libraries(test_${name} PRIVATE brenmoor_test_support ${ARG_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(test_${name} ${ARG_DEPENDS})
  endif()
  brenmoor_discover_variants(test_${name} ${name} "${variants}")
endfunction()

# brenmoor_discover_variants(<target> <label> VARIANT <filter> [<property> <value>]...
#                            [VARIANT ...]...)
# Registers with ctest, for each VARIANT, the tests of <target> that its filter selects (an
# empty filter: all), with its properties besides the label and the time-out.
function(brenmoor_discover_variants target label)
  set(filter_next FALSE)
  # The closing VARIANT registers the last group.
  foreach(arg IN LISTS ARGN ITEMS VARIANT)
    if(arg STREQUAL "VARIANT")
      if(DEFINED filter)
        gtest_discover_tests(${target} TEST_FILTER "${filter}"
                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                             PROPERTIES LABELS "${label}" TIMEOUT 300 ${properties}
                             DISCOVERY_TIMEOUT 60)
      endif()
      set(filter_next TRUE)
      set(properties "")
    elseif(filter_next)
      set(filter "${arg}")
      set(filter_next FALSE)
    else()
      list(APPEND properties "${arg}")
    endif()
  endforeach()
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
  # A fuzz target is test code: it may arrange the seam as the tests do.
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} brenmoor_platform_test)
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
