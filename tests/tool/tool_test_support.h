// Shared pieces of the tool's tests: a fixture that starts every test from the state of a
// fresh run, and capture of what the tool prints.
#ifndef BRENMOOR_TESTS_TOOL_TOOL_TEST_SUPPORT_H
#define BRENMOOR_TESTS_TOOL_TOOL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "tool/utility_functions.h"
#include "tool/zva_hart_mgmt.h"

namespace tool_test {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_hart_tool_state(); }
  void TearDown() override {
    plat_test::ResetAll();
    reset_hart_tool_state();
  }

  static void SetLimits(uint16_t harts, uint16_t groups, uint16_t harts_per_group,
                        uint16_t partitions = 0, uint16_t vhcas_per_partition = 0) {
    max_num_zva_hart = harts;
    max_num_zva_hart_group = groups;
    max_num_zva_hart_per_group = harts_per_group;
    max_num_zva_hart_partition = partitions;
    max_num_partition_vhca_id = vhcas_per_partition;
  }
};

// A test name for a case of a parameterised test: its index, then its text with every
// character other than a letter or a digit made an underscore.
inline std::string CaseName(size_t index, const std::string &text) {
  std::string name = std::to_string(index) + "_";
  for (char c : text) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Runs `body` and returns everything it printed on standard output.
template <typename Body>
std::string Printed(Body body) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  body();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Runs the command line "<program> <args>" in-process; returns parse_tool_args's result and
// puts what it printed in *printed.
inline int RunToolCommand(std::vector<std::string> args, std::string *printed,
                          const std::string &program = "brenmoor") {
  args.insert(args.begin(), program);
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int result = 99;
  *printed = Printed([&] { result = parse_tool_args(static_cast<int>(args.size()), argv.data()); });
  return result;
}

// The numbers whose bits are set in a mask of `words` words.
inline std::vector<int> MaskMembers(const uint32_t *mask, int words) {
  std::vector<int> members;
  for (int n = 0; n < words * 32; ++n) {
    if (mask[n / 32] & (1u << (n % 32))) members.push_back(n);
  }
  return members;
}

// Numbers first..last, both included.
inline std::vector<int> Numbers(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

inline std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tool_test

#endif
