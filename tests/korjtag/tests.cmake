# The JTAG device: its script entry points run the stand-in access script through the real
# python3, its adapter path loads the stand-in D2XX library by bare name, so every test entry
# puts one variant's directory first in LD_LIBRARY_PATH (the loader reads it at start-up);
# the suites of the partial variant run in an entry of their own.
set(ftd2xx_standins ${PROJECT_BINARY_DIR}/sim/plugins/ftd2xx)
brenmoor_test_dir(korjtag LIBS brenmoor_wyrcr brenmoor_kiv_core brenmoor_standin_korjtag
  DEFINITIONS BRENMOOR_INSIDE_KIV_JTAG  # the script runner on its own
  VARIANT "KorJtagPartialLibrary*" ENVIRONMENT "LD_LIBRARY_PATH=${ftd2xx_standins}/partial"
  VARIANT "-KorJtagPartialLibrary*" ENVIRONMENT "LD_LIBRARY_PATH=${ftd2xx_standins}/standard")
