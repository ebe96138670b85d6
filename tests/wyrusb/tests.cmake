# The WYRUSB adapter tests. The suites that use the named semaphore "wyrusb_semaphore" run
# one at a time (they remove the name before and after), apart from everything else.
file(GLOB wyrusb_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wyrusb/*.cpp)
add_executable(test_wyrusb ${wyrusb_test_sources})
brenmoor_unity_tests(test_wyrusb)
target_link_libraries(test_wyrusb PRIVATE brenmoor_test_support brenmoor_tool brenmoor_sim
                      GTest::gtest GTest::gmock GTest::gtest_main)
gtest_discover_tests(test_wyrusb TEST_FILTER "WyrusbSemaphore*"
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     PROPERTIES LABELS wyrusb TIMEOUT 300 RESOURCE_LOCK wyrusb_semaphore
                     DISCOVERY_TIMEOUT 60)
gtest_discover_tests(test_wyrusb TEST_FILTER "-WyrusbSemaphore*"
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     PROPERTIES LABELS wyrusb TIMEOUT 300
                     DISCOVERY_TIMEOUT 60)
