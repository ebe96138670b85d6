// HART partitions against the simulated adapter, through open, ICMD, the register frame and
// the partition and group wrappers: what each operation prints and returns, the partitions
// the device holds afterwards, and the register accesses the journal shows.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/zva_firmware.h"
#include "tests/tool/tool_test_support.h"
#include "tests/tool/zva_device_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tool/partition_logic.h"
#include "tool/utility_functions.h"
#include "tool/zva_hart_mgmt.h"

namespace {

using tool_test::Printed;

constexpr const char *kDevice = icmd_test::kConfNode;
constexpr const char *kAbsentDevice = "/dev/zun/absent_pciconf0";

// 64 HARTs, 10 HART objects, 16 HARTs per group, 4 partitions, 8 VHCA ids per partition.
constexpr sim::ZvaLimits kLimits{64, 10, 16, 4, 8};

// How the listings show a partition, and the capability lines of partitions.
const auto &Shown = tool_test::PartitionDetails;
const auto &PartitionLines = tool_test::PartitionCapabilityLines;

// Every refused create ends with this line, after the message that gives the reason, so the
// expected texts below append it.
const std::string kCreateFailed = "HART partition creation failed.\n";
const std::string kOverlapHarts =
    "There is an overlap of HARTs between the mask given and another existing HART object "
    "(group/partition)\n";
const std::string kOverlapVhcas =
    "There is an overlap of VHCA IDs between the VHCA IDs given and another existing HART "
    "partition. A VHCA's ID can belong at most to a single partition\n";

// The register accesses of a journal, one line each: "GET partition 3", "GET group 7",
// "SET partition create", "SET partition destroy 2".
std::vector<std::string> Accesses(const sim::Journal &journal) {
  std::vector<std::string> lines;
  for (const sim::JournalEntry &e : journal.Registers()) {
    const bool get = e.method == sim::kMethodGet;
    std::string line = get ? "GET " : "SET ";
    if (e.reg_id == sim::kRegHartGroup) {
      line += "group " + std::to_string(sim::UnpackGroupRequest(e.image.data()).id);
    } else if (e.reg_id == sim::kRegHartPartition) {
      // Operation 0 is shown as a create and any other value as a destroy. A create has no id to
      // show, because its request carries 0 and the new id comes back in the reply.
      sim::PartitionRequest r = sim::UnpackPartitionRequest(e.image.data());
      if (get) line += "partition " + std::to_string(r.id);
      else if (r.operation == 0) line += "partition create";
      else line += "partition destroy " + std::to_string(r.id);
    } else {
      // A register the tests don't expect still gets a line, so an extra access makes a comparison
      // fail instead of going unseen.
      line += "register " + std::to_string(e.reg_id);
    }
    lines.push_back(line);
  }
  return lines;
}

// Both ends are included: Reads("partition", 1, 2) gives "GET partition 1" and "GET partition 2".
// If last is below first the list is empty.
std::vector<std::string> Reads(const std::string &what, int first, int last) {
  std::vector<std::string> lines;
  for (int id = first; id <= last; ++id) lines.push_back("GET " + what + " " + std::to_string(id));
  return lines;
}

// Joins two access lists in the order the device should see them. The left list is taken by value,
// so the caller's own list doesn't change.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Seeds of the device before an operation.
sim::HartPartition Partition(uint16_t id, uint16_t groups, std::vector<uint16_t> vhcas,
                             sim::HartMask harts) {
  sim::HartPartition p;
  p.id = id;
  p.max_num_hart_group = groups;
  p.vhca_ids = std::move(vhcas);
  p.mask = harts;
  return p;
}

// The group's partition_id keeps its default here. A test that wants the group inside a partition
// sets it afterwards, as Destroy does.
sim::HartGroup Group(uint16_t id, const std::string &name, sim::HartMask harts) {
  sim::HartGroup g;
  g.id = id;
  g.name = sim::MakeGroupName(name);
  g.mask = harts;
  return g;
}

// Device() seeds the partitions before the groups, so a group that names a partition finds it
// already present.
struct Seeds {
  std::vector<sim::HartPartition> partitions;
  std::vector<sim::HartGroup> groups;
};

// A partition as the device holds it, for comparing device states.
std::string Describe(const sim::HartPartition &p) {
  // The id, the group reservation, the VHCA ids in stored order and the HARTs all go into the
  // text, for example "2 groups 0 vhcas 5 6 harts 8 9". A change to any of these fields therefore
  // shows up when two states are compared as strings.
  std::string text = std::to_string(p.id) + " groups " + std::to_string(p.max_num_hart_group) + " vhcas";
  for (uint16_t v : p.vhca_ids) text += " " + std::to_string(v);
  text += " harts";
  for (int h : tool_test::MaskMembers(p.mask.data(), sim::kHartMaskWords)) text += " " + std::to_string(h);
  return text;
}

// Each case calls Device() first, then runs one operation through Run() or Create(), and then
// compares the output, the result, the journal and PartitionsHeld(). Device() has to come before
// Create(), because it resets the tool's global state and Create() fills the global masks.
class PartitionLogicTest : public icmd_test::IcmdTest {
 protected:
  // The tool keeps its limits and masks in globals that outlive the fixture, so they are reset
  // here to keep one test from affecting the next.
  void TearDown() override {
    IcmdTest::TearDown();
    reset_hart_tool_state();
  }

  // A fresh run on an adapter with these limits and objects: the capability read has
  // stored the limits and the journal starts after it.
  void Device(const sim::ZvaLimits &limits, const Seeds &seeds = {}) {
    // The reset comes first so that nothing from the previous case in a loop is left over. The
    // limits are then read back through the capability register, as the tool itself does, and the
    // journal is cleared last so that this read doesn't appear in the expected accesses.
    reset_hart_tool_state();
    sim::AdapterOptions options;
    options.limits = limits;
    Adapter(options);
    // The ASSERT macros need a function that returns void, and a failure leaves only this helper.
    // The calling test continues, and the message gives the id that could not be seeded.
    for (const auto &p : seeds.partitions) ASSERT_EQ(adapter_->zva().SeedPartition(p), 0) << p.id;
    for (const auto &g : seeds.groups) ASSERT_EQ(adapter_->zva().SeedGroup(g), 0) << g.id;
    ASSERT_EQ(extract_nic_cap_ext_reg(kDevice, 0), 0);
    device().journal().Clear();
  }

  // This asks the simulator for its state and not the register, so it adds nothing to the journal
  // and can be called between Device() and the check of the accesses.
  std::vector<std::string> PartitionsHeld() {
    std::vector<std::string> held;
    for (const auto &[id, p] : adapter_->zva().Partitions()) held.push_back(Describe(p));
    return held;
  }

  // Runs an operation and returns what it printed; its result goes to *result.
  std::string Run(const std::function<int()> &operation, int *result) {
    return Printed([&] { *result = operation(); });
  }

  // partition_create takes only the device and the group count; the VHCA ids and HARTs reach it
  // through the two global masks filled here. Parsing accepts "63-64" even with 64 HARTs on the
  // device, so the limit is left to the operation. The masks remain set afterwards, and the create
  // test compares the request with them.
  std::string Create(const char *vhcas, const char *harts, uint16_t groups, int *result,
                     const char *on = kDevice) {
    EXPECT_EQ(parse_member_mask(vhcas, given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
    EXPECT_EQ(parse_member_mask(harts, given_member_mask, HART_MASK_WORDS), 0);
    return Run([&] { return partition_create(on, groups); }, result);
  }
};

// The test of successful creates leaves accesses empty and works out the expected list from the
// limits; the refusal test compares the field. The default for the last field lets a case leave
// out the device unless it wants the absent one.
struct CreateCase {
  const char *name;
  sim::ZvaLimits limits;
  Seeds seeds;
  const char *vhcas;
  const char *harts;
  uint16_t groups;
  std::string printed;
  std::vector<std::string> accesses;
  const char *on = kDevice;
};

// Partition 2 reserves 3 groups and two groups exist: 1 + 3 + 2 = 6 of the 10 objects in use.
const Seeds kSixInUse{{Partition(2, 3, {9}, sim::MakeHartRange(40, 47))},
                      {Group(1, "a", sim::MakeHartMask({50})), Group(4, "b", sim::MakeHartMask({51}))}};

// The partition part follows the device's limit, while the group part always covers ids 1 to 15.
// With 4 partitions this makes 4 + 15 = 19 reads, partitions first.
std::vector<std::string> ScanOf(int partitions) {
  return Reads("partition", 1, partitions) + Reads("group", 1, 15);
}

TEST_F(PartitionLogicTest, CreateSendsTheListInOrderAndPrintsTheDevicesReply) {
  // The existing partition has a longer VHCA list than the new one and is read last: a
  // request that took the scan's reads would carry its list.
  const Seeds seeds{{Partition(3, 1, {10, 11, 12, 13, 14, 15}, sim::MakeHartRange(40, 47))},
                    {Group(1, "g1", sim::MakeHartMask({50, 51}))}};
  const CreateCase cases[] = {
      {"list 5,1-3", kLimits, seeds, "5,1-3", "0-3", 2, "Partition created successfully-\n" + Shown(1, 2, "1,2,3,5", "0,1,2,3"), {}},
      // 6 + 3 groups < 10: the most a new partition may ask for.
      {"largest reservation that fits", kLimits, kSixInUse, "7", "20-21,63", 3, "Partition created successfully-\n" + Shown(1, 3, "7", "20,21,63"), {}},
      // The register's count field holds 255 ids.
      {"255 VHCA ids", {64, 10, 16, 4, 256}, {}, "0-254", "5", 0, "Partition created successfully-\n" + Shown(
                                                                                                            1, 0, [] {
                                                                                                              // The text "0,1,...,254" is built on the spot; the
                                                                                                              // conditional leaves out the comma before the first
                                                                                                              // id.
                                                                                                              std::string ids;
                                                                                                              for (int v = 0; v <= 254; ++v) ids += (v ? "," : "") + std::to_string(v);
                                                                                                              return ids;
                                                                                                            }(),
                                                                                                            "5"),
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Device(c.limits, c.seeds);
    const auto before = PartitionsHeld();
    int result = 1;
    EXPECT_EQ(Create(c.vhcas, c.harts, c.groups, &result), c.printed);
    EXPECT_EQ(result, 0);
    // The whole scan has to come before the single write, since the budget and overlap checks rest
    // on what it finds.
    EXPECT_EQ(Accesses(device().journal()), ScanOf(c.limits.partitions) + std::vector<std::string>{"SET partition create"});

    // The request: id 0, no modify selection, this partition's list and HARTs only.
    const auto sets = device().journal().Registers(sim::kRegHartPartition);
    // The journal lists the scan's reads of this register as well. The write is the last access,
    // so back() picks the create request.
    const sim::PartitionRequest request = sim::UnpackPartitionRequest(sets.back().image.data());
    std::vector<uint16_t> wanted_ids;
    for (int v : tool_test::MaskMembers(given_vhca_bit_mask, VHCA_MASK_WORDS)) wanted_ids.push_back(v);
    // The tool sends id 0 and leaves the choice to the device. The seeds hold partition 3,
    // partition 2 or none, and in each case the reply and the lookup further down show the new
    // partition as 1.
    EXPECT_EQ(request.id, 0);
    EXPECT_EQ(request.modify_field_select, 0u);
    EXPECT_EQ(request.max_num_hart_group, c.groups);
    EXPECT_EQ(request.num_vhca_id, wanted_ids.size());
    EXPECT_EQ(std::vector<uint16_t>(request.vhca_id.begin(), request.vhca_id.begin() + wanted_ids.size()),
              wanted_ids);
    // The rest of the list must be zero. In the first case the new list has four ids and the one
    // read from partition 3 has six, so a reused buffer would still hold 14 and 15 in the fifth
    // and sixth places.
    EXPECT_TRUE(std::all_of(request.vhca_id.begin() + wanted_ids.size(), request.vhca_id.end(),
                            [](uint16_t v) { return v == 0; }));
    // The request must carry exactly the HARTs given. The scan also read the masks of existing
    // partitions and groups, and none of their bits may be mixed in.
    EXPECT_EQ(std::vector<uint32_t>(request.mask.begin(), request.mask.end()),
              std::vector<uint32_t>(given_member_mask, given_member_mask + HART_MASK_WORDS));

    sim::HartPartition created;
    ASSERT_EQ(adapter_->zva().GetPartition(1, &created), 0);
    EXPECT_EQ(PartitionsHeld().size(), before.size() + 1);
    EXPECT_EQ(created.max_num_hart_group, c.groups);
    EXPECT_EQ(created.vhca_ids, wanted_ids);
    EXPECT_EQ(std::vector<uint32_t>(created.mask.begin(), created.mask.end()),
              std::vector<uint32_t>(given_member_mask, given_member_mask + HART_MASK_WORDS));
    ExpectSemaphoresFree();
  }
}

// The expected accesses show how far each refusal gets. Checks against the limits alone read
// nothing, a full set of partition ids is noticed after the partition reads and before the group
// reads, and the budget and overlap checks need the full scan.
TEST_F(PartitionLogicTest, CreateRefusalsLeaveTheDeviceAlone) {
  const sim::ZvaLimits two_partitions{64, 10, 16, 2, 8};
  const sim::ZvaLimits no_partitions{64, 10, 16, 0, 8};
  const sim::ZvaLimits three_vhcas{64, 10, 16, 4, 3};
  const sim::ZvaLimits over_register{64, 10, 16, 4, 257};
  // A limit of 256 equals the register's list size, so that check passes and the 256 ids of
  // "0-255" are refused for not fitting the count.
  const sim::ZvaLimits register_size{64, 10, 16, 4, 256};
  // Two partitions without reserved groups use only 2 of the 10 objects, so the refusal comes from
  // the partition ids and not from the object budget.
  const Seeds both_in_use{{Partition(1, 0, {20}, sim::MakeHartMask({30})),
                           Partition(2, 0, {21}, sim::MakeHartMask({31}))},
                          {}};
  // The overlap cases mix free and taken members, so one clash has to be enough. In "8-9" only
  // VHCA 9 is taken, by partition 2; in "49-50" only HART 50, by group 1; in "0,47" only HART 47,
  // by partition 2. The budget case asks for 4 groups: 6 in use + 4 + the partition itself = 11,
  // one over the 10 allowed.
  const CreateCase cases[] = {
      {"HART beyond the device", kLimits, {}, "1", "63-64", 0, "Error: A HART in the range exceeds the Max ZVA HART number available\n"
                                                               "Max number of ZVA HARTs available to use: 64\n" +
                                                                   kCreateFailed,
       {}},
      {"one VHCA id more than allowed", three_vhcas, {}, "1-4", "0", 0, "Error: Sum of requested VHCAs for the Partition exceeds the Max number of possible "
                                                                        "VHCAs that can be associated with a single HART Partition\n" +
                                                                            PartitionLines(three_vhcas) + kCreateFailed,
       {}},
      {"device allows more VHCA ids than the register holds", over_register, {}, "1", "0", 0, "Fatal error - the maximal possible number of VHCAs associated with a Partition, "
                                                                                              "exceeds register's memory capacity\n" +
                                                                                                  kCreateFailed,
       {}},
      {"256 VHCA ids do not fit the count", register_size, {}, "0-255", "0", 0, "Too many VHCA IDs given: 256, a partition can hold at most 255\n" + kCreateFailed, {}},
      {"every partition id in use", two_partitions, both_in_use, "1", "0", 0,
       "Error: There are 2 HART partitions, can't exceed Max number of ZVA HART partitions\n" +
           PartitionLines(two_partitions) + kCreateFailed,
       Reads("partition", 1, 2)},
      {"device allows no partitions", no_partitions, {}, "1", "0", 0, "Error: There are 0 HART partitions, can't exceed Max number of ZVA HART partitions\n" + PartitionLines(no_partitions) + kCreateFailed, {}},
      {"one group more than the budget", kLimits, kSixInUse, "1", "0", 4,
       "Error: There are total 6 HART Partition and Groups, request for 4 groups + new "
       "partition, exceeds Max number of ZVA HART groups\n" +
           PartitionLines(kLimits) + kCreateFailed,
       ScanOf(4)},
      {"VHCA id held by a partition", kLimits, kSixInUse, "8-9", "0", 0,
       kOverlapVhcas + kCreateFailed, ScanOf(4)},
      {"HART held by a group", kLimits, kSixInUse, "1", "49-50", 0, kOverlapHarts + kCreateFailed,
       ScanOf(4)},
      {"HART held by a partition", kLimits, kSixInUse, "1", "0,47", 0,
       kOverlapHarts + kCreateFailed, ScanOf(4)},
      {"device that cannot be opened", kLimits, {}, "1", "0", 0, std::string("Inaccessible/no privileges/invalid device: ") + kAbsentDevice + "\n" + kCreateFailed, {}, kAbsentDevice},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Device(c.limits, c.seeds);
    const auto before = PartitionsHeld();
    // The start value differs from the -1 that each case expects, so a result that was never
    // stored can't pass.
    int result = 0;
    EXPECT_EQ(Create(c.vhcas, c.harts, c.groups, &result, c.on), c.printed);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Accesses(device().journal()), c.accesses);
    EXPECT_EQ(PartitionsHeld(), before);
    ExpectSemaphoresFree();
  }
}

TEST_F(PartitionLogicTest, CreateTheDeviceRefusesReportsItsCode) {
  Device(kLimits);
  // The fault applies to writes of the partition register only, so the scan's reads succeed and
  // the create gets as far as the device. The 10 in the expected message is the object limit from
  // kLimits.
  device().faults().RegisterStatus(sim::kRegHartPartition, sim::kMethodSet, 8);
  int result = 0;
  EXPECT_EQ(Create("1", "0", 0, &result),
            "Failed to access register with code: 10a\n"
            "Make sure the sum of HART groups + partitions + each partition's max_num_hart_group, "
            "doesn't exceed 10 ZVA HART objects allowed\n" +
                kCreateFailed);
  EXPECT_EQ(result, -1);
  // The refused write is in the journal too, and it appears once: the tool doesn't repeat it.
  EXPECT_EQ(Accesses(device().journal()), ScanOf(4) + std::vector<std::string>{"SET partition create"});
  EXPECT_TRUE(PartitionsHeld().empty());
}

TEST_F(PartitionLogicTest, Destroy) {
  const sim::ZvaLimits no_partitions{64, 10, 16, 0, 8};
  // Partition 1 holds a group, so the device refuses to destroy it.
  sim::HartGroup held = Group(2, "held", sim::MakeHartMask({1}));
  // This ties the group to partition 1. The group's HART 1 is within that partition's HARTs 0 to
  // 7, and the partition reserves room for one group.
  held.partition_id = 1;
  const Seeds seeds{{Partition(1, 1, {4}, sim::MakeHartRange(0, 7)),
                     Partition(2, 0, {5, 6}, sim::MakeHartRange(8, 9))},
                    {held}};
  const std::string kFirst = "1 groups 1 vhcas 4 harts 0 1 2 3 4 5 6 7";
  const std::string kSecond = "2 groups 0 vhcas 5 6 harts 8 9";
  // This is a printf format. Its id and code are filled in by refusal(), whose buffer of 512 is
  // well above the length of the finished text.
  const std::string refused = "Unexpected error, when trying to destroy HART partition id: %d. "
                              "Error code: %s. Make sure no HART groups are configured on this "
                              "partition\nTerminating..\n";
  const auto refusal = [&](int id, const char *code) {
    char text[512];
    snprintf(text, sizeof text, refused.c_str(), id, code);
    return std::string(text);
  };
  // The upper bound of 4 in the text comes from kLimits, so this helper fits only cases that use
  // those limits.
  const auto out_of_range = [](int id) {
    return "Error: Partition ID given- " + std::to_string(id) +
           " doesn't fit HART partitions ID range - 1 <= ID <= 4\n" + PartitionLines(kLimits);
  };
  // Destroy does no scan. An id within 1 to 4 goes straight to the device as a single write, and
  // the device reports 109 for an id that holds no partition and 10a for one that still has a
  // group. Ids 0 and 5 are refused from the stored limits without any access.
  const struct {
    const char *name;
    sim::ZvaLimits limits;
    const char *on;
    uint16_t id;
    int result;
    std::string printed;
    std::vector<std::string> accesses;
    std::vector<std::string> left;  // partitions held afterwards
  } cases[] = {
      {"existing partition", kLimits, kDevice, 2, 0, "Partition with partition id: 2, was destroyed successfully\n", {"SET partition destroy 2"}, {kFirst}},
      {"partition holding a group", kLimits, kDevice, 1, -1, refusal(1, "10a"), {"SET partition destroy 1"}, {kFirst, kSecond}},
      {"id holding no partition", kLimits, kDevice, 3, -1, refusal(3, "109"), {"SET partition destroy 3"}, {kFirst, kSecond}},
      {"id 0", kLimits, kDevice, 0, -1, out_of_range(0), {}, {kFirst, kSecond}},
      {"id above the maximum", kLimits, kDevice, 5, -1, out_of_range(5), {}, {kFirst, kSecond}},
      {"device allowing no partitions", no_partitions, kDevice, 1, -1, "Error: partitions can't be created on this VHCA, nothing to destroy\n" + PartitionLines(no_partitions), {}, {}},
      {"device that cannot be opened", kLimits, kAbsentDevice, 2, -1, std::string("Inaccessible/no privileges/invalid device: ") + kAbsentDevice + "\n", {}, {kFirst, kSecond}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A device that allows no partitions can't be seeded with any, so that case starts empty and
    // its expected list of remaining partitions is empty as well.
    Device(c.limits, c.limits.partitions ? seeds : Seeds{});
    int result = 1;
    EXPECT_EQ(Run([&] { return partition_destroy(c.on, c.id); }, &result), c.printed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Accesses(device().journal()), c.accesses);
    EXPECT_EQ(PartitionsHeld(), c.left);
    ExpectSemaphoresFree();
  }
}

TEST_F(PartitionLogicTest, Query) {
  // Ids 2 and 4 are left free, so a scan has to go on past a gap. The numbers in the listing count
  // the partitions found, which is why partition 3 appears as "2)".
  const Seeds seeds{{Partition(1, 2, {7}, sim::MakeHartMask({0, 33, 63})),
                     Partition(3, 0, {1, 2, 300}, sim::MakeHartRange(4, 6))},
                    {}};
  const std::string first = Shown(1, 2, "7", "0,33,63");
  const std::string third = Shown(3, 0, "1,2,300", "4,5,6");
  // A free id is treated differently by the two kinds of query. The query for every partition
  // skips it and still returns 0, while the query for a single id reports code 109 and returns -1.
  const struct {
    const char *name;
    Seeds seeds;
    const char *on;
    uint16_t id;
    int result;
    std::string printed;
    std::vector<std::string> accesses;
  } cases[] = {
      {"every partition", seeds, kDevice, HART_PARTITION_ID_ALL, 0,
       "1) " + first + "\n2) " + third + "\nIn total there are 2 HART partitions configured.\n",
       Reads("partition", 1, 4)},
      {"every partition of a device without any", {}, kDevice, HART_PARTITION_ID_ALL, 0, "In total there are 0 HART partitions configured.\n", Reads("partition", 1, 4)},
      {"one partition", seeds, kDevice, 3, 0, third, {"GET partition 3"}},
      {"id holding no partition", seeds, kDevice, 2, -1, "Error when querying partition id: 2. Error code: 109\nTerminating..\n", {"GET partition 2"}},
      {"device that cannot be opened", seeds, kAbsentDevice, 1, -1, std::string("Inaccessible/no privileges/invalid device: ") + kAbsentDevice + "\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Device(kLimits, c.seeds);
    // A query must not change the device, so the state is taken before it and compared afterwards.
    const auto before = PartitionsHeld();
    int result = 1;
    EXPECT_EQ(Run([&] { return partition_query(c.on, c.id); }, &result), c.printed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Accesses(device().journal()), c.accesses);
    EXPECT_EQ(PartitionsHeld(), before);
    ExpectSemaphoresFree();
  }
}

// 65535 is the highest value of a 16-bit id, and adding one gives 0 again. A scan that counted in
// 16 bits up to and including the limit would never end, and one that stopped below the limit
// would miss the second partition.
TEST_F(PartitionLogicTest, ScansReachTheLastOf65535PartitionIds) {
  const sim::ZvaLimits limits{64, 10, 16, 65535, 8};
  Device(limits, {{Partition(1, 0, {1}, sim::MakeHartMask({1})),
                   Partition(65535, 0, {2}, sim::MakeHartMask({2}))},
                  {}});
  // The scan makes 65535 register reads, each with many word accesses beneath it. Turning off the
  // word records keeps the journal small, and the register entries compared at the end are still
  // recorded.
  device().journal().RecordWordAccesses(false);  // register operations are what counts here
  int result = 1;
  EXPECT_EQ(Run([] { return partition_query(kDevice, HART_PARTITION_ID_ALL); }, &result),
            "1) " + Shown(1, 0, "1", "1") + "\n2) " + Shown(65535, 0, "2", "2") +
                "\nIn total there are 2 HART partitions configured.\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Accesses(device().journal()), Reads("partition", 1, 65535));
}

TEST_F(PartitionLogicTest, FromTheCommandLine) {
  // The commands run in order on one device and depend on each other: the query and the first
  // destroy need the partition the create made, and the second destroy gets code 109 because the
  // first has removed it.
  const struct {
    std::vector<std::string> args;
    int result;
    std::string printed;
  } cases[] = {
      {{"partition", "create", "-d", kDevice, "-v", "5,1-3", "-r", "0-3", "-m", "2"}, 0, "Partition created successfully-\n" + Shown(1, 2, "1,2,3,5", "0,1,2,3")},
      {{"partition", "query", "-d", kDevice, "-p", "1"}, 0, Shown(1, 2, "1,2,3,5", "0,1,2,3")},
      {{"partition", "destroy", "-d", kDevice, "-p", "1"}, 0, "Partition with partition id: 1, was destroyed successfully\n"},
      {{"partition", "destroy", "-d", kDevice, "-p", "1"}, -1, "Unexpected error, when trying to destroy HART partition id: 1. Error code: 109. Make "
                                                               "sure no HART groups are configured on this partition\nTerminating..\n"},
  };
  // The device is set up once, outside the loop, because its partitions have to survive from one
  // command to the next.
  Device(kLimits);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Only the tool's own state is reset between commands, as if each ran in a new process. A
    // command therefore can't rely on masks or limits left by the one before it.
    reset_hart_tool_state();
    std::string printed;
    EXPECT_EQ(tool_test::RunToolCommand(c.args, &printed), c.result);
    EXPECT_EQ(printed, c.printed);
  }
  EXPECT_TRUE(PartitionsHeld().empty());
}

}  // namespace
