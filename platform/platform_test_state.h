// Internal state of the seam's test half, shared by its controls (platform_test.cpp) and its
// calls (platform_test_seam.cpp).
#ifndef BRENMOOR_PLATFORM_PLATFORM_TEST_STATE_H
#define BRENMOOR_PLATFORM_PLATFORM_TEST_STATE_H

#ifndef BRENMOOR_INSIDE_PLATFORM_TEST
#error "this header is internal to the platform seam's test half"
#endif

#include <stdio.h>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "platform/seam_hook.h"

namespace plat_internal {

struct TestState {
  std::string root;  // canonical, no trailing '/'; empty when unset
  // Looked up by the caller's path text without copying it.
  std::map<std::string, std::shared_ptr<plat_test::DeviceHook>, std::less<>> hooks;
  std::map<int, std::shared_ptr<plat_test::DeviceHook>> hooked_fds;
  std::map<void *, std::shared_ptr<plat_test::DeviceHook>> hooked_maps;
  bool record_sleeps = false;
  std::vector<uint64_t> sleeps;
  uint64_t virtual_usec = 0;
  uint64_t clock_step_usec = 0;
  uint64_t real_wait_cap_usec = 5000000;
  bool seeded = false;
  std::mt19937 rng;
  bool uid_set = false;
  uid_t uid = 0;
  // A command result served by plat_run_command instead of a shell.
  bool command_set = false;
  std::string command_output;
  int command_status = 0;
  // Files and directories the code has opened (or tried to) through the seam.
  plat_test::OpenCounts opens;
  // The system path of each directory descriptor opened through the seam, for the hooks
  // and the root of the names opened inside it.
  std::map<int, std::string> dir_paths;
};

// Counts one attempt to open a file or a directory while a test state exists.
void count_file_open();
void count_dir_open();
// Counts one read of a file, or of a directory's records, while a test state exists.
void count_file_read();
void count_dir_read();
// Counts one read of a symbolic link's text while a test state exists.
void count_link_read();

// Null until a test first touches a control, which also puts the test calls in place.
TestState *state();
TestState &state_for_test();

// The seam's calls as the test state arranges them.
plat_hook::Calls *test_calls();

}  // namespace plat_internal

#endif
