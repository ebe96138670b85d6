// The M_Key and VS_Key lookup in the subnet manager's files, as the configuration switches
// it on and places it: guid2lid and key-file forms, faults and missing files.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/MKey.h"
#include "kiv_core/device/ib/VSKey.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

using kiv_core::KivGeneralException;

std::string ReadFixture(const std::string &name) {
  std::ifstream file(std::string(BRENMOOR_IB_FIXTURES) + "/" + name);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Hand-written subnet-manager files in OpenSM's format, with non-zero keys.
constexpr char kGuid2Lid[] =
    "0x0002c90300a1b2c1 0x0001 0x0001\n"
    "\n"
    "0x0002c90300a1b2c4 0x0004 0x0007\n"
    "\n"
    "0x0002c90300a1b2c9  0x0009 0x0009\n"  // two blanks: skipped
    "0x0002c90300a1b2ca 0x0009 0x0009\n";
constexpr char kGuid2MKey[] =
    "0x0002c90300a1b2c1 0x1111222233334444\n"
    "\n"
    "0x0002c90300a1b2c4 0xfeedfacecafebeef\n"
    "0x0002c90300a1b2c9 0x0000000000000099\n"
    "0x0002c90300a1b2ca 0x00000000000000aa\n";

class KeyLookup : public ::testing::Test {
 protected:
  void TearDown() override {
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }
  void SubnetManagerFiles(const std::string &dir, const std::string &guid2lid,
                          const std::string &guid2mkey) {
    tree_.File(dir + "/guid2lid", guid2lid);
    tree_.File(dir + "/guid2mkey", guid2mkey);
  }
  // The message of the exception the lookup throws, or "" when it throws none.
  static std::string Failure(uint32_t lid) {
    try {
      MKey key;
      key.GetMKey(lid);
    } catch (const KivGeneralException &error) {
      return error.what();
    }
    return "";
  }

  test_support::TempTree tree_;
};

TEST_F(KeyLookup, ConfigurationLinesDecideWhetherAndWhereTheKeysAreSought) {
  struct Case {
    const char *conf;
    uint64_t key;
    const char *dir;
  };
  const Case cases[] = {
      {"mkey_enable=yes\nsm_config_dir=/tmp/sm\n", 0xfeedfacecafebeef, "/tmp/sm"},
      // A directory line before the enable line is not taken.
      {"sm_config_dir=/tmp/sm\nmkey_enable=yes\n", 0x1111222233334444, "/var/cache/opensm/"},
      {"mkey_enable=yes\nsm_config_dir=\n", 0x1111222233334444, "/var/cache/opensm/"},
      {"mkey_enable = yes\nsm_config_dir=/tmp/sm\n", 0, "/var/cache/opensm/"},
      {"mkey_enable=yes\r\nsm_config_dir=/tmp/sm\n", 0, "/var/cache/opensm/"},
      {"vskey_enable=yes\nsm_config_dir=/tmp/sm\n", 0, "/var/cache/opensm/"},
      // Reading stops at a disabling line: the later directory is not taken.
      {"mkey_enable=no\nsm_config_dir=/tmp/sm\nmkey_enable=yes\n", 0, "/var/cache/opensm/"},
  };
  // The default directory holds the LID 4 with another key than /tmp/sm.
  SubnetManagerFiles("/var/cache/opensm",
                     "0x0002c90300a1b2c1 0x0004 0x0004\n",
                     "0x0002c90300a1b2c1 0x1111222233334444\n");
  SubnetManagerFiles("/tmp/sm", kGuid2Lid, kGuid2MKey);
  for (const Case &c : cases) {
    tree_.File("/etc/kiv/kiv.conf", c.conf);
    MKey key;
    EXPECT_EQ(key.GetMKey(4), c.key) << c.conf;
    EXPECT_EQ(key.GetSMTopologyDir(), c.dir) << c.conf;
  }
}

// With lookup switched off no subnet-manager file is opened: files that would fail the
// lookup (no guid2lid at all) do not matter.
TEST_F(KeyLookup, DisabledLookupOpensNoOtherFile) {
  for (const char *conf : {"mkey_enable=no\nsm_config_dir=/tmp/sm\n", "", "# nothing\n"}) {
    tree_.File("/etc/kiv/kiv.conf", conf);
    MKey key;
    EXPECT_EQ(key.GetMKey(4), 0u) << conf;
    EXPECT_FALSE(key.IsEnabled());
    EXPECT_EQ(key.GetGuid2LidPath(), "") << conf;
  }
  MKey key;
  tree_.File("/etc/kiv/kiv.conf", "sm_config_dir=/tmp/sm\n");
  EXPECT_EQ(key.ParseKIVConfigurationFile(), 1);
  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=no\n");
  EXPECT_EQ(key.ParseKIVConfigurationFile(), 0);
}

TEST_F(KeyLookup, MissingConfigurationFileFailsEveryLookupWhateverTheKeys) {
  kiv_test::PrintLogEnv env("0");
  const std::string expected = "Failed to open KIV configuration file: /etc/kiv/kiv.conf\n";
  const std::string out = kiv_test::CaptureOut([&] {
    EXPECT_EQ(Failure(4), expected);
    try {
      VSKey key;
      key.GetVSKey(4);
      ADD_FAILURE() << "no exception";
    } catch (const KivGeneralException &error) {
      EXPECT_EQ(error.what(), expected);
      EXPECT_EQ(error.GetErrorCode(), 0);
    }
  });
  EXPECT_NE(out.find("[Error]"), std::string::npos) << out;
}

TEST_F(KeyLookup, LidRangesCoverEveryLidFromLowestToHighest) {
  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nsm_config_dir=/tmp/sm\n");
  SubnetManagerFiles("/tmp/sm", kGuid2Lid, kGuid2MKey);
  for (uint32_t lid : {4u, 5u, 7u}) {
    MKey key;
    EXPECT_EQ(key.GetMKey(lid), 0xfeedfacecafebeefull) << lid;
  }
  MKey nine;
  EXPECT_EQ(nine.GetMKey(9), 0xaau);  // the line with two blanks is skipped
  for (uint32_t lid : {3u, 8u}) {
    EXPECT_EQ(Failure(lid), "Failed to parse GUID2Lid file: /tmp/sm/guid2lid\n") << lid;
  }
}

TEST_F(KeyLookup, Guid2LidLineForms) {
  struct Case {
    const char *line;
    const char *lid;
    int result;
  };
  const Case cases[] = {
      {"0xabc 0x0004 0x0007", "6", 0},
      {"0xabc 4 7", "7", 0},
      {"0xabc 010 010", "8", 0},  // a leading 0 is octal
      {"0xabc 4 7", "8", 1},
      {"", "4", 1},
      {"0xabc  4 7", "4", 1},
      {"0xabc 4", "4", 1},
      {"0xabc x 7", "4", 1},
      {"0xabc 4 99999999999", "4", 1},
      {"0xabc", "4", 1},
  };
  for (const Case &c : cases) {
    MKey key;
    std::string guid = "unset";
    EXPECT_EQ(key.ParseGuid2LidLine(c.lid, guid, c.line), c.result) << c.line;
    EXPECT_EQ(guid, c.result == 0 ? "0xabc" : "unset") << c.line;
  }
}

// The files OpenSM wrote for a simulated fabric: 0x-prefixed GUIDs and keys, a blank line
// after every record, key 0 for every port.
TEST_F(KeyLookup, FilesWrittenByOpenSM) {
  kiv_test::PrintLogEnv env("0");
  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nvskey_enable=yes\n");
  SubnetManagerFiles("/var/cache/opensm", ReadFixture("opensm/guid2lid"),
                     ReadFixture("opensm/guid2mkey"));
  for (uint32_t lid : {1u, 2u, 3u}) {
    EXPECT_EQ(Failure(lid), "") << lid;
  }
  EXPECT_EQ(Failure(4), "Failed to parse GUID2Lid file: /var/cache/opensm//guid2lid\n");

  // No guid2vskey: one Warning line and key 0.
  std::string out = kiv_test::CaptureOut([] {
    VSKey key;
    EXPECT_EQ(key.GetVSKey(2), 0u);
  });
  EXPECT_NE(out.find("[Warning]"), std::string::npos);
  EXPECT_NE(out.find("| Unable to find Guid2Key file: /var/cache/opensm//guid2vskey\n"),
            std::string::npos)
      << out;
}

TEST_F(KeyLookup, KeyFileFaults) {
  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nsm_config_dir=/tmp/sm\n");
  const std::string lid = "0x0002c90300a1b2c1 0x0001 0x0001\n";
  struct Case {
    const char *guid2mkey;
    const char *message;
  };
  const Case cases[] = {
      {"0x0002c90300a1b2c2 0x1\n", "Failed to parse GUID2Key file: /tmp/sm/guid2mkey\n"},
      {"0x0002C90300A1B2C1 0x1\n", "Failed to parse GUID2Key file: /tmp/sm/guid2mkey\n"},
      {"0x0002c90300a1b2c10 0x1\n", "Failed to parse GUID2Key file: /tmp/sm/guid2mkey\n"},
      {"", "Failed to parse GUID2Key file: /tmp/sm/guid2mkey\n"},
  };
  for (const Case &c : cases) {
    SubnetManagerFiles("/tmp/sm", lid, c.guid2mkey);
    EXPECT_EQ(Failure(1), c.message) << c.guid2mkey;
  }

  // A key that does not convert: the conversion's own exception leaves the lookup.
  struct Bad {
    const char *guid2mkey;
    const char *kind;
  };
  const Bad bad_keys[] = {{"0x0002c90300a1b2c1 zz\n", "invalid_argument"},
                          {"0x0002c90300a1b2c1\n", "invalid_argument"},
                          {"0x0002c90300a1b2c1 0x1ffffffffffffffff\n", "out_of_range"}};
  for (const Bad &bad : bad_keys) {
    SubnetManagerFiles("/tmp/sm", lid, bad.guid2mkey);
    std::string kind = "none";
    try {
      MKey key;
      key.GetMKey(1);
    } catch (const std::invalid_argument &) {
      kind = "invalid_argument";
    } catch (const std::out_of_range &) {
      kind = "out_of_range";
    }
    EXPECT_EQ(kind, bad.kind) << bad.guid2mkey;
  }

  // Present but not readable (a link that loops): the open fails.
  unlink(tree_.Real("/tmp/sm/guid2mkey").c_str());
  tree_.Symlink("/tmp/sm/guid2mkey", "/tmp/sm/guid2mkey");
  EXPECT_EQ(Failure(1), "Failed to open Guid2Key file: /tmp/sm/guid2mkey\n");
  // A guid2lid that does not open.
  unlink(tree_.Real("/tmp/sm/guid2lid").c_str());
  EXPECT_EQ(Failure(1), "Failed to open Guid2Lid file: /tmp/sm/guid2lid\n");
}

TEST_F(KeyLookup, SubnetManagerConfigurationGivesTheKeyWhenAskedFor) {
  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nsm_conf_file_path=/etc/sm.conf\n");
  tree_.File("/etc/sm.conf", "# keys\nm_key 0x0000000000000055\nm_key 0x66\n");
  MKey key;
  EXPECT_EQ(key.GetKey("4", true), 0);
  EXPECT_EQ(key.GetKeyValue(), 0x55u);
  EXPECT_EQ(key.GetSMConfigPath(), "/etc/sm.conf");

  tree_.File("/etc/kiv/kiv.conf", "mkey_enable=yes\nsm_conf_file_path=/etc/none.conf\n");
  MKey missing;
  try {
    missing.GetKey("4", true);
    ADD_FAILURE() << "no exception";
  } catch (const KivGeneralException &error) {
    EXPECT_STREQ(error.what(), "Failed to open OpenSM configuration file: /etc/none.conf\n");
  }
}

TEST_F(KeyLookup, FileExistsCountsOnlyAMissingFileAsAbsent) {
  tree_.File("/tmp/sm/present", "x");
  tree_.Symlink("/tmp/sm/loop", "/tmp/sm/loop");
  EXPECT_TRUE(FileExists("/tmp/sm/present"));
  EXPECT_TRUE(FileExists("/tmp/sm/loop"));
  EXPECT_FALSE(FileExists("/tmp/sm/absent"));
  EXPECT_FALSE(FileExists("/tmp/none/absent"));
}

}  // namespace
