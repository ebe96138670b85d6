# The switch-OS device over the stand-ins of the switch's libraries. The product loads them
# by bare name, so every test entry gets one variant's directory in LD_LIBRARY_PATH; the
# tests of a variant are the suites named after it.
if(BRENMOOR_TESTS)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tarnvale_os/*.cpp")
  # The listings and device views of the end-to-end tests of a local adapter.
  add_executable(test_tarnvale_os ${sources} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/listings.cpp)
  brenmoor_unity_tests(test_tarnvale_os)
  target_link_libraries(test_tarnvale_os PRIVATE brenmoor_test_support brenmoor_reg_access brenmoor_sim
                        brenmoor_switch_os_standins GTest::gtest GTest::gmock GTest::gtest_main
                        ${CMAKE_DL_LIBS})
  target_compile_definitions(test_tarnvale_os PRIVATE BRENMOOR_BIN="$<TARGET_FILE:brenmoor>")
  add_dependencies(test_tarnvale_os brenmoor)

  set(standins ${PROJECT_BINARY_DIR}/sim/tarnvale_os)
  set(variant_suites
      "without_max_size=SwitchOsWithoutMaxSize*"
      "without_raw=SwitchOsWithoutRawAccess*"
      "cr_init_fails=SwitchOsCrInitFailing*"
      "standard=-SwitchOsWithout*:SwitchOsCrInitFailing*")
  foreach(entry IN LISTS variant_suites)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 variant)
    list(GET pair 1 filter)
    gtest_discover_tests(test_tarnvale_os
                         TEST_FILTER "${filter}"
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES LABELS tarnvale_os TIMEOUT 300
                                    ENVIRONMENT "LD_LIBRARY_PATH=${standins}/${variant}"
                         DISCOVERY_TIMEOUT 60)
  endforeach()
endif()
