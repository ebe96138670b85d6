// Tool operations against the simulated adapter through the real stack (open, ICMD, register
// frame, wrappers): an adapter with chosen limits whose capabilities the tool has read,
// seeding of groups and partitions, an apply of a file text, the device's groups afterwards,
// and the journal of HART-register accesses in a compact, comparable form.
#ifndef BRENMOOR_TESTS_TOOL_ZVA_DEVICE_FIXTURE_H
#define BRENMOOR_TESTS_TOOL_ZVA_DEVICE_FIXTURE_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/sim_server_options.h"
#include "sim/zva_firmware.h"
#include "tests/tool/tool_test_support.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tool/group_logic.h"
#include "tool/utility_functions.h"

namespace tool_test {

// One group or partition as a test seeds it or expects it on the device.
struct GroupSpec {
  uint16_t id;
  std::string name;
  std::vector<int> harts;
};
struct PartitionSpec {
  uint16_t id;
  uint16_t max_num_hart_group;
  std::vector<uint16_t> vhca_ids;
  std::vector<int> harts;
};

inline sim::HartMask MaskOf(const std::vector<int> &harts) {
  sim::HartMask mask{};
  for (int h : harts) mask[h / 32] |= 1u << (h % 32);
  return mask;
}

// "0,1,2,3" as the listings print a mask.
inline std::string HartList(const std::vector<int> &harts) {
  std::string text;
  for (int h : harts) text += (text.empty() ? "" : ",") + std::to_string(h);
  return text;
}

// One group as the listings print it.
inline std::string GroupDetails(int id, const std::string &name, const std::vector<int> &harts) {
  return "\033[36mHART group name: " + name + ", with id: " + std::to_string(id) +
         ".\nMember HARTs are:\n" + HartList(harts) + "\n\033[0m";
}

// One partition as the listings print it; vhcas and harts as comma-separated lists.
inline std::string PartitionDetails(int id, int groups, const std::string &vhcas,
                                    const std::string &harts) {
  int count = vhcas.empty() ? 0 : 1;
  for (char c : vhcas) count += c == ',';
  return "\033[34mHART Partition id: " + std::to_string(id) +
         ". Maximal number of groups: " + std::to_string(groups) +
         "\nNumber of Partition's associated VHCA ids is " + std::to_string(count) +
         ", numbers are listed below:\n" + vhcas + "\nPartition's member HARTs are:\n" + harts +
         "\n\033[0m";
}

// Compact names of register accesses: "get group 3", "create group", "destroy group 3",
// "get partition 2".
inline std::vector<std::string> Gets(const std::string &what, int first, int last) {
  std::vector<std::string> out;
  for (int id = first; id <= last; ++id) out.push_back("get " + what + " " + std::to_string(id));
  return out;
}

inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ZvaDeviceTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    reset_hart_tool_state();
  }
  void TearDown() override {
    IcmdTest::TearDown();
    reset_hart_tool_state();
  }

  // A fresh adapter with these limits, read by the tool as a run does first; the journal
  // then starts empty.
  void StartDevice(const sim::ZvaLimits &limits) {
    reset_hart_tool_state();
    sim::AdapterOptions options;
    options.limits = limits;
    Adapter(options);
    ASSERT_EQ(Printed([] { EXPECT_EQ(extract_nic_cap_ext_reg(icmd_test::kConfNode, 0), 0); }), "");
    device().journal().Clear();
  }

  sim::ZvaModel &zva() { return adapter_->zva(); }

  void Seed(const std::vector<GroupSpec> &groups, const std::vector<PartitionSpec> &partitions) {
    for (const PartitionSpec &p : partitions) {
      sim::HartPartition partition;
      partition.id = p.id;
      partition.max_num_hart_group = p.max_num_hart_group;
      partition.vhca_ids = p.vhca_ids;
      partition.mask = MaskOf(p.harts);
      ASSERT_EQ(zva().SeedPartition(partition), 0) << "partition " << p.id;
    }
    for (const GroupSpec &g : groups) {
      ASSERT_EQ(zva().SeedGroup({g.id, sim::GroupNameAsToolWrites(g.name), MaskOf(g.harts)}), 0) << "group " << g.id;
    }
  }

  // The device's groups, names in reading order.
  std::vector<GroupSpec> DeviceGroups() {
    std::vector<GroupSpec> out;
    for (const auto &[id, g] : zva().Groups()) {
      out.push_back({id, sim::TextOfToolGroupName(g.name), MaskMembers(g.mask.data(), sim::kHartMaskWords)});
    }
    return out;
  }

  void ExpectDeviceGroups(const std::vector<GroupSpec> &expected) {
    std::vector<GroupSpec> actual = DeviceGroups();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(actual[k].id, expected[k].id);
      EXPECT_EQ(actual[k].name, expected[k].name);
      EXPECT_EQ(actual[k].harts, expected[k].harts);
    }
  }

  // The device's partitions.
  std::vector<PartitionSpec> DevicePartitions() {
    std::vector<PartitionSpec> out;
    for (const auto &[id, p] : zva().Partitions()) {
      out.push_back({id, p.max_num_hart_group, p.vhca_ids,
                     MaskMembers(p.mask.data(), sim::kHartMaskWords)});
    }
    return out;
  }

  void ExpectDevicePartitions(const std::vector<PartitionSpec> &expected) {
    std::vector<PartitionSpec> actual = DevicePartitions();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(actual[k].id, expected[k].id);
      EXPECT_EQ(actual[k].max_num_hart_group, expected[k].max_num_hart_group);
      EXPECT_EQ(actual[k].vhca_ids, expected[k].vhca_ids);
      EXPECT_EQ(actual[k].harts, expected[k].harts);
    }
  }

  // Runs "hart_group apply" of the file text json on device; its result, and what it
  // printed in *printed.
  int Apply(const std::string &device, const std::string &json, std::string *printed) {
    FILE *stream = tmpfile();
    EXPECT_NE(stream, nullptr);
    if (!stream) return 99;
    EXPECT_EQ(fwrite(json.data(), 1, json.size(), stream), json.size());
    int result = 99;
    *printed = Printed([&] { result = hart_group_apply(device.c_str(), stream); });
    fclose(stream);
    return result;
  }

  // The HART-register accesses since the journal was last cleared.
  std::vector<std::string> Accesses() {
    std::vector<std::string> out;
    for (const sim::JournalEntry &e : device().journal().Registers()) {
      if (e.reg_id == sim::kRegHartGroup) {
        sim::GroupRequest r = sim::UnpackGroupRequest(e.image.data());
        if (e.method == sim::kMethodGet) out.push_back("get group " + std::to_string(r.id));
        else if (r.operation == 0) out.push_back("create group");
        else out.push_back("destroy group " + std::to_string(r.id));
      } else if (e.reg_id == sim::kRegHartPartition) {
        sim::PartitionRequest r = sim::UnpackPartitionRequest(e.image.data());
        out.push_back((e.method == sim::kMethodGet ? "get partition " : "set partition ") +
                      std::to_string(r.id));
      } else {
        out.push_back("register " + std::to_string(e.reg_id));
      }
    }
    return out;
  }

  // No handle of the tool is left open and no semaphore held.
  void ExpectNothingHeld() {
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
    ExpectSemaphoresFree();
  }
};

// Capability lines of modes 2 and 3 for the limits a test uses.
inline std::string GroupCapabilityLines(const sim::ZvaLimits &l) {
  return "Max number of ZVA HART groups: " + std::to_string(l.group_budget) +
         "\nMax number of ZVA HARTs in one ZVA HART group: " + std::to_string(l.harts_per_group) +
         "\nMax ZVA HART number available to use: " + std::to_string(l.harts) +
         "\nMax HART group name length is 15 chars\n";
}

inline std::string PartitionCapabilityLines(const sim::ZvaLimits &l) {
  return "Max number of ZVA HART partitions: " + std::to_string(l.partitions) +
         "\nMax number of VHCAs associated with a single partition: " +
         std::to_string(l.vhcas_per_partition) +
         "\nMax number of ZVA HART groups: " + std::to_string(l.group_budget) +
         "\nNote- an allocation of a partition consumes from the number of ZVA HART *groups* "
         "available to create\nMax number of ZVA HARTs available to use: " +
         std::to_string(l.harts) + "\n";
}

}  // namespace tool_test

#endif
