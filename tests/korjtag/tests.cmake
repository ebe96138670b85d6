# The JTAG device: its script entry points run the stand-in access script through the real
# python3, its adapter path loads the stand-in D2XX library by bare name, so every test entry
# puts one variant's directory first in LD_LIBRARY_PATH (the loader reads it at start-up);
# the suites of the partial variant run in an entry of their own.
file(GLOB korjtag_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/korjtag/*.cpp)
add_executable(test_korjtag ${korjtag_test_sources})
target_link_libraries(test_korjtag PRIVATE brenmoor_test_support brenmoor_wyrcr brenmoor_kiv_core
                      brenmoor_standin_korjtag GTest::gtest GTest::gmock GTest::gtest_main)
# The script runner is tested on its own: the family's internal header.
target_compile_definitions(test_korjtag PRIVATE BRENMOOR_INSIDE_KIV_JTAG)

set(ftd2xx_standins ${PROJECT_BINARY_DIR}/sim/plugins/ftd2xx)
foreach(entry "partial=KorJtagPartialLibrary*" "standard=-KorJtagPartialLibrary*")
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 variant)
  list(GET pair 1 filter)
  gtest_discover_tests(test_korjtag TEST_FILTER "${filter}"
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS korjtag TIMEOUT 300
                                  ENVIRONMENT "LD_LIBRARY_PATH=${ftd2xx_standins}/${variant}"
                       DISCOVERY_TIMEOUT 60)
endforeach()
