# The GPU switch-driver device over the stand-in of the driver's API library: in process
# (device object, handle, register wrapper) and end to end (the brenmoor binary in a
# private mount namespace).
if(BRENMOOR_TESTS)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/rm_driver/*.cpp")
  add_executable(test_rm_driver ${sources})
  brenmoor_unity_tests(test_rm_driver)
  target_link_libraries(test_rm_driver PRIVATE brenmoor_test_support brenmoor_reg_access brenmoor_standin_plugins
                        GTest::gtest GTest::gmock GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(test_rm_driver PRIVATE BRENMOOR_BIN="$<TARGET_FILE:brenmoor>")
  add_dependencies(test_rm_driver brenmoor)
  gtest_discover_tests(test_rm_driver WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS rm_driver TIMEOUT 300 DISCOVERY_TIMEOUT 60)
endif()
