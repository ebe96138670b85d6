// /etc/kiv/kiv.conf is untrusted input for both of its readers: the object layer's key
// reader and the plug-in loader's own reader of the library location. Any content must be
// read without faults, and no plug-in may be loaded from outside the configured place.
#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/wyrcr_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string content(reinterpret_cast<const char *>(data), size);
  fuzz_tree::Root();
  fuzz_tree::Write("/etc/kiv/kiv.conf", content);

  kiv_core::KivConfigParser parser;
  parser.m_oFilePath = "/etc/kiv/kiv.conf";
  parser.m_cDelimiter = '=';
  for (const char *key : {"kiv_prefix_location", "device_info", "kiv_lib_location"}) {
    try {
      std::string value = parser.GetFieldValue(key);
      if (value.size() > content.size()) __builtin_trap();  // a value is part of one line
    } catch (const kiv_core::KivGeneralException &) {
    }
  }
  std::istringstream lines(content);
  std::string line, value;
  while (std::getline(lines, line)) (void)parser.ExtractValue(line, "device_info", value);

  // Nothing lies in the tree but the file: whatever location it names, no library loads.
  if (wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_CABLES)) {
    wyrcr_utils_free_dl_ctx(context);
    __builtin_trap();
  }
  return 0;
}
