# Helpers shared by every folder's CMakeLists.txt.

# Compile options of every stand-in for a closed library. Plain symbols only, so that an
# unloaded library really leaves the process (g++ marks some as unique, which keeps it
# loaded; clang makes no such symbols). And no function-type data for clang's sanitizer:
# the real library is built elsewhere without it, and the product calls it through its own
# declarations, whose types are not the stand-in's.
set(BRENMOOR_STANDIN_COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=function>)

# Precompiled headers are on by default with clang only: g++'s are large enough that loading
# one costs about what parsing the headers does, so the g++ build goes without (and so also
# checks that every source includes what it uses).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(brenmoor_pch_default ON)
else()
  set(brenmoor_pch_default OFF)
endif()

# The libraries' C++ sources share one precompiled header of the standard headers they use
# most (cmake/precompiled_std.h): in the sanitizer build, parsing those headers is a third of
# what a library source costs to compile.
option(BRENMOOR_LIBRARY_PCH "Libraries share a precompiled header of the standard headers" ${brenmoor_pch_default})

# brenmoor_library_pch(<target> [OWN | PROGRAM])
# Gives <target>'s C++ sources the libraries' precompiled header: the shared one; with OWN one
# of the target's own, for a target whose compile options differ from the other libraries'
# (clang refuses a header precompiled with other optimisation); with PROGRAM the one programs
# share (clang also refuses a header precompiled for a library's position-independent code in
# a program).
function(brenmoor_library_pch target)
  cmake_parse_arguments(ARG "OWN;PROGRAM" "" "" ${ARGN})
  if(NOT BRENMOOR_LIBRARY_PCH)
    return()
  endif()
  set(header "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/precompiled_std.h>")
  if(ARG_OWN)
    target_precompile_headers(${target} PRIVATE ${header})
    return()
  endif()
  if(ARG_PROGRAM)
    set(host brenmoor_program_pch)
  else()
    set(host brenmoor_library_pch)
  endif()
  if(NOT TARGET ${host})
    if(ARG_PROGRAM)
      add_executable(${host} ${PROJECT_SOURCE_DIR}/cmake/precompiled_program.cpp)
    else()
      add_library(${host} STATIC ${PROJECT_SOURCE_DIR}/cmake/precompiled_std.cpp)
    endif()
    target_precompile_headers(${host} PRIVATE ${header})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# brenmoor_library(<target> <folder> [FLAT] [OWN_PCH] [TEST_HALF] [ONLY <regex>...]
#                  [EXCLUDE <regex>...] [DEPS <targets>...])
# Builds every .c/.cpp file below <folder> (re-globbed when files appear) into a static
# library; a folder that has no sources yet becomes an interface library. A relative
# <folder> is taken from the current source folder. FLAT takes only the folder's own files,
# not its subfolders'; ONLY keeps the files whose paths match one of its patterns, EXCLUDE
# drops those that match one of its. The library's own sources see BRENMOOR_INSIDE_<NAME>
# (<NAME> the target name without "brenmoor_", upper case), which its internal headers
# require, so no other target can include them. Its C++ sources get the shared precompiled
# header (above) unless OWN_PCH gives them one of the library's own. TEST_HALF makes it test
# code that no target of a numbered layer but itself may link (the layer check,
# cmake/BrenmoorLayers.cmake): it and every target that links it see BRENMOOR_LINKS_<NAME>,
# which its public headers require. The folder and FLAT are kept as target properties, for
# the layer check's include half.
function(brenmoor_library target folder)
  cmake_parse_arguments(ARG "FLAT;OWN_PCH;TEST_HALF" "" "DEPS;EXCLUDE;ONLY" ${ARGN})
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
    if(sources MATCHES "\\.cpp(;|$)")
      if(ARG_OWN_PCH)
        brenmoor_library_pch(${target} OWN)
      else()
        brenmoor_library_pch(${target})
      endif()
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
  set_target_properties(${target} PROPERTIES BRENMOOR_LIBRARY_FOLDER "${folder}/"
                        BRENMOOR_LIBRARY_FLAT "${ARG_FLAT}")
  if(ARG_TEST_HALF)
    string(REGEX REPLACE "^brenmoor_" "" users_name ${target})
    string(TOUPPER ${users_name} users_name)
    if(sources)
      target_compile_definitions(${target} PUBLIC BRENMOOR_LINKS_${users_name})
    else()
      target_compile_definitions(${target} INTERFACE BRENMOOR_LINKS_${users_name})
    endif()
    set_target_properties(${target} PROPERTIES BRENMOOR_TEST_HALF ON)
  endif()
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/BrenmoorLayers.cmake")

# Test sources are compiled in batches, each batch one translation unit: the GoogleTest,
# gmock and test-support headers are then parsed once per batch rather than once per file,
# which is most of what a test file costs to compile, and the templates they instantiate
# are compiled once per batch. A batch of 64 makes each test folder one unit: against
# batches of 16, the g++ build's test objects took 46 CPU-seconds less (of 279), the clang
# build's 24 (of 241). The simulator, the test support library and the timing program are
# compiled the same way: their sources share most of what they include.
set(BRENMOOR_TEST_UNITY_BATCH 64 CACHE STRING "Test code compiled together in one unit (0: no unity build)")

# brenmoor_test_unity(<target>): the target's sources in batches of BRENMOOR_TEST_UNITY_BATCH.
function(brenmoor_test_unity target)
  if(BRENMOOR_TEST_UNITY_BATCH)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${BRENMOOR_TEST_UNITY_BATCH})
  endif()
endfunction()

# The test executables share one precompiled header of GoogleTest, gmock and the standard
# headers the tests use most: clang reads it in a fraction of the time it takes to parse
# them, once per unity batch.
option(BRENMOOR_TEST_PCH "Test executables share a precompiled header of the test frameworks" ${brenmoor_pch_default})

# The compile options of the tests' own code (test executables, their support library and
# the timing program), beyond those of the whole build. In an optimised build it is compiled
# unoptimised and without debug information, since it is not what the tests test: optimising
# it was a quarter of what it cost to compile, and its line tables another twentieth. Test
# failures name their file and line all the same; the product's libraries and the simulator
# keep the build's options, and the sanitizer build (Debug) keeps the tests' line tables.
function(brenmoor_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0>
                         $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-g0>)
  if(BRENMOOR_FUZZ)
    # The fuzzer's coverage is for the code the fuzz targets link, not the tests' own.
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(BRENMOOR_SANITIZE)
    # The undefined-behaviour sanitizer's alignment and null checks on every use of a pointer
    # were a quarter of what the tests' own code took to compile in the sanitizer build. The
    # product's, the simulator's and the fuzz targets' code keep them; the tests' code keeps
    # AddressSanitizer and the other checks, and a null dereference in it still stops at
    # AddressSanitizer's report of the fault.
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null)
  endif()
endfunction()

# The host of the shared precompiled header: a program of the test executables' own kind
# (same options), which the build makes first.
function(brenmoor_test_pch_host)
  if(NOT BRENMOOR_TEST_PCH OR TARGET brenmoor_test_pch)
    return()
  endif()
  add_executable(brenmoor_test_pch ${PROJECT_SOURCE_DIR}/tests/support/precompiled_main.cpp)
  brenmoor_test_compile_options(brenmoor_test_pch)
  target_link_libraries(brenmoor_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(brenmoor_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/precompiled.h)
endfunction()

# brenmoor_test_dir(<name> [EACH_TEST] [LIBS <targets>...] [SOURCES <files>...]
#                   [EXCLUDE <regexes>...] [DEFINITIONS <definitions>...]
#                   [DEPENDS <targets>...] [VARIANT <filter> [<property> <value>]...]...)
# One GoogleTest executable test_<name> from the .cpp files below tests/<name>/ (less those
# matching an EXCLUDE pattern) and the SOURCES named from tests/, built with the compile
# DEFINITIONS after the DEPENDS (programs the tests run). Its tests are registered with
# ctest by brenmoor_gtest_entries (below): one entry per suite, or per test with EACH_TEST,
# under the label <name>, with the tests/ build folder as working directory, and with the
# VARIANTs given last. The sources are compiled in batches of BRENMOOR_TEST_UNITY_BATCH, with
# the tests' compile options (above).
function(brenmoor_test_dir name)
  if(NOT BRENMOOR_TESTS)
    return()
  endif()
  list(FIND ARGN VARIANT first_variant)
  if(first_variant LESS 0)
    set(options ${ARGN})
    set(variants "")
  else()
    list(SUBLIST ARGN 0 ${first_variant} options)
    list(SUBLIST ARGN ${first_variant} -1 variants)
  endif()
  cmake_parse_arguments(ARG "EACH_TEST" "" "LIBS;SOURCES;EXCLUDE;DEFINITIONS;DEPENDS" ${options})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${ARG_SOURCES})
  brenmoor_test_unity(test_${name})
  brenmoor_test_compile_options(test_${name})
  if(BRENMOOR_TEST_PCH)
    brenmoor_test_pch_host()
    target_precompile_headers(test_${name} REUSE_FROM brenmoor_test_pch)
  endif()
  target_link_libraries(test_${name} PRIVATE brenmoor_test_support ${ARG_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_DEPENDS)
    add_dependencies(test_${name} ${ARG_DEPENDS})
  endif()
  if(ARG_EACH_TEST)
    set(each_test EACH_TEST)
  else()
    set(each_test "")
  endif()
  brenmoor_gtest_entries(test_${name} ${name} ${each_test} ${variants})
endfunction()

# brenmoor_gtest_entries(<target> <label> [EACH_TEST] [TIMEOUT <seconds>]
#                        [VARIANT <filter> [<property> <value>]...]...)
# Registers the tests of the GoogleTest executable <target> with ctest, listed from the
# executable after each build of it. By default each suite is one entry, named after the
# suite, that runs the whole suite in one process (--gtest_filter=Suite.*): the program
# starts once per suite rather than once per test, suites still run side by side, and
# GoogleTest's output in the entry names each test that failed (and, after a time-out, the
# one that was running). EACH_TEST makes each test an entry of its own ("Suite.Test"), for
# tests that mostly wait on programs they run, where running them side by side pays. Every
# entry has the <label>, the folder of the CMakeLists.txt as working directory and a
# time-out (default 600 s for a suite, 300 s for a test). Each VARIANT registers the tests
# its GoogleTest filter selects (an empty filter: all), with the ctest properties that
# follow it (an ENVIRONMENT, a RESOURCE_LOCK); their filters share the tests out between
# them. Without one, every test is registered once. A suite that two variants share is
# registered per variant by its tests' names, as "<suite>.part<variant number>". Every
# entry also gets the properties BRENMOOR_TEST_PROPERTIES holds where this is called.
function(brenmoor_gtest_entries target label)
  set(mode SUITES)
  set(timeout 600)
  set(variant_count 0)
  set(settings_text "")
  set(state option)
  foreach(arg IN LISTS ARGN)
    if(state STREQUAL "timeout")
      set(timeout ${arg})
      set(state option)
    elseif(state STREQUAL "filter")
      string(APPEND settings_text "set(variant_${variant_count}_filter [==[${arg}]==])\n")
      set(state properties)
    elseif(arg STREQUAL "VARIANT")
      if(NOT state STREQUAL "option")
        math(EXPR variant_count "${variant_count} + 1")
      endif()
      string(APPEND settings_text "set(variant_${variant_count}_properties \"\")\n")
      set(state filter)
    elseif(state STREQUAL "properties")
      string(APPEND settings_text "list(APPEND variant_${variant_count}_properties [==[${arg}]==])\n")
    elseif(arg STREQUAL "EACH_TEST")
      set(mode TESTS)
      set(timeout 300)
    elseif(arg STREQUAL "TIMEOUT")
      set(state timeout)
    else()
      message(FATAL_ERROR "brenmoor_gtest_entries(${target}): unknown argument '${arg}'")
    endif()
  endforeach()
  if(state STREQUAL "option")
    # No variant: one that selects every test.
    string(APPEND settings_text "set(variant_0_filter \"\")\nset(variant_0_properties \"\")\n")
  endif()
  math(EXPR variant_count "${variant_count} + 1")
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries_settings.cmake")
  set(entries "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  set(common_properties "")
  foreach(value IN LISTS BRENMOOR_TEST_PROPERTIES)
    string(APPEND common_properties "list(APPEND entries_common_properties [==[${value}]==])\n")
  endforeach()
  string(PREPEND settings_text
         "set(entries_common_properties \"\")\n${common_properties}"
         "set(entries_mode ${mode})\nset(entries_label [==[${label}]==])\n"
         "set(entries_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])\nset(entries_timeout ${timeout})\n"
         "set(entries_variants ${variant_count})\n")
  file(WRITE "${settings}" "${settings_text}")
  # The settings' digest on the command line: changed settings make the build list them again.
  string(MD5 settings_digest "${settings_text}")
  add_custom_command(TARGET ${target} POST_BUILD
                     BYPRODUCTS "${entries}"
                     COMMAND "${CMAKE_COMMAND}" -D "SETTINGS=${settings}" -D "SETTINGS_DIGEST=${settings_digest}"
                             -D "EXECUTABLE=$<TARGET_FILE:${target}>" -D "OUTPUT=${entries}"
                             -P "${BRENMOOR_GTEST_ENTRIES_SCRIPT}"
                     VERBATIM)
  # ctest reads the entries at its start; an executable not built yet shows as one entry
  # that fails.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
       "if(EXISTS [==[${entries}]==])\n  include([==[${entries}]==])\nelse()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
set(BRENMOOR_GTEST_ENTRIES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/BrenmoorGtestEntries.cmake")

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
  brenmoor_library_pch(fuzz_${name} PROGRAM)
  # A fuzz target is test code: it may arrange the seam as the tests do.
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} brenmoor_platform_test)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    set(seeds "")
  endif()
  # The run's private folders go into a scratch folder that the runner removes however the
  # run ends.
  add_test(NAME fuzz_${name}
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/fuzz/run_with_scratch.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/scratch_${name} $<TARGET_FILE:fuzz_${name}>
                   -max_total_time=${BRENMOOR_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10 ${corpus} ${seeds})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz
                       TIMEOUT 600)
endfunction()
