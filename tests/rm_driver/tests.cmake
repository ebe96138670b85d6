# The GPU switch-driver device over the stand-in of the driver's API library: in process
# (device object, handle, register wrapper) and end to end (the brenmoor binary in a
# private mount namespace).
brenmoor_test_dir(rm_driver LIBS brenmoor_reg_access brenmoor_standin_plugins ${CMAKE_DL_LIBS}
  DEFINITIONS BRENMOOR_BIN="$<TARGET_FILE:brenmoor>"
  DEPENDS brenmoor)
