# Writes the ctest entries of one GoogleTest executable, after each build of it (run by
# brenmoor_gtest_entries with cmake -P):
#   cmake -D SETTINGS=<settings file> -D EXECUTABLE=<program> -D OUTPUT=<entries file> -P <this file>
# The settings file sets entries_mode (SUITES or TESTS), entries_label, entries_dir (the working
# directory), entries_timeout, entries_common_properties (ctest property names and values every
# entry gets) and entries_variants (their count); for each variant i from 0,
# variant_<i>_filter (a GoogleTest filter, empty for all) and variant_<i>_properties (ctest
# property names and values). The tests a variant's filter selects become one entry per
# suite (SUITES) or per test (TESTS): a suite entry runs the whole suite in one process, and
# GoogleTest's own output in it names each test that failed.
cmake_minimum_required(VERSION 3.25)

include("${SETTINGS}")

# The tests the program lists with `filter` (empty: all), as full names "Suite.Test", in
# their order; a listing that fails stops the build.
function(list_tests filter out_var)
  set(args --gtest_list_tests)
  if(NOT filter STREQUAL "")
    list(APPEND args "--gtest_filter=${filter}")
  endif()
  execute_process(COMMAND "${EXECUTABLE}" ${args}
                  WORKING_DIRECTORY "${entries_dir}"
                  TIMEOUT 120
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} could not list its tests (status ${status}):\n"
                        "${listing}${listing_errors}")
  endif()
  # A suite line is "Suite." and a test line "  Test", each maybe followed by "  # ..." (a
  # parameter or type); semicolons and brackets of those comments are no part of a name,
  # and would split or join the lines of a CMake list.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND names "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The suite of a full test name.
function(suite_of name out_var)
  string(FIND "${name}" "." dot)
  string(SUBSTRING "${name}" 0 ${dot} suite)
  set(${out_var} "${suite}" PARENT_SCOPE)
endfunction()

# Names longer than this make ctest's log hard to read (it pads every line to the longest).
set(longest_name 200)
set(script "")
set(entry_names "")

function(add_entry name filter properties)
  string(LENGTH "${name}" length)
  if(length GREATER longest_name)
    message(FATAL_ERROR "${EXECUTABLE}: the ctest entry name '${name}' is ${length} characters "
                        "long (at most ${longest_name}): give the test or its parameter a shorter name")
  endif()
  if(name IN_LIST entry_names)
    message(FATAL_ERROR "${EXECUTABLE}: two ctest entries are named '${name}'")
  endif()
  set(entry_names ${entry_names} "${name}" PARENT_SCOPE)
  set(props "")
  foreach(value IN LISTS entries_common_properties properties)
    string(APPEND props " [==[${value}]==]")
  endforeach()
  string(APPEND script
         "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${entries_dir}]==]"
         " LABELS [==[${entries_label}]==] TIMEOUT ${entries_timeout}${props})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

list_tests("" all_tests)
# How many tests each suite has in all, to tell a whole suite from a part of one.
set(all_suites "")
foreach(name IN LISTS all_tests)
  suite_of("${name}" suite)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(NOT suite IN_LIST all_suites)
    list(APPEND all_suites "${suite}")
    set(count_${key} 0)
  endif()
  math(EXPR count_${key} "${count_${key}} + 1")
endforeach()

math(EXPR last_variant "${entries_variants} - 1")
foreach(i RANGE ${last_variant})
  if(variant_${i}_filter STREQUAL "")
    set(selected "${all_tests}")
  else()
    list_tests("${variant_${i}_filter}" selected)
  endif()
  if(entries_mode STREQUAL "TESTS")
    foreach(name IN LISTS selected)
      add_entry("${name}" "${name}" "${variant_${i}_properties}")
    endforeach()
    continue()
  endif()
  # The selected tests suite by suite, in the order they are listed.
  set(suites "")
  foreach(name IN LISTS selected)
    suite_of("${name}" suite)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
      set(chosen_${key} "")
    endif()
    list(APPEND chosen_${key} "${name}")
  endforeach()
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH chosen_${key} chosen)
    if(chosen EQUAL count_${key})
      add_entry("${suite}" "${suite}.*" "${variant_${i}_properties}")
    else()
      # Part of a suite (another variant runs the rest): its tests by name.
      list(JOIN chosen_${key} ":" filter)
      add_entry("${suite}.part${i}" "${filter}" "${variant_${i}_properties}")
    endif()
  endforeach()
endforeach()

file(WRITE "${OUTPUT}" "${script}")
