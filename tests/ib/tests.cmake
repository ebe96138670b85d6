# The InfiniBand MAD transport tests. The binding loads libibmad with its own dlopen, so
# every ctest entry puts the directory of one libibmad double first in LD_LIBRARY_PATH
# (the loader reads it at start-up); the suites that need another variant of the double run
# in entries of their own.
set(ib_doubles ${PROJECT_BINARY_DIR}/sim/libibmad_double)
brenmoor_test_dir(ib LIBS brenmoor_kiv_core brenmoor_wyrcr brenmoor_ibmad_doubles brenmoor_sim
  DEFINITIONS BRENMOOR_IB_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/ib/fixtures"
              BRENMOOR_INSIDE_KIV_IB  # the MAD classes and keys one by one
              BRENMOOR_INSIDE_WYRCR  # the in-band handle's ICMD semaphore
  VARIANT "IbmadFallback.*" ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/so12"
  VARIANT "IbmadMissingSymbol.*" ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/no_mkey_set"
  VARIANT "IbmadAbsent.*" ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/absent"
  VARIANT "-IbmadFallback.*:IbmadMissingSymbol.*:IbmadAbsent.*"
          ENVIRONMENT "LD_LIBRARY_PATH=${ib_doubles}/so5")
