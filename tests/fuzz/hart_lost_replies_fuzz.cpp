// The HART tool's changes when replies are lost: a create, a destroy or an apply whose
// register accesses lose their request or their completion at points the input chooses,
// or that the device refuses, on the simulated adapter with a consistent device behind it,
// reached by its driver node or by a USB-to-I2C adapter that the input unplugs at one of
// its transfers (so that the handle is lost and the device must be opened anew). Whatever
// is lost, the tool settles what it can by reading the device again (a group or partition
// create or destroy, the apply's restore), closes every handle and gives the device's
// semaphore back (but where the adapter went while it held it), and every claim it prints
// holds on the device it leaves: it says "failed", "not restored" or "destroyed" only where
// the device shows the object absent, "created", "holds", "restored" or "stays" only where
// it shows it present, "not confirmed" only with a failure status, an apply that reports
// success leaves exactly the file's groups, and one that fails accounts for every group the
// device holds. A line that says the device "may" hold an object is held against the device
// and the access whose reply was lost: the object is where the line says, or the change it
// names was carried out without its answer reaching the tool, and no read the tool made
// after the road last failed shows the answer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/fault_plan.h"
#include "sim/sim_adapter.h"
#include "sim/sim_server_options.h"
#include "tests/fuzz/fuzz_driver_scene.h"
#include "tests/fuzz/fuzz_stdout.h"
#include "tests/fuzz/fuzz_unplugged_adapter.h"
#include "tests/fuzz/hart_claims.h"
#include "tests/fuzz/hart_device_record.h"
#include "tests/fuzz/hart_may_lines.h"
#include "tests/tool/icmd_fault_places.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"
#include "tool/utility_functions.h"

namespace {

using hart_claims::Between;
using hart_claims::Broken;
using hart_claims::DeviceRecord;
using hart_claims::GroupAt;
using hart_claims::GroupNamed;
using hart_claims::MayLine;
using hart_claims::NumberAt;
using hart_claims::Printed;
using hart_claims::TextAt;

constexpr const char *kNode = "/dev/zun/wyr4129_pciconf0";

// The wait for a command's completion gives up after this many failed reads of the control
// word (set short through the environment: the 5120 of a normal run would make each lost
// completion cost most of a run's time).
constexpr int kPollLimit = 16;

struct OldGroup {
  uint16_t id;
  const char *name;
  std::initializer_list<int> harts;
};
const OldGroup kOldGroups[] = {
    {1, "old one", {0, 1, 2, 3}}, {2, "sixteen chars ok", {4, 5}}, {3, "x", {63}}, {5, "b", {11}}};

// The group a file names: its HARTs first to last.
struct FileGroup {
  const char *name;
  int first;
  int last;
};
// Files the apply reads: new groups (one taking an old group's name on other HARTs), one
// taking an old group's name and HARTs, none, and more groups than the device has room for.
const std::vector<std::vector<FileGroup>> kFiles = {
    {{"a", 10, 10}, {"b", 12, 12}},
    {{"old one", 0, 3}, {"c", 20, 23}},
    {},
    {{"n1", 30, 30}, {"n2", 31, 31}, {"n3", 32, 32}, {"n4", 33, 33}, {"n5", 34, 34}},
};

std::string FileText(const std::vector<FileGroup> &groups) {
  std::string text = R"({"hart_groups": [)";
  for (size_t k = 0; k < groups.size(); ++k) {
    const FileGroup &g = groups[k];
    std::string range = std::to_string(g.first);
    if (g.last != g.first) range += "-" + std::to_string(g.last);
    text += (k ? ", " : "") + std::string(R"({"name": ")") + g.name + R"(", "range": ")" + range + R"("})";
  }
  return text + "]}";
}

// The group create makes "new" of HARTs 12 and 13; the partition create one of HARTs 48 to
// 51 for VHCAs 5 and 6 with room for one group.
constexpr const char *kNewGroup = "new";
const sim::HartMask kNewGroupHarts = sim::MakeHartRange(12, 13);
const sim::HartMask kNewPartitionHarts = sim::MakeHartRange(48, 51);
const std::vector<uint16_t> kNewPartitionVhcas = {5, 6};
constexpr uint16_t kNewPartitionGroups = 1;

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
        tool_test::CompletionLostOverPolls(faults, access, kPollLimit);
        break;
      case 1:  // the request never reaches the device; the road works again after it
        tool_test::RequestsLost(faults, access, 1);
        break;
      default:  // no request reaches the device from this one on
        tool_test::RequestsLost(faults, access, sim::kForever);
        break;
    }
  }
}

// The n-th change (1 to 7) of a HART group and of a HART partition is refused by the
// device with "resource unavailable" and changes nothing; 0: none is.
void AddRefusals(sim::FaultPlan &faults, int nth) {
  if (nth == 0) return;
  constexpr uint8_t kResourceUnavailable = 8;
  faults.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, kResourceUnavailable, nth);
  faults.RegisterStatus(sim::kRegHartPartition, sim::kMethodSet, kResourceUnavailable, nth);
}

sim::HartMask OldHarts(const OldGroup &g) { return sim::MakeHartMask(g.harts); }

// A group or partition as a line of the tool shows it: its name (for a group) and id.
struct Shown {
  std::string name;
  int id = 0;
};

// The groups the printed details show (`HART group name: N, with id: I.`).
std::vector<Shown> GroupsShown(const Printed &printed) {
  std::vector<Shown> shown;
  for (const std::string &line : printed.Lines("HART group name: ")) {
    Shown group;
    size_t end = 0;
    if (Between(line, "HART group name: ", ", with id: ", &group.name, &end) && NumberAt(line, end, &group.id, &end) &&
        TextAt(line, end, "."))
      shown.push_back(group);
  }
  return shown;
}

// The partitions the printed details show (`HART Partition id: I.`).
std::vector<Shown> PartitionsShown(const Printed &printed) {
  std::vector<Shown> shown;
  for (const std::string &line : printed.Lines("HART Partition id: ")) {
    Shown partition;
    const char *const kLead = "HART Partition id: ";
    size_t end = 0;
    if (NumberAt(line, line.find(kLead) + strlen(kLead), &partition.id, &end) && TextAt(line, end, "."))
      shown.push_back(partition);
  }
  return shown;
}

void JudgeGroupCreate(const Printed &printed, const sim::ZvaModel &zva, int rc) {
  if (printed.Has("HART group creation failed.") && GroupNamed(zva, kNewGroup))
    Broken("\"creation failed\": the group is absent", printed.text());
  const bool said_present = printed.Has("Group created successfully-") || printed.Has("the device holds the group-");
  if (said_present) {
    const std::vector<Shown> shown = GroupsShown(printed);
    if (shown.size() != 1 || shown[0].name != kNewGroup ||
        !GroupAt(zva, static_cast<uint16_t>(shown[0].id), kNewGroup, kNewGroupHarts))
      Broken("the group shown as created is on the device at its id", printed.text());
  }
  if (rc == 0) {
    const sim::HartGroup *group = GroupNamed(zva, kNewGroup);
    if (!group || group->mask != kNewGroupHarts) Broken("exit 0: the group is present", printed.text());
  }
}

bool NewPartitionAt(const sim::ZvaModel &zva, uint16_t id) {
  const auto found = zva.Partitions().find(id);
  return found != zva.Partitions().end() && found->second.mask == kNewPartitionHarts &&
         found->second.vhca_ids == kNewPartitionVhcas && found->second.max_num_hart_group == kNewPartitionGroups;
}

void JudgePartitionCreate(const Printed &printed, const sim::ZvaModel &zva, int rc) {
  bool any = false;
  for (const auto &entry : zva.Partitions()) any = any || NewPartitionAt(zva, entry.first);
  if (printed.Has("HART partition creation failed.") && any)
    Broken("\"creation failed\": the partition is absent", printed.text());
  if (printed.Has("Partition created successfully-") || printed.Has("the device holds the partition-")) {
    const std::vector<Shown> shown = PartitionsShown(printed);
    if (shown.size() != 1 || !NewPartitionAt(zva, static_cast<uint16_t>(shown[0].id)))
      Broken("the partition shown as created is on the device at its id", printed.text());
  }
  if (rc == 0 && !any) Broken("exit 0: the partition is present", printed.text());
}

// A destroy said to have taken effect leaves the object absent; one reported failed (the
// usual failure line, which a lost reply gets only once a read found the object still
// there) leaves an object that was there in place.
void JudgeDestroy(const Printed &printed, bool gone, bool seeded, bool still_there, int rc) {
  const bool said_gone = printed.Has("was destroyed successfully") || printed.Has("- destructed") ||
                         printed.Has("the destroy took effect") || rc == 0;
  if (said_gone && !gone) Broken("the destroy took effect: the object is absent", printed.text());
  const bool said_failed = printed.Has("Unexpected error, when trying to destroy") ||
                           printed.Has("Failed to destroy group name");
  if (said_failed && seeded && !still_there) Broken("the destroy failed: the object stays", printed.text());
}

// The report's line of an old group: `HART group "NAME" (old id: I) TAIL`.
struct OldGroupLine {
  std::string name;
  int old_id = 0;
  std::string tail;
};
std::vector<OldGroupLine> OldGroupLines(const Printed &printed) {
  std::vector<OldGroupLine> found;
  for (const std::string &line : printed.Lines("(old id: ")) {
    OldGroupLine old;
    size_t end = 0;
    if (Between(line, "HART group \"", "\" (old id: ", &old.name, &end) && NumberAt(line, end, &old.old_id, &end) &&
        TextAt(line, end, ") ")) {
      old.tail = line.substr(end + 2);
      found.push_back(old);
    }
  }
  return found;
}

// The id of a tail `... is restored with id: I`, or -1.
int RestoredId(const std::string &tail) {
  const char *const kLead = "is restored with id: ";
  const size_t at = tail.rfind(kLead);
  int id = 0;
  size_t end = 0;
  if (at == std::string::npos || !NumberAt(tail, at + strlen(kLead), &id, &end) || end != tail.size()) return -1;
  return id;
}

// The report's new groups that stay (`New HART group "NAME" with id: I stays on the device`).
std::vector<Shown> NewGroupsThatStay(const Printed &printed) {
  std::vector<Shown> found;
  for (const std::string &line : printed.Lines("stays on the device")) {
    Shown group;
    size_t end = 0;
    if (Between(line, "New HART group \"", "\" with id: ", &group.name, &end) && NumberAt(line, end, &group.id, &end) &&
        TextAt(line, end, " stays on the device"))
      found.push_back(group);
  }
  return found;
}

// The names of the report's new groups that may be on the device (`New HART group "NAME"
// may ...` or `New HART group "NAME" (id: I) may ...`).
std::vector<std::string> NewGroupsThatMayStay(const Printed &printed) {
  std::vector<std::string> found;
  for (const std::string &line : printed.Lines("New HART group \"")) {
    std::string name;
    size_t end = 0;
    int id = 0;
    if (Between(line, "New HART group \"", "\" (id: ", &name, &end) && NumberAt(line, end, &id, &end) &&
        TextAt(line, end, ") may"))
      found.push_back(name);
    else if (Between(line, "New HART group \"", "\" may", &name, &end))
      found.push_back(name);
  }
  return found;
}

// After a failed apply: one line at most for each old group and each new group; each old
// group "restored with id: N" is group N with its name and HARTs, each "not restored" is on
// the device only where the report names a new group of that name, each new group that
// "stays" is at its id with the file's HARTs, and each old group the report leaves out is
// still at its id. And the report accounts for every group
// the device holds: saying nothing of a new group claims that the restore removed it.
void JudgeFailedApply(const Printed &printed, const sim::ZvaModel &zva, const std::vector<FileGroup> &file,
                      uint8_t seeded) {
  const std::vector<Shown> staying = NewGroupsThatStay(printed);
  const std::vector<std::string> may_stay = NewGroupsThatMayStay(printed);
  std::vector<std::string> new_named;
  for (const Shown &stays : staying) {
    const std::string &name = stays.name;
    new_named.push_back(name);
    const FileGroup *entry = nullptr;
    for (const FileGroup &g : file)
      if (g.name == name) entry = &g;
    if (!entry || !GroupAt(zva, static_cast<uint16_t>(stays.id), name, sim::MakeHartRange(entry->first, entry->last)))
      Broken("the new group \"" + name + "\" stays on the device at its id", printed.text());
  }
  for (const std::string &name : may_stay) new_named.push_back(name);
  // One line for each new group at most: the file's names are unique.
  for (size_t k = 0; k < new_named.size(); ++k)
    for (size_t j = k + 1; j < new_named.size(); ++j)
      if (new_named[k] == new_named[j]) Broken("one line for the new group \"" + new_named[k] + "\"", printed.text());

  std::vector<uint16_t> reported;
  const std::vector<OldGroupLine> old_lines = OldGroupLines(printed);
  for (const OldGroupLine &line : old_lines) {
    const uint16_t old_id = static_cast<uint16_t>(line.old_id);
    const OldGroup *old = nullptr;
    for (int k = 0; k < 4; ++k)
      if ((seeded & (1 << k)) && kOldGroups[k].id == old_id) old = &kOldGroups[k];
    if (!old || line.name != old->name) Broken("the report names an old group of the device", printed.text());
    for (uint16_t id : reported)
      if (id == old_id) Broken("one line for the old group \"" + std::string(old->name) + "\"", printed.text());
    reported.push_back(old_id);
    const std::string &tail = line.tail;
    const int restored_id = RestoredId(tail);
    if (restored_id >= 0 && !GroupAt(zva, static_cast<uint16_t>(restored_id), old->name, OldHarts(*old)))
      Broken("\"" + std::string(old->name) + "\" is restored at its new id", printed.text());
    if (tail == "is not restored") {
      const sim::HartGroup *held = GroupNamed(zva, old->name);
      bool named_as_new = false;
      for (const std::string &name : new_named) named_as_new = named_as_new || name == old->name;
      if (held && held->mask == OldHarts(*old) && !named_as_new)
        Broken("\"" + std::string(old->name) + "\" is not restored: it is absent", printed.text());
    }
  }
  for (int k = 0; k < 4; ++k) {
    const OldGroup &old = kOldGroups[k];
    if (!(seeded & (1 << k))) continue;
    bool named = false;
    for (uint16_t id : reported) named = named || id == old.id;
    if (!named && !GroupAt(zva, old.id, old.name, OldHarts(old)))
      Broken("\"" + std::string(old.name) + "\", left out of the report, is still in place", printed.text());
  }

  // Each group on the device: a new group that stays at this id or may stay, or an old group
  // (its name and HARTs) restored at this id, said to be possibly on the device, or left out
  // of the report at its own id.
  for (const auto &entry : zva.Groups()) {
    const uint16_t id = entry.first;
    const std::string name = sim::TextOfToolGroupName(entry.second.name);
    bool accounted = false;
    for (const Shown &stays : staying) accounted = accounted || (stays.id == id && stays.name == name);
    for (const std::string &may : may_stay) accounted = accounted || may == name;
    for (int k = 0; k < 4 && !accounted; ++k) {
      const OldGroup &old = kOldGroups[k];
      if (!(seeded & (1 << k)) || name != old.name || entry.second.mask != OldHarts(old)) continue;
      bool named = false;
      for (const OldGroupLine &line : old_lines) {
        if (line.old_id != old.id) continue;
        named = true;
        accounted = accounted || RestoredId(line.tail) == id || line.tail.compare(0, 4, "may ") == 0;
      }
      accounted = accounted || (!named && id == old.id);
    }
    if (!accounted)
      Broken("the report accounts for the device's group \"" + name + "\" (id: " + std::to_string(id) + ")",
             printed.text());
  }
}

void JudgeApply(const Printed &printed, const sim::ZvaModel &zva, const std::vector<FileGroup> &file, uint8_t seeded,
                int rc) {
  if (rc != 0) return JudgeFailedApply(printed, zva, file, seeded);
  // An apply that succeeded leaves the file's groups and no other.
  if (zva.Groups().size() != file.size()) Broken("exit 0: the device holds the file's groups", printed.text());
  for (const FileGroup &g : file) {
    const sim::HartGroup *held = GroupNamed(zva, g.name);
    if (!held || held->mask != sim::MakeHartRange(g.first, g.last))
      Broken("exit 0: the device holds the file's groups", printed.text());
  }
}

// What the lines that leave a change open are held against: the run's road, the device and
// what it saw, and the groups the operation could name.
struct MayContext {
  const Printed &printed;
  const sim::ZvaModel &zva;
  const DeviceRecord &record;
  bool adapter_came_back;  // the adapter's road, unplugged, and the device answers on it again
  uint8_t seeded;
  const std::vector<FileGroup> &file;  // apply's file
  const OldGroup &named;               // the group a destroy command names
  uint8_t op;
};

// The group a line names, by the name and HARTs the run gave it; false when the run gave none.
bool Subject(const MayContext &run, const MayLine &may, std::string *name, sim::HartMask *mask) {
  switch (may.kind) {
    case MayLine::kOldMayStay:
    case MayLine::kOldMayBeRestored:
      for (int k = 0; k < 4; ++k) {
        const OldGroup &old = kOldGroups[k];
        if ((run.seeded & (1 << k)) && old.id == may.id && may.name == old.name) {
          *name = old.name;
          *mask = OldHarts(old);
          return run.op == 0;
        }
      }
      return false;
    case MayLine::kNewMayStay:
    case MayLine::kNewMayStillBe:
      for (const FileGroup &g : run.file) {
        if (g.name != may.name) continue;
        *name = g.name;
        *mask = sim::MakeHartRange(g.first, g.last);
        return run.op == 0;
      }
      return false;
    case MayLine::kGroupMayBeCreated:
      *name = kNewGroup;
      *mask = kNewGroupHarts;
      return run.op == 1 && may.name == kNewGroup;
    case MayLine::kGroupMayStay:
      *name = run.named.name;
      *mask = OldHarts(run.named);
      return (run.op == 2 || run.op == 3) && may.id == run.named.id &&
             (may.name.empty() || may.name == run.named.name);
    default:
      return false;
  }
}

// The id of the group of this name and these HARTs on the device, or 0.
uint16_t IdOnDevice(const sim::ZvaModel &zva, const std::string &name, const sim::HartMask &mask) {
  for (const auto &entry : zva.Groups())
    if (GroupAt(zva, entry.first, name, mask)) return entry.first;
  return 0;
}

bool ReadsEveryId(const std::set<uint16_t> &read, int ids) {
  for (int id = 1; id <= ids; ++id)
    if (!read.count(static_cast<uint16_t>(id))) return false;
  return true;
}

// A line saying that a destroy of the object at `id` of register reg_id "was not confirmed":
// the first such destroy carried out from journal position `from` on (if its request reached
// the device at all) lost its answer on the way back.
void JudgeOpenDestroy(const MayContext &run, const MayLine &may, uint16_t reg_id, size_t from) {
  const hart_claims::Access *destroy = run.record.DestroyAfter(reg_id, static_cast<uint16_t>(may.id), from);
  if (destroy && destroy->answered)
    Broken("\"" + may.line + "\": no answer to that destroy reached the tool (the device answered " +
               std::to_string(destroy->status) + ")",
           run.printed.text());
}

// The journal position after the create of this group that got `id`, or 0 when none did.
size_t AfterCreateAt(const MayContext &run, const std::string &name, const sim::HartMask &mask, int id) {
  for (const hart_claims::Access *create : run.record.CreatesOf(name, mask))
    if (create->created_id == id) return create->at + 1;
  return 0;
}

void JudgeGroupMayLine(const MayContext &run, const MayLine &may, const std::set<uint16_t> &read) {
  std::string name;
  sim::HartMask mask{};
  if (!Subject(run, may, &name, &mask)) Broken("\"" + may.line + "\" names a group of this run", run.printed.text());
  // The reads after the road last failed show the group where it is, or show every id empty
  // of it; a line about one id (the destroy command's) is settled by a read of that id.
  const uint16_t at = IdOnDevice(run.zva, name, mask);
  if (may.kind == MayLine::kGroupMayStay ? read.count(static_cast<uint16_t>(may.id)) != 0
      : at                               ? read.count(at) != 0
                                         : ReadsEveryId(read, sim::kMaxGroupId))
    Broken("\"" + may.line + "\": no read after the road last failed shows the answer", run.printed.text());
  if (!may.destroy) return;
  // A new group's id is the one its create got; an old group's and a destroy command's are
  // the ones the run gave (Subject).
  size_t from = 0;
  if (may.kind == MayLine::kNewMayStillBe && !(from = AfterCreateAt(run, name, mask, may.id)))
    Broken("\"" + may.line + "\": the device gave the group that id", run.printed.text());
  JudgeOpenDestroy(run, may, sim::kRegHartGroup, from);
}

void JudgePartitionMayLine(const MayContext &run, const MayLine &may, const std::set<uint16_t> &read) {
  if (may.kind == MayLine::kPartitionMayBeCreated) {
    uint16_t at = 0;
    for (const auto &entry : run.zva.Partitions())
      if (NewPartitionAt(run.zva, entry.first)) at = entry.first;
    if (run.op != 4 || (at ? read.count(at) != 0 : ReadsEveryId(read, run.zva.limits().partitions)))
      Broken("\"" + may.line + "\": no read after the road last failed shows the answer", run.printed.text());
    return;
  }
  if (run.op != 5 || may.id != 1 || read.count(1) != 0)
    Broken("\"" + may.line + "\": no read after the road last failed shows the answer", run.printed.text());
  JudgeOpenDestroy(run, may, sim::kRegHartPartition, 0);
}

// Every line that says what the device may hold: sound only where no read could tell, so
// never on the adapter's road once the device answers there again (every open after the
// unplug finds an adapter plugged in), and never where the reads after the road last
// failed show the answer.
void JudgeMayLines(const MayContext &run) {
  const std::vector<MayLine> lines = hart_claims::MayLines(run.printed);
  if (!lines.empty() && run.adapter_came_back)
    Broken("\"" + lines[0].line + "\": the device cannot be read again (an open after the adapter's unplug finds it)", run.printed.text());
  const std::set<uint16_t> groups_read = run.record.IdsReadLast(sim::kRegHartGroup);
  const std::set<uint16_t> partitions_read = run.record.IdsReadLast(sim::kRegHartPartition);
  for (const MayLine &may : lines) {
    switch (may.kind) {
      case MayLine::kUnknown: Broken("\"" + may.line + "\" names what the device may hold", run.printed.text());
      case MayLine::kPartitionMayBeCreated:
      case MayLine::kPartitionMayStay: JudgePartitionMayLine(run, may, partitions_read); break;
      default: JudgeGroupMayLine(run, may, groups_read); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Scene scene;
  static fuzz_stdout::Capture capture;
  if (size < 2) return 0;
  // Byte 0: the operation and the file (or the old group a destroy names), and the road
  // (bit 0 of byte 0 / 24): the driver node, or the USB-to-I2C adapter that can be
  // unplugged; byte 1: which old groups (bits 0-3), whether a partition is on the device
  // (bit 4) and which change the device refuses (bits 5-7); the rest: on the driver node
  // the losses, on the adapter the transfer it is unplugged at (bytes 2 and 3).
  const uint8_t op = data[0] % 6;
  const size_t file = (data[0] / 6) % 4;
  const bool by_adapter = (data[0] / 24) % 2;
  const uint8_t seeded = data[1] & 0x0f;
  const bool partition_seeded = data[1] & 0x10;
  reset_hart_tool_state();
  plat_test::ClearSleeps();
  const sim::ZvaLimits limits = {64, 6, 8, 2, 4};
  std::unique_ptr<sim::SimAdapter> adapter;
  std::unique_ptr<fuzz_adapter::Road> road;
  if (by_adapter) {
    road = std::make_unique<fuzz_adapter::Road>(limits);
  } else {
    sim::AdapterOptions options;
    options.limits = limits;
    adapter = std::make_unique<sim::SimAdapter>(options);
    adapter->AddDriverNode(kNode);
  }
  sim::Device &device = road ? road->device() : adapter->device();
  sim::ZvaModel &zva = road ? road->zva() : adapter->zva();
  const char *name = road ? fuzz_adapter::kName : kNode;
  // The judge reads register accesses and failed requests only.
  device.journal().RecordWordAccesses(false);
  for (int k = 0; k < 4; ++k) {
    if (!(seeded & (1 << k))) continue;
    const OldGroup &g = kOldGroups[k];
    zva.SeedGroup({g.id, sim::GroupNameAsToolWrites(g.name), OldHarts(g)});
  }
  if (partition_seeded) {
    sim::HartPartition partition;
    partition.id = 1;
    partition.max_num_hart_group = 1;
    partition.vhca_ids = {3};
    partition.mask = sim::MakeHartMask({40, 41});
    zva.SeedPartition(partition);
  }

  const sim::ZvaModel before = zva;
  capture.Begin();
  int rc = extract_nic_cap_ext_reg(name, 0);
  if (rc == 0) {
    if (road)
      road->Arm(size >= 4 ? (data[2] << 8 | data[3]) : 0);
    else
      AddLosses(device.faults(), data + 2, size - 2);
    AddRefusals(device.faults(), data[1] >> 5);
    switch (op) {
      case 0: {
        std::string text = FileText(kFiles[file]);
        FILE *stream = fmemopen(text.data(), text.size(), "r");
        if (!stream) abort();
        rc = hart_group_apply(name, stream);
        fclose(stream);
        break;
      }
      case 1:
        set_member_mask(12, 13, given_member_mask);
        rc = hart_group_create(name, kNewGroup);
        break;
      case 2: rc = hart_group_destroy(name, 0, kOldGroups[file].name, 1); break;
      case 3: rc = hart_group_destroy(name, kOldGroups[file].id, nullptr, 1); break;
      case 4:
        set_member_mask(48, 51, given_member_mask);
        set_member_mask(5, 6, given_vhca_bit_mask);
        rc = partition_create(name, kNewPartitionGroups);
        break;
      default: rc = partition_destroy(name, 1); break;
    }
  }
  const Printed printed(capture.End());

  // Every handle closed, the semaphore given back (but by an adapter unplugged while it
  // held it).
  if (plat_test::OpenHookedDescriptors() != 0 || usb_test::Script().alive != 0) __builtin_trap();
  const bool semaphore_held = device.icmd().VsecSemaphoreHeld() || device.icmd().CrSemaphoreHeld();
  if (semaphore_held && !(road && road->unplugged())) __builtin_trap();

  if (printed.Has("not confirmed") && rc == 0) Broken("\"not confirmed\": the exit status is not 0", printed.text());
  const OldGroup &named = kOldGroups[file];
  static const std::vector<size_t> kNoTransferFailed;
  const DeviceRecord record(before, device.journal(), road ? road->failed_transfers() : kNoTransferFailed);
  JudgeMayLines({printed, zva, record, road && road->unplugged() && !semaphore_held, seeded, kFiles[file], named, op});
  switch (op) {
    case 0: JudgeApply(printed, zva, kFiles[file], seeded, rc); break;
    case 1: JudgeGroupCreate(printed, zva, rc); break;
    case 2:
    case 3:
      JudgeDestroy(printed, zva.Groups().count(named.id) == 0, seeded & (1 << file),
                   GroupAt(zva, named.id, named.name, OldHarts(named)), rc);
      break;
    case 4: JudgePartitionCreate(printed, zva, rc); break;
    default:
      JudgeDestroy(printed, zva.Partitions().count(1) == 0, partition_seeded, zva.Partitions().count(1) == 1, rc);
      break;
  }
  return 0;
}
