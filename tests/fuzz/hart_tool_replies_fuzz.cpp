// The HART tool reads the capability, HART-group and HART-partition registers of a device
// that answers anything: whatever the replies hold, the tool stores the limits the
// capability image carries, its walks read no more ids than there are, a listing's total
// is the number of entries it printed, a group name is printed within its 16 bytes and no
// reply is read past its image. The replies come from the simulated adapter in process,
// reached through the whole register road (driver node, ICMD, register frame, wrappers),
// whose three registers answer from the input.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/be_bytes.h"
#include "sim/sim_adapter.h"
#include "tests/fuzz/fuzz_driver_scene.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "tests/fuzz/fuzz_stdout.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"
#include "tool/utility_functions.h"
#include "wyrcr/wyrcr.h"

namespace {

constexpr const char *kNode = "/dev/zun/wyr4129_pciconf0";
constexpr size_t kCapDataAt = 16;  // capability words, big-endian

fuzz_reply::Stream g_replies;

// Register accesses of one run, and the last capability image answered.
struct Accesses {
  int group_gets = 0;
  int partition_gets = 0;
  int sets = 0;
  std::vector<uint8_t> capability;
} g_seen;

// One reply from the input: a register status (7 bits), a length byte and that many bytes
// of the image from its start; the rest of the image is zeros. Once the input has ended
// the device answers "resource unavailable", which ends every walk.
uint8_t Reply(std::vector<uint8_t> &payload) {
  if (g_replies.Ended()) return sim::kRegResourceUnavailable;
  const uint8_t status = g_replies.Byte() & 0x7F;
  const size_t length = g_replies.Byte();
  const size_t given = length < payload.size() ? length : payload.size();
  uint8_t bytes[256];
  g_replies.Take(bytes, length);
  std::fill(payload.begin(), payload.end(), 0);
  memcpy(payload.data(), bytes, given);
  return status;
}

// The adapter behind the configuration node, its three registers answered by the input.
struct Adapter {
  Adapter() {
    fuzz_scene::DriverNodeScene(kNode);
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
    plat_test::SeedRandom(7);
    unsetenv("KIV_ICMD_TIMEOUT");
    unsetenv("KIV_CMD_SLEEP");
    adapter = std::make_unique<sim::SimAdapter>();
    adapter->AddDriverNode(kNode);
    sim::Device &device = adapter->device();
    device.SetRegisterHandler(sim::kRegNicCapExt, sim::kNicCapExtBytes, [](uint8_t, std::vector<uint8_t> &payload) {
      const uint8_t status = Reply(payload);
      g_seen.capability = payload;
      return status;
    });
    device.SetRegisterHandler(sim::kRegHartGroup, sim::kHartGroupBytes, [](uint8_t method, std::vector<uint8_t> &payload) {
      (method == sim::kMethodGet ? g_seen.group_gets : g_seen.sets)++;
      return Reply(payload);
    });
    device.SetRegisterHandler(sim::kRegHartPartition, sim::kHartPartitionBytes,
                              [](uint8_t method, std::vector<uint8_t> &payload) {
                                (method == sim::kMethodGet ? g_seen.partition_gets : g_seen.sets)++;
                                return Reply(payload);
                              });
  }
  std::unique_ptr<sim::SimAdapter> adapter;
};

// The limits as the capability image carries them, read here independently of the tool.
void ExpectLimitsOfImage(const std::vector<uint8_t> &image) {
  if (image.size() < kCapDataAt + 12) __builtin_trap();
  const uint32_t w0 = sim::LoadBe32(image.data() + kCapDataAt);
  const uint32_t w1 = sim::LoadBe32(image.data() + kCapDataAt + 4);
  const uint32_t w2 = sim::LoadBe32(image.data() + kCapDataAt + 8);
  if (max_num_zva_hart != w0 >> 16 || max_num_zva_hart_group != (w0 & 0xFFFF) ||
      max_num_zva_hart_per_group != w1 >> 16 || max_num_zva_hart_partition != (w1 & 0xFFFF) ||
      max_num_partition_vhca_id != ((w2 >> 16) & 0x1FF))
    __builtin_trap();
}

size_t Occurrences(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Every group printed has its name within the 16 bytes of its slot, each byte shown as
// itself or escaped ("\x1B" for one byte): the line's rest (", with id: N.") comes after
// at most 16 of the slot's bytes, and no control byte comes before it.
void ExpectGroupNamesBounded(const std::string &out) {
  static const std::string head = "\033[36mHART group name: ";
  static const std::string rest = ".\nMember HARTs are:\n";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    size_t p = at + head.size();
    bool bounded = false;
    for (size_t slot_bytes = 0; slot_bytes <= HART_GROUP_NAME_SLOT_BYTES && !bounded && p < out.size();
         ++slot_bytes) {
      if (out.compare(p, 11, ", with id: ") == 0) {
        size_t q = p + 11;
        const size_t digits = q;
        while (q < out.size() && out[q] >= '0' && out[q] <= '9') ++q;
        bounded = q > digits && out.compare(q, rest.size(), rest) == 0;
        if (bounded) break;
      }
      const unsigned char c = static_cast<unsigned char>(out[p]);
      if (c < 0x20 || c == 0x7F) break;
      const bool escaped = out.compare(p, 2, "\\x") == 0 && p + 4 <= out.size() && isxdigit(out[p + 2]) &&
                           isxdigit(out[p + 3]);
      p += escaped ? 4 : 1;
    }
    if (!bounded) __builtin_trap();
  }
}

// Every partition printed lists as many VHCA ids as the count its line gives.
void ExpectVhcaListsCounted(const std::string &out) {
  static const std::string head = "Number of Partition's associated VHCA ids is ";
  static const std::string tail = ", numbers are listed below:\n";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const long count = strtol(out.c_str() + at + head.size(), nullptr, 10);
    const size_t list = out.find(tail, at);
    if (list == std::string::npos) __builtin_trap();
    const size_t begin = list + tail.size();
    const size_t end = out.find('\n', begin);
    if (end == std::string::npos) __builtin_trap();
    const std::string ids = out.substr(begin, end - begin);
    const long listed = ids.empty() ? 0 : 1 + static_cast<long>(Occurrences(ids, ","));
    if (listed != count || count > HART_PARTITION_MAX_VHCA_IDS) __builtin_trap();
  }
}

// A listing that succeeded ends with its total, which is the number of entries printed and
// no more than there are ids; one that failed prints no total.
void ExpectListing(int rc, const std::string &out, const std::string &entry_head, const char *what,
                   long most) {
  const std::string total = "In total there are ";
  const size_t at = out.rfind(total);
  if (rc != 0) {
    if (at != std::string::npos) __builtin_trap();
    return;
  }
  if (at == std::string::npos) __builtin_trap();
  char *end = nullptr;
  const long n = strtol(out.c_str() + at + total.size(), &end, 10);
  if (std::string(end) != std::string(" ") + what + " configured.\n") __builtin_trap();
  if (n != static_cast<long>(Occurrences(out, entry_head)) || n > most) __builtin_trap();
}

const char *const kNames[] = {"a", "group1", "fifteen_chars_x", "sixteen_chars_xy"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Adapter adapter;
  static fuzz_stdout::Capture capture;
  if (size < 2) return 0;
  // Byte 0 picks the operation (and the capability lines printed), byte 1 its argument: an
  // id, a name of the table, a HART or VHCA id, a number of groups. The rest answers the
  // register accesses in the order the tool makes them.
  const uint8_t op = data[0] % 9;
  const uint8_t arg = data[1];
  g_replies.Reset(data + 2, size - 2);
  g_seen = Accesses();
  adapter.adapter->device().journal().Clear();
  reset_hart_tool_state();
  plat_test::ClearSleeps();
  const char *name = kNames[arg % 4];

  capture.Begin();
  // Every operation starts, as a run does, with the capability read.
  int rc = extract_nic_cap_ext_reg(kNode, op == 0 ? (data[0] >> 4) % 4 : 0);
  const bool limits_read = rc == 0;
  if (limits_read) {
    switch (op) {
      case 1: rc = hart_group_query(kNode, HART_GROUP_ID_ALL, nullptr); break;
      case 2: rc = hart_group_query(kNode, arg % 17, nullptr); break;
      case 3: rc = hart_group_query(kNode, HART_GROUP_ID_ALL, name); break;
      case 4: rc = partition_query(kNode, HART_PARTITION_ID_ALL); break;
      case 5: rc = partition_query(kNode, arg); break;
      case 6:
        set_member_mask(arg % 64, -1, given_member_mask);
        rc = hart_group_create(kNode, name);
        break;
      case 7:
        set_member_mask(arg % 64, -1, given_member_mask);
        set_member_mask(arg % 8, -1, given_vhca_bit_mask);
        rc = partition_create(kNode, arg % 4);
        break;
      case 8: rc = hart_group_destroy(kNode, 0, name, 1); break;
      default: break;
    }
  }
  const std::string out = capture.End();

  if (limits_read) ExpectLimitsOfImage(g_seen.capability);
  // No walk reads an id twice: at most the 15 group ids and the partition ids there are
  // (a query of one id reads that id alone), and one change.
  const bool one_id = op == 2 || op == 5;
  if (g_seen.group_gets > (one_id ? 1 : HART_GROUP_ID_LAST) ||
      g_seen.partition_gets > (one_id ? 1 : max_num_zva_hart_partition) || g_seen.sets > 1)
    __builtin_trap();
  ExpectGroupNamesBounded(out);
  ExpectVhcaListsCounted(out);
  if (!limits_read) return 0;
  if (op == 1) ExpectListing(rc, out, "\033[36mHART group name: ", "HART groups", HART_GROUP_ID_LAST);
  if (op == 4)
    ExpectListing(rc, out, "\033[34mHART Partition id: ", "HART partitions", max_num_zva_hart_partition);
  return 0;
}
