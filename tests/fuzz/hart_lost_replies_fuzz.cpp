// The HART tool's changes when replies are lost: a create, a destroy or an apply whose
// register accesses lose their request or their completion at points the input chooses,
// on the simulated adapter with a consistent device behind it. Whatever is lost, the tool
// settles what it can by reading the device again (a group or partition create or destroy,
// the apply's restore), closes every handle and gives the device's semaphore back, and an
// apply that reports success leaves exactly the file's groups.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/fault_plan.h"
#include "sim/sim_adapter.h"
#include "sim/sim_server_options.h"
#include "tests/fuzz/fuzz_driver_scene.h"
#include "tests/fuzz/fuzz_stdout.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"
#include "tool/utility_functions.h"

namespace {

constexpr const char *kNode = "/dev/zun/wyr4129_pciconf0";

// ICMD places, as the tool tests count them: the control word is read twice when the
// device is opened and four times per register access, the fourth read being the first of
// the wait for completion, which gives up after kPollLimit failed reads (set short through
// the environment: the 5120 of a normal run would make each lost completion cost most of
// a run's time); one request is written into the mailbox per register access.
constexpr uint64_t kControlWord = 0;
constexpr int kPollLimit = 16;
constexpr uint64_t kMailbox = 0x100000;

struct OldGroup {
  uint16_t id;
  const char *name;
  std::initializer_list<int> harts;
};
const OldGroup kOldGroups[] = {
    {1, "old one", {0, 1, 2, 3}}, {2, "sixteen chars ok", {4, 5}}, {3, "x", {63}}, {5, "b", {11}}};

// Files the apply reads: new groups, one taking an old group's name and HARTs, none, and
// more groups than the device has room for.
const char *const kFiles[] = {
    R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})",
    R"({"hart_groups": [{"name": "old one", "range": "0-3"}, {"name": "c", "range": "20-23"}]})",
    R"({"hart_groups": []})",
    R"({"hart_groups": [{"name": "n1", "range": "30"}, {"name": "n2", "range": "31"},
                        {"name": "n3", "range": "32"}, {"name": "n4", "range": "33"},
                        {"name": "n5", "range": "34"}]})",
};
// What the apply leaves on success, per file: names in file order.
const std::vector<std::vector<std::string>> kApplied = {
    {"a", "b"}, {"old one", "c"}, {}, {"n1", "n2", "n3", "n4", "n5"}};

struct Scene {
  Scene() {
    fuzz_scene::DriverNodeScene(kNode);
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
    plat_test::SeedRandom(7);
    setenv("KIV_ICMD_TIMEOUT", std::to_string(kPollLimit).c_str(), 1);
    unsetenv("KIV_CMD_SLEEP");
  }
};

// The loss rules: pairs of bytes, the kind and the register access (counted from 1 from
// the operation's open of the device) it strikes.
void AddLosses(sim::FaultPlan &faults, const uint8_t *data, size_t size) {
  for (size_t k = 0; k + 1 < size && k < 8; k += 2) {
    const int access = 1 + data[k + 1] % 48;
    switch (data[k] % 3) {
      case 0:  // carried out, its completion never seen
        faults.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead, {true, EIO, 0}, 2 + 4 * access,
                                kPollLimit, kControlWord);
        break;
      case 1:  // the request never reaches the device; the road works again after it
        faults.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite, {true, EIO, 0}, access, 1,
                                kMailbox);
        break;
      default:  // no request reaches the device from this one on
        faults.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite, {true, EIO, 0}, access,
                                sim::kForever, kMailbox);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Scene scene;
  static fuzz_stdout::Capture capture;
  if (size < 2) return 0;
  // Byte 0: the operation and the file; byte 1: which old groups (bits 0-3) and whether a
  // partition is on the device (bit 4); the rest: the losses.
  const uint8_t op = data[0] % 6;
  const size_t file = (data[0] / 6) % 4;
  reset_hart_tool_state();
  plat_test::ClearSleeps();
  sim::AdapterOptions options;
  options.limits = {64, 6, 8, 2, 4};
  auto adapter = std::make_unique<sim::SimAdapter>(options);
  adapter->AddDriverNode(kNode);
  for (int k = 0; k < 4; ++k) {
    if (!(data[1] & (1 << k))) continue;
    const OldGroup &g = kOldGroups[k];
    adapter->zva().SeedGroup({g.id, sim::GroupNameAsToolWrites(g.name), sim::MakeHartMask(g.harts)});
  }
  if (data[1] & 0x10) {
    sim::HartPartition partition;
    partition.id = 1;
    partition.max_num_hart_group = 1;
    partition.vhca_ids = {3};
    partition.mask = sim::MakeHartMask({40, 41});
    adapter->zva().SeedPartition(partition);
  }

  capture.Begin();
  int rc = extract_nic_cap_ext_reg(kNode, 0);
  if (rc == 0) {
    AddLosses(adapter->device().faults(), data + 2, size - 2);
    switch (op) {
      case 0: {
        FILE *stream = fmemopen(const_cast<char *>(kFiles[file]), strlen(kFiles[file]), "r");
        if (!stream) abort();
        rc = hart_group_apply(kNode, stream);
        fclose(stream);
        break;
      }
      case 1:
        set_member_mask(12, 13, given_member_mask);
        rc = hart_group_create(kNode, "new");
        break;
      case 2: rc = hart_group_destroy(kNode, 0, kOldGroups[file].name, 1); break;
      case 3: rc = hart_group_destroy(kNode, kOldGroups[file].id, nullptr, 1); break;
      case 4:
        set_member_mask(48, 51, given_member_mask);
        set_member_mask(5, 6, given_vhca_bit_mask);
        rc = partition_create(kNode, 1);
        break;
      default: rc = partition_destroy(kNode, 1); break;
    }
  }
  capture.End();

  // Every handle closed, the semaphore given back.
  if (plat_test::OpenHookedDescriptors() != 0) __builtin_trap();
  if (adapter->device().icmd().VsecSemaphoreHeld() || adapter->device().icmd().CrSemaphoreHeld()) __builtin_trap();
  // An apply that succeeded leaves the file's groups and no other.
  if (op == 0 && rc == 0) {
    std::vector<std::string> held;
    for (const auto &entry : adapter->zva().Groups()) held.push_back(sim::TextOfToolGroupName(entry.second.name));
    if (held != kApplied[file]) __builtin_trap();
  }
  return 0;
}
