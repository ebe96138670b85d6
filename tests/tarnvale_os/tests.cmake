# The switch-OS device over the stand-ins of the switch's libraries. The product loads them
# by bare name, so every test entry gets one variant's directory in LD_LIBRARY_PATH; the
# tests of a variant are the suites named after it. The listings and device views of the
# end-to-end tests of a local adapter are built in.
set(standins ${PROJECT_BINARY_DIR}/sim/tarnvale_os)
brenmoor_test_dir(tarnvale_os
  LIBS brenmoor_reg_access brenmoor_sim brenmoor_switch_os_standins ${CMAKE_DL_LIBS}
  SOURCES e2e/listings.cpp
  DEFINITIONS BRENMOOR_BIN="$<TARGET_FILE:brenmoor>"
  DEPENDS brenmoor
  VARIANT "SwitchOsWithoutMaxSize*" ENVIRONMENT "LD_LIBRARY_PATH=${standins}/without_max_size"
  VARIANT "SwitchOsWithoutRawAccess*" ENVIRONMENT "LD_LIBRARY_PATH=${standins}/without_raw"
  VARIANT "SwitchOsCrInitFailing*" ENVIRONMENT "LD_LIBRARY_PATH=${standins}/cr_init_fails"
  VARIANT "-SwitchOsWithout*:SwitchOsCrInitFailing*"
          ENVIRONMENT "LD_LIBRARY_PATH=${standins}/standard")
