// Tests of run-time library loading and symbol lookup.
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"
#include "kiv_core/kiv_core_utils/load_shared_library/LinuxDynamicLinking.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

using SampleFunction = int (*)();

// The loader is created with each test's fixture object, so it exists before the test body sets
// KIV_PRINT_LOG or builds a tree. It is destroyed only after TearDown has run.
class DynamicLinkingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Loading writes log lines, and the logger reads KIV_PRINT_LOG only when it is created anew.
    // Dropping it here keeps one test's level from leaking into the next.
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }
  std::unique_ptr<DynamicLinking> linker_ = FactoryDynamicLinking::GetInstance();
};

// The address is called unchecked, so it must be non-null and belong to a function taking nothing
// and returning int, as both functions of the sample library do.
int Call(void *address) { return reinterpret_cast<SampleFunction>(address)(); }

TEST_F(DynamicLinkingTest, FactoryGivesAFreshLoaderEveryCall) {
  auto other = FactoryDynamicLinking::GetInstance();
  // Both objects are alive at this point, so different addresses prove different objects.
  EXPECT_NE(linker_.get(), other.get());
  EXPECT_NE(dynamic_cast<LinuxDynamicLinking *>(other.get()), nullptr);
}

TEST_F(DynamicLinkingTest, FoundSymbolIsCallableAndTheLoadIsLogged) {
  // Must come before the load: "0" lets Info lines through, and the logger is dropped so that the
  // load picks the value up.
  kiv_test::PrintLogEnv env("0");
  std::string out = kiv_test::CaptureOut([&] {
    EXPECT_EQ(linker_->LoadDynamicLibrary(KIV_SAMPLE_LIBRARY_A), 0);
  });
  // The second argument tells whether the symbol may be missing: false throws when it is not
  // found, true returns null.
  void *address = linker_->GetFunctionAddress("kiv_sample_value", false);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(Call(address), 1);

  // Brackets and parentheses are escaped to match literally, and the line number is left as digits
  // so that edits to the loader do not break the test.
  const std::string tag = R"( \[kiv_core/kiv_core_utils/load_shared_library/LinuxDynamicLinking_LoadDynamicLibrary\(\):\d+\] \| )";
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(\[Info\] \S+)" + tag + "dlopen function called, library name: " +
                      std::string(KIV_SAMPLE_LIBRARY_A) + "\n")))
      << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(\[Info\] \S+)" + tag + "Dynamic library loaded successfully: ")))
      << out;
}

TEST_F(DynamicLinkingTest, MissingSymbolIsNullWhenOptionalAndAnErrorWhenRequired) {
  linker_->LoadDynamicLibrary(KIV_SAMPLE_LIBRARY_A);
  EXPECT_EQ(linker_->GetFunctionAddress("kiv_no_such_symbol", true), nullptr);
  try {
    linker_->GetFunctionAddress("kiv_no_such_symbol", false);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &error) {
    // The symbol name follows the prefix with no separator, and the whole text is compared.
    EXPECT_STREQ(error.what(), "Failed to get the function addresskiv_no_such_symbol");
  }
}

TEST_F(DynamicLinkingTest, WithoutALibraryNothingIsFound) {
  // Not even symbols the process itself has: only the held library is searched.
  EXPECT_EQ(linker_->GetFunctionAddress("malloc", true), nullptr);
  EXPECT_THROW(linker_->GetFunctionAddress("malloc", false), std::invalid_argument);
  linker_->FreeDynamicLibrary();  // nothing held: nothing to do
}

TEST_F(DynamicLinkingTest, MissingLibraryThrowsWithTheLoadersText) {
  kiv_test::PrintLogEnv env("0");
  const std::string name = "/nonexistent/libkiv_nothing.so";
  // The exception is caught inside the lambda. If it escaped, CaptureOut would never end its
  // capture of standard output.
  std::string out = kiv_test::CaptureOut([&] {
    try {
      linker_->LoadDynamicLibrary(name);
      ADD_FAILURE() << "no exception";
    } catch (const kiv_core::KivGeneralException &error) {
      std::string message = error.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(message.rfind("Failed to load the shared library: " + name + ", dlerror: ", 0), 0u)
          << message;
      EXPECT_NE(message.find("cannot open shared object file"), std::string::npos) << message;
      EXPECT_EQ(message.back(), '\n');
      EXPECT_EQ(error.GetErrorCode(), 0);
    }
  });
  EXPECT_NE(out.find("[Error] "), std::string::npos) << out;
  EXPECT_NE(out.find("| Failed to load the shared library: " + name), std::string::npos);
  EXPECT_EQ(linker_->GetFunctionAddress("kiv_sample_value", true), nullptr);
}

TEST_F(DynamicLinkingTest, SecondLoadReplacesTheLookupLibrary) {
  linker_->LoadDynamicLibrary(KIV_SAMPLE_LIBRARY_A);
  // Only library A has this symbol. It is fetched before the second load because the lookup moves
  // to B afterwards.
  void *first = linker_->GetFunctionAddress("kiv_sample_only_a", false);
  linker_->LoadDynamicLibrary(KIV_SAMPLE_LIBRARY_B);
  // Both libraries define this name, with 1 in A and 2 in B, so a 2 shows that B is searched.
  EXPECT_EQ(Call(linker_->GetFunctionAddress("kiv_sample_value", false)), 2);
  EXPECT_EQ(linker_->GetFunctionAddress("kiv_sample_only_a", true), nullptr);
  // The first library stays loaded, so what was taken from it still works.
  EXPECT_EQ(Call(first), 10);
}

TEST_F(DynamicLinkingTest, AbsolutePathsAreLoadedThroughTheSeam) {
  test_support::TempTree tree;
  tree.Dir("/usr/lib/kiv");
  // The copy needs the real location below the tree, while the load gets the path as the program
  // sees it. The directory must exist before the copy.
  std::filesystem::copy_file(KIV_SAMPLE_LIBRARY_B, tree.Real("/usr/lib/kiv/libsample.so"));
  EXPECT_EQ(linker_->LoadDynamicLibrary("/usr/lib/kiv/libsample.so"), 0);
  // The second function returns ten times the library's value, here 2 * 10.
  EXPECT_EQ(Call(linker_->GetFunctionAddress("kiv_sample_only_b", false)), 20);
  linker_->FreeDynamicLibrary();
  // The name is in library B, so null here comes from the release and not from a missing symbol.
  EXPECT_EQ(linker_->GetFunctionAddress("kiv_sample_value", true), nullptr);
}

}  // namespace
