# The InfiniBand MAD transport tests. The binding loads libibmad with its own dlopen, so
# every ctest entry puts the directory of one libibmad double first in LD_LIBRARY_PATH
# (the loader reads it at start-up); the suites that need another variant of the double run
# in entries of their own.
file(GLOB ib_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ib/*.cpp)
add_executable(test_ib ${ib_test_sources})
target_link_libraries(test_ib PRIVATE brenmoor_test_support brenmoor_kiv_core brenmoor_wyrcr
                      brenmoor_ibmad_doubles brenmoor_sim GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(test_ib PRIVATE
                           BRENMOOR_IB_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/ib/fixtures")
# The MAD classes and keys are tested one by one: the family's internal headers.
target_compile_definitions(test_ib PRIVATE BRENMOOR_INSIDE_KIV_IB)

set(ib_doubles ${PROJECT_BINARY_DIR}/sim/libibmad_double)
set(ib_variant_suites "IbmadFallback:so12" "IbmadMissingSymbol:no_mkey_set" "IbmadAbsent:absent")
set(ib_other_suites "")
foreach(entry IN LISTS ib_variant_suites)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 suite)
  list(GET parts 1 variant)
  gtest_discover_tests(test_ib TEST_FILTER "${suite}.*"
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS ib TIMEOUT 300
                                  ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/${variant}"
                       DISCOVERY_TIMEOUT 60)
  string(APPEND ib_other_suites ":${suite}.*")
endforeach()
gtest_discover_tests(test_ib TEST_FILTER "-${ib_other_suites}"
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     PROPERTIES LABELS ib TIMEOUT 300
                                ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/so5"
                     DISCOVERY_TIMEOUT 60)
