// Saving and restoring the whole mutable state of a simulated adapter as one byte string.
#include "sim/device_state.h"

#include <cstring>
#include <string>

namespace sim {

namespace {

// Turns the adapter's state into a flat byte string and back, with Writer and Reader as mirror
// images. The string carries no field tags, only the leading magic and the counts of variable
// parts, so both directions must visit the same fields in the same order and with the same widths.
// Restoring parses everything into local objects first and touches the adapter once the whole
// string has proved well formed.
constexpr uint32_t kStateMagic = 0x53494D31;  // "SIM1"

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { Raw(&v, sizeof v); }
  void U32(uint32_t v) { Raw(&v, sizeof v); }
  void I32(int32_t v) { Raw(&v, sizeof v); }
  void U64(uint64_t v) { Raw(&v, sizeof v); }
  // The count goes first, as Reader::Bytes expects: a run of 3 bytes takes 7 in the string.
  void Bytes(const uint8_t *p, size_t n) {
    U32(static_cast<uint32_t>(n));
    Raw(p, n);
  }
  void Mask(const HartMask &m) {
    for (uint32_t w : m) U32(w);
  }
  // Pairs with Reader::Semaphore, 14 bytes in all. The tools semaphore has other fields, so
  // SaveAdapterState writes it out field by field.
  void Semaphore(const IcmdEngine::Semaphore &s) {
    U8(s.held);
    U8(s.foreign);
    I32(s.foreign_tries);
    U32(s.ticket);
    I32(s.holder);
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  // Copies the value as it lies in memory, so multi-byte fields have the host's byte order and a
  // string can be read only on a machine with the same order.
  void Raw(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    out_.insert(out_.end(), b, b + n);
  }
  std::vector<uint8_t> out_;
};

// Every read checks the bytes left; after the first short read everything reads 0 and
// ok() stays false.
class Reader {
 public:
  Reader(const uint8_t *p, size_t n) : p_(p), left_(n) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return left_ == 0; }
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  // A counted run of bytes, at most `limit` long.
  std::vector<uint8_t> Bytes(size_t limit) {
    uint32_t n = U32();
    // Tested before the vector is built, so a bad count can neither read past the end nor allocate
    // for bytes that are not there.
    if (n > limit || n > left_) {
      ok_ = false;
      return {};
    }
    std::vector<uint8_t> v(p_, p_ + n);
    Skip(n);
    return v;
  }
  // A count of items of at least `item_bytes` each: refused when they cannot all be there.
  uint32_t Count(size_t item_bytes) {
    uint32_t n = U32();
    // Dividing avoids the overflow that n * item_bytes could have. With 20 bytes left and 8-byte
    // items, 2 passes and 3 is refused.
    if (item_bytes && n > left_ / item_bytes) ok_ = false;
    return ok_ ? n : 0;
  }
  HartMask Mask() {
    HartMask m{};
    for (uint32_t &w : m) w = U32();
    return m;
  }
  IcmdEngine::Semaphore Semaphore() {
    IcmdEngine::Semaphore s;
    s.held = U8() != 0;
    s.foreign = U8() != 0;
    s.foreign_tries = I32();
    s.ticket = U32();
    s.holder = I32();
    return s;
  }

 private:
  // The fixed-width reads all end here. memcpy is needed because p_ can stand at any alignment: a
  // single U8 moves it by one byte.
  template <typename T>
  T Get() {
    T v{};
    if (!ok_ || left_ < sizeof v) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, p_, sizeof v);
    Skip(sizeof v);
    return v;
  }
  // Callers have already compared n with left_; without that the subtraction would wrap and every
  // later length check would pass.
  void Skip(size_t n) {
    p_ += n;
    left_ -= n;
  }
  const uint8_t *p_;
  size_t left_;
  bool ok_ = true;
};

}  // namespace

// A change to the sequence below needs the same change in RestoreAdapterState, and a new
// kStateMagic if older strings may still be read, since nothing else marks the layout.
std::vector<uint8_t> SaveAdapterState(const AdapterParts &parts) {
  Writer w;
  w.U32(kStateMagic);

  // A space that has hooks but no words is listed too, with a word count of 0; the hooks
  // themselves are not written.
  const std::vector<uint32_t> spaces = parts.device.SpaceIds();
  w.U32(static_cast<uint32_t>(spaces.size()));
  for (uint32_t id : spaces) {
    const auto &words = parts.device.Space(id).Words();
    w.U32(id);
    w.U32(static_cast<uint32_t>(words.size()));
    for (const auto &[address, value] : words) {
      w.U32(address);
      w.U32(value);
    }
  }

  const IcmdEngine::State icmd = parts.device.icmd().SaveState();
  w.Bytes(icmd.mailbox.data(), icmd.mailbox.size());
  w.U32(icmd.control);
  w.I32(icmd.completion_reads);
  w.I32(icmd.reads_left);
  w.I32(icmd.go_accessor);
  w.Semaphore(icmd.vsec_sem);
  w.Semaphore(icmd.cr_sem);
  w.U64(icmd.releases);
  w.U64(icmd.releases_at_last_go);
  w.U64(icmd.refused_takes);
  w.U32(icmd.commands_started);
  w.U32(icmd.commands_completed);
  w.U8(icmd.mailbox_written ? 1 : 0);

  const ToolsHcr::State &tools = parts.device.tools().SaveState();
  for (uint32_t word : tools.hcr) w.U32(word);
  w.Bytes(tools.mailbox.data(), tools.mailbox.size());
  w.I32(tools.completion_reads);
  w.I32(tools.reads_left);
  w.U8(tools.go_stuck);
  w.I32(tools.go_accessor);
  w.U8(tools.semaphore.held);
  w.U8(tools.semaphore.foreign);
  w.I32(tools.semaphore.foreign_reads);
  w.I32(tools.semaphore.holder);
  w.U32(tools.chunks_in_hold);

  const auto &violations = parts.device.protocol().Violations();
  // With 70 violations recorded, the first 64 are written and the last 6 are lost to whoever
  // restores the string.
  const size_t kept = std::min(violations.size(), kKeptViolations);
  w.U32(static_cast<uint32_t>(kept));
  for (size_t i = 0; i < kept; ++i)
    w.Bytes(reinterpret_cast<const uint8_t *>(violations[i].data()), violations[i].size());

  const ZvaLimits &limits = parts.zva.limits();
  w.U16(limits.harts);
  w.U16(limits.group_budget);
  w.U16(limits.harts_per_group);
  w.U16(limits.partitions);
  w.U16(limits.vhcas_per_partition);
  w.U32(static_cast<uint32_t>(parts.zva.Groups().size()));
  for (const auto &[id, g] : parts.zva.Groups()) {
    w.U16(id);
    w.Bytes(g.name.data(), g.name.size());
    w.Mask(g.mask);
    w.U16(g.partition_id);
  }
  w.U32(static_cast<uint32_t>(parts.zva.Partitions().size()));
  for (const auto &[id, p] : parts.zva.Partitions()) {
    w.U16(id);
    w.U16(p.max_num_hart_group);
    w.U32(static_cast<uint32_t>(p.vhca_ids.size()));
    for (uint16_t v : p.vhca_ids) w.U16(v);
    w.Mask(p.mask);
  }

  w.U8(parts.i2c.secondary);
  w.Bytes(parts.i2c.bytes.data(), parts.i2c.bytes.size());
  return w.Take();
}

bool RestoreAdapterState(const uint8_t *state, size_t size, const AdapterParts &parts) {
  Reader r(state, size);
  // Empty or too short input reads as 0 here and so fails this test as well.
  if (r.U32() != kStateMagic) return false;

  std::map<uint32_t, std::map<uint32_t, uint32_t>> spaces;
  // A space takes at least 8 bytes, its id and its word count, and a word takes exactly 8, its
  // address and its value.
  for (uint32_t n = r.Count(8); n > 0 && r.ok(); --n) {
    uint32_t id = r.U32();
    auto &words = spaces[id];
    for (uint32_t k = r.Count(8); k > 0 && r.ok(); --k) {
      // Read in its own statement: in words[r.U32()] = r.U32() the right side is evaluated first,
      // which would swap address and value.
      uint32_t address = r.U32();
      words[address] = r.U32();
    }
  }

  IcmdEngine::State icmd;
  icmd.mailbox = r.Bytes(kMailboxBytes);
  icmd.control = r.U32();
  icmd.completion_reads = r.I32();
  icmd.reads_left = r.I32();
  icmd.go_accessor = r.I32();
  icmd.vsec_sem = r.Semaphore();
  icmd.cr_sem = r.Semaphore();
  icmd.releases = r.U64();
  icmd.releases_at_last_go = r.U64();
  icmd.refused_takes = r.U64();
  icmd.commands_started = r.U32();
  icmd.commands_completed = r.U32();
  icmd.mailbox_written = r.U8() != 0;

  ToolsHcr::State tools;
  for (uint32_t &word : tools.hcr) word = r.U32();
  tools.mailbox = r.Bytes(kToolsMailboxBytes);
  tools.completion_reads = r.I32();
  tools.reads_left = r.I32();
  tools.go_stuck = r.U8() != 0;
  tools.go_accessor = r.I32();
  tools.semaphore.held = r.U8() != 0;
  tools.semaphore.foreign = r.U8() != 0;
  tools.semaphore.foreign_reads = r.I32();
  tools.semaphore.holder = r.I32();
  tools.chunks_in_hold = r.U32();

  std::vector<std::string> violations;
  // An empty text still takes the 4 bytes of its count. The limit passed below never decides, as
  // fewer than `size` bytes are left by now.
  for (uint32_t n = r.Count(4); n > 0 && r.ok(); --n) {
    std::vector<uint8_t> text = r.Bytes(size);
    violations.emplace_back(text.begin(), text.end());
  }

  ZvaLimits limits;
  limits.harts = r.U16();
  limits.group_budget = r.U16();
  limits.harts_per_group = r.U16();
  limits.partitions = r.U16();
  limits.vhcas_per_partition = r.U16();
  std::map<uint16_t, HartGroup> groups;
  // 2 covers just the id, a lower bound that keeps absurd counts out; the reads in the loop catch
  // a list that ends early.
  for (uint32_t n = r.Count(2); n > 0 && r.ok(); --n) {
    HartGroup g;
    g.id = r.U16();
    std::vector<uint8_t> name = r.Bytes(kGroupNameBytes);
    std::copy(name.begin(), name.end(), g.name.begin());
    g.mask = r.Mask();
    g.partition_id = r.U16();
    groups[g.id] = g;
  }
  std::map<uint16_t, HartPartition> partitions;
  for (uint32_t n = r.Count(2); n > 0 && r.ok(); --n) {
    HartPartition p;
    p.id = r.U16();
    p.max_num_hart_group = r.U16();
    for (uint32_t k = r.Count(2); k > 0 && r.ok(); --k) p.vhca_ids.push_back(r.U16());
    p.mask = r.Mask();
    partitions[p.id] = p;
  }

  I2cMemory i2c;
  i2c.secondary = r.U8();
  std::vector<uint8_t> bytes = r.Bytes(i2c.bytes.size());
  // AtEnd() refuses trailing bytes. The sizes need their own test because Reader::Bytes accepts
  // runs below its limit: a 100-byte I2C memory would otherwise parse and leave the other 156
  // bytes zero.
  if (!r.ok() || !r.AtEnd() || bytes.size() != i2c.bytes.size() ||
      icmd.mailbox.size() != kMailboxBytes || tools.mailbox.size() != kToolsMailboxBytes)
    return false;
  std::copy(bytes.begin(), bytes.end(), i2c.bytes.begin());

  // Everything parsed: only now does the adapter change.
  for (uint32_t id : parts.device.SpaceIds())
    if (!spaces.count(id)) parts.device.Space(id).ReplaceWords({});
  // Words are replaced, not merged, and the loop above has emptied the spaces the string does not
  // name; otherwise words written after the save would linger.
  for (auto &[id, words] : spaces) parts.device.Space(id).ReplaceWords(std::move(words));
  parts.device.icmd().RestoreState(icmd);
  parts.device.tools().RestoreState(tools);
  // Cleared before the replay, so that the saved texts do not come on top of the current ones.
  parts.device.protocol().Clear();
  for (auto &text : violations) parts.device.protocol().Violation(std::move(text));
  parts.zva.SetLimits(limits);
  parts.zva.Replace(std::move(groups), std::move(partitions));
  parts.i2c = i2c;
  return true;
}

}  // namespace sim
