// The system tree an in-band device is opened in by the tests: a configuration file that
// turns the key lookup off (every key 0) and the folder the in-band device object logs into.
#ifndef BRENMOOR_TESTS_SUPPORT_INBAND_TREE_H
#define BRENMOOR_TESTS_SUPPORT_INBAND_TREE_H

#include "tests/support/temp_tree.h"

namespace test_support {

constexpr const char *kKivConfPath = "/etc/kiv/kiv.conf";
// The configuration without key lookup.
constexpr const char *kKeysOffConf = "mkey_enable=no\n";
constexpr const char *kKivLogDir = "/var/log/kiv";

// Writes the configuration without key lookup and makes the log folder in tree.
inline void PrepareInbandTree(TempTree &tree) {
  tree.File(kKivConfPath, kKeysOffConf);
  tree.Dir(kKivLogDir);
}

}  // namespace test_support

#endif
