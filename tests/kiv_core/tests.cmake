# The object layer's tests, with two small run-time libraries that the dynamic-linking
# tests load by path.
set(kiv_sample_variants a b)
set(kiv_sample_values 1 2)
foreach(variant value IN ZIP_LISTS kiv_sample_variants kiv_sample_values)
  add_library(kiv_sample_${variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/kiv_core/sample_library.c)
  target_compile_definitions(kiv_sample_${variant} PRIVATE SAMPLE_VALUE=${value}
                             SAMPLE_ONLY_SYMBOL=kiv_sample_only_${variant})
endforeach()
brenmoor_test_dir(kiv_core LIBS brenmoor_kiv_core
  DEFINITIONS KIV_SAMPLE_LIBRARY_A="$<TARGET_FILE:kiv_sample_a>"
              KIV_SAMPLE_LIBRARY_B="$<TARGET_FILE:kiv_sample_b>"
              # the utilities' Linux classes, the device-information parsers and the
              # current device are tested directly
              BRENMOOR_INSIDE_KIV_UTILS BRENMOOR_INSIDE_KIV_DEVICE_INFO BRENMOOR_INSIDE_KIV_ZUN
  DEPENDS kiv_sample_a kiv_sample_b)
