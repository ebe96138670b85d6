// Tests of the object layer's operating-system services through the platform seam.
#include <errno.h>

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"
#include "kiv_core/kiv_core_utils/Linux.h"
#include "platform/platform_test.h"
#include "tests/support/temp_tree.h"

namespace {

class OsServicesTest : public ::testing::Test {
 protected:
  void TearDown() override { plat_test::ResetAll(); }
  std::unique_ptr<OperatingSystemAPI> os_ = FactoryOperatingSystemAPI::GetInstance();
};

TEST_F(OsServicesTest, FactoryGivesANewObjectEveryCall) {
  auto other = FactoryOperatingSystemAPI::GetInstance();
  ASSERT_NE(os_, nullptr);
  EXPECT_NE(os_.get(), other.get());
  EXPECT_NE(dynamic_cast<Linux *>(other.get()), nullptr);
}

// The length counts bytes, and only complete groups of four are swapped: 3 bytes change nothing, 6
// change one word and 8 change two. The third word lies beyond every length used and must stay as
// it was.
TEST_F(OsServicesTest, LittleToBig32SwapsEveryWholeWord) {
  struct Case {
    int length;
    unsigned expected[3];
  };
  const Case cases[] = {
      {0, {0x11223344, 0x55667788, 0x99AABBCC}},
      {3, {0x11223344, 0x55667788, 0x99AABBCC}},
      {6, {0x44332211, 0x55667788, 0x99AABBCC}},
      {8, {0x44332211, 0x88776655, 0x99AABBCC}},
  };
  for (const Case &c : cases) {
    // The swap works in place, so each case starts from a fresh array.
    unsigned words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    // Only the first word is passed, by name, yet the call goes on into the words after it as far
    // as the length reaches.
    os_->LittleToBig32(words[0], c.length);
    EXPECT_EQ(0, memcmp(words, c.expected, sizeof words)) << "length " << c.length;
  }
}

TEST_F(OsServicesTest, CreateDirectoryWorksThroughTheSeam) {
  test_support::TempTree tree;
  tree.Dir("/var/log");
  EXPECT_EQ(os_->CreateDirectoryIfNotExist("/var/log/kiv/"), 0);
  EXPECT_TRUE(tree.Exists("/var/log/kiv"));
  // A directory that already exists is reported by return value, not by an exception. Other
  // failures, such as the missing parent below, throw.
  EXPECT_EQ(os_->CreateDirectoryIfNotExist("/var/log/kiv/"), EEXIST);
  EXPECT_THROW(os_->CreateDirectoryIfNotExist("/no/parent/here"), std::runtime_error);
}

TEST_F(OsServicesTest, PathsAndNames) {
  EXPECT_EQ(os_->GetFilePath("/usr/share", "x.json"), "/usr/share/x.json");
  EXPECT_EQ(os_->GetLogDirectory(), "/var/log/kiv/");
  // This is the file name of the running test program, so renaming that binary breaks this check
  // and the log file names expected in the logger tests.
  EXPECT_EQ(os_->GetExecutableName(), "test_kiv_core");
  // The directory comes without a trailing slash, so joining it to the name with one gives back
  // the full path.
  EXPECT_EQ(os_->GetExecutableDir() + "/" + os_->GetExecutableName(),
            static_cast<Linux *>(os_.get())->GetExecutablePath());
  // A path without a slash is its own name and its own directory.
  EXPECT_EQ(Linux::NameOfPath("brenmoor"), "brenmoor");
  EXPECT_EQ(Linux::DirOfPath("brenmoor"), "brenmoor");
  EXPECT_EQ(Linux::NameOfPath("/usr/bin/brenmoor"), "brenmoor");
  EXPECT_EQ(Linux::DirOfPath("/usr/bin/brenmoor"), "/usr/bin");
}

TEST_F(OsServicesTest, FileExistsLooksUnderTheRoot) {
  test_support::TempTree tree;
  tree.File("/etc/kiv/kiv.conf", "x=1\n");
  EXPECT_TRUE(os_->FileExists("/etc/kiv/kiv.conf"));
  EXPECT_FALSE(os_->FileExists("/etc/kiv/other.conf"));
}

TEST_F(OsServicesTest, SleepGoesThroughTheSeam) {
  // Recording has to be on before the sleep. The seam counts in microseconds, so 25 milliseconds
  // appear as 25000.
  plat_test::RecordSleeps(true);
  EXPECT_EQ(os_->MilliSecondsSleep(25), 0);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>{25000});
}

TEST_F(OsServicesTest, HostNameFitsItsBuffer) {
  char name[64] = {};
  EXPECT_EQ(os_->GetHostName(name), 0);
  // A length below the array size means that the terminating zero lies inside the buffer.
  EXPECT_LT(strlen(name), sizeof name);
}

}  // namespace
