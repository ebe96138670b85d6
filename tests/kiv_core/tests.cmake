# Two small run-time libraries that the dynamic-linking tests load by path.
if(TARGET test_kiv_core)
  foreach(variant a b)
    if(variant STREQUAL "a")
      set(value 1)
    else()
      set(value 2)
    endif()
    add_library(kiv_sample_${variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/kiv_core/sample_library.c)
    target_compile_definitions(kiv_sample_${variant} PRIVATE SAMPLE_VALUE=${value}
                               SAMPLE_ONLY_SYMBOL=kiv_sample_only_${variant})
    add_dependencies(test_kiv_core kiv_sample_${variant})
    string(TOUPPER ${variant} upper)
    target_compile_definitions(test_kiv_core PRIVATE
                               KIV_SAMPLE_LIBRARY_${upper}="$<TARGET_FILE:kiv_sample_${variant}>")
  endforeach()
endif()

# The Linux classes behind the utilities' factories, the device-information parsers and the
# current device are tested directly: those families' internal headers.
if(TARGET test_kiv_core)
  target_compile_definitions(test_kiv_core PRIVATE BRENMOOR_INSIDE_KIV_UTILS
                             BRENMOOR_INSIDE_KIV_DEVICE_INFO BRENMOOR_INSIDE_KIV_ZUN)
endif()
