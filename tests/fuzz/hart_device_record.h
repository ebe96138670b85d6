// What the simulated adapter saw of a run, read from its journal: the HART group and
// partition register accesses it carried out, with the status it answered, and where the
// host's road to it failed (the driver node's failed transfers, and the positions the fuzz
// target adds for the transfers of the USB-to-I2C adapter that failed). A reply reaches the
// host only when no transfer that could carry it failed between the access and the next one
// carried out (a driver request that only writes carries the next access's request, not an
// answer); a read reached it only when no transfer failed after it at all. The changes carried out are
// played again on a copy of the device's model as it was before the run, which tells the id
// each create got.
#ifndef BRENMOOR_TESTS_FUZZ_HART_DEVICE_RECORD_H
#define BRENMOOR_TESTS_FUZZ_HART_DEVICE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/journal.h"
#include "sim/sim_server_options.h"
#include "sim/zva_firmware.h"
#include "sim/zva_model.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace hart_claims {

// A driver node's request that moves words between host and device: whether it carries
// words to the host (else it only writes). False for the node's other requests, such as the
// probes an open makes, which fail on the simulated node without any road failing.
inline bool MovesWords(unsigned long request, bool *to_host) {
  switch (request) {
    case ZUN_IOC_READ4_OLD:
    case ZUN_IOC_READ4:
    case ZUN_IOC_BLOCK_READ:
    case ZUN_IOC_BLOCK_READ_RETRY:
    case ZUN_DEV_IOC_READ4:
    case ZUN_DEV_IOC_BLOCK_READ:
    case ZUN_DEV_IOC_BLOCK_READ_OLD:
      *to_host = true;
      return true;
    case ZUN_IOC_WRITE4_OLD:
    case ZUN_IOC_WRITE4:
    case ZUN_IOC_BLOCK_WRITE:
    case ZUN_DEV_IOC_WRITE4:
    case ZUN_DEV_IOC_BLOCK_WRITE:
      *to_host = false;
      return true;
    default:
      return false;
  }
}

// A HART group or partition register access the device carried out.
struct Access {
  size_t at = 0;  // its position in the journal
  uint16_t reg_id = 0;
  uint8_t method = 0;
  uint8_t status = 0;
  uint16_t id = 0;
  uint8_t operation = 0;    // of a SET
  std::string name;         // of a group SET, as text
  sim::HartMask mask{};     // of a group SET
  bool answered = false;    // its reply reached the host
  uint16_t created_id = 0;  // of a create carried out: the id the device gave
};

class DeviceRecord {
 public:
  DeviceRecord(const sim::ZvaModel &before, const sim::Journal &journal, const std::vector<size_t> &failed_transfers)
      : failures_(failed_transfers), answers_lost_(failed_transfers) {
    sim::ZvaModel replay = before;
    const std::vector<sim::JournalEntry> &entries = journal.Entries();
    for (size_t at = 0; at < entries.size(); ++at) {
      const sim::JournalEntry &e = entries[at];
      bool to_host = false;
      if (e.kind == sim::JournalEntry::Kind::kDriverRequest && !e.ok && MovesWords(e.request, &to_host)) {
        failures_.push_back(at);
        if (to_host) answers_lost_.push_back(at);
      }
      if (e.kind == sim::JournalEntry::Kind::kRegister) carried_out_.push_back(at);
      if (e.kind != sim::JournalEntry::Kind::kRegister ||
          (e.reg_id != sim::kRegHartGroup && e.reg_id != sim::kRegHartPartition))
        continue;
      Access access;
      access.at = at;
      access.reg_id = e.reg_id;
      access.method = e.method;
      access.status = e.status;
      const bool change = e.method == sim::kMethodSet && e.status == sim::kRegOk;
      if (e.reg_id == sim::kRegHartGroup && e.image.size() >= sim::kHartGroupBytes) {
        const sim::GroupRequest request = sim::UnpackGroupRequest(e.image.data());
        access.id = request.id;
        access.operation = request.operation;
        access.name = sim::TextOfToolGroupName(request.name);
        access.mask = request.mask;
        sim::HartGroup reply;
        if (change && replay.SetGroup(request, &reply) == sim::kRegOk &&
            request.operation == static_cast<uint8_t>(sim::ZvaOperation::kCreate))
          access.created_id = reply.id;
      } else if (e.reg_id == sim::kRegHartPartition && e.image.size() >= sim::kHartPartitionBytes) {
        const sim::PartitionRequest request = sim::UnpackPartitionRequest(e.image.data());
        access.id = request.id;
        access.operation = request.operation;
        sim::HartPartition reply;
        if (change) replay.SetPartition(request, &reply);
      }
      accesses_.push_back(access);
    }
    std::sort(failures_.begin(), failures_.end());
    std::sort(answers_lost_.begin(), answers_lost_.end());
    for (Access &access : accesses_) access.answered = !AnswerLostBetween(access.at, NextCarriedOut(access.at));
  }

  // The ids of register reg_id whose reads reached the host after the last failed transfer
  // and the last change of that register: what the host could tell of the device at the end.
  std::set<uint16_t> IdsReadLast(uint16_t reg_id) const {
    size_t from = failures_.empty() ? 0 : failures_.back() + 1;
    for (const Access &access : accesses_)
      if (access.reg_id == reg_id && access.method == sim::kMethodSet) from = std::max(from, access.at + 1);
    std::set<uint16_t> ids;
    for (const Access &access : accesses_)
      if (access.reg_id == reg_id && access.method == sim::kMethodGet && access.at >= from &&
          (access.status == sim::kRegOk || access.status == sim::kRegBadParameter))
        ids.insert(access.id);
    return ids;
  }

  // The first destroy of id (of register reg_id) carried out after position `from`, or null.
  const Access *DestroyAfter(uint16_t reg_id, uint16_t id, size_t from) const {
    for (const Access &access : accesses_)
      if (access.reg_id == reg_id && access.method == sim::kMethodSet && access.at >= from &&
          access.operation == static_cast<uint8_t>(sim::ZvaOperation::kDestroy) && access.id == id)
        return &access;
    return nullptr;
  }

  // The creates of this group the device carried out, in order.
  std::vector<const Access *> CreatesOf(const std::string &name, const sim::HartMask &mask) const {
    std::vector<const Access *> creates;
    for (const Access &access : accesses_)
      if (access.created_id != 0 && access.name == name && access.mask == mask) creates.push_back(&access);
    return creates;
  }

 private:
  size_t NextCarriedOut(size_t at) const {
    const auto next = std::upper_bound(carried_out_.begin(), carried_out_.end(), at);
    return next == carried_out_.end() ? SIZE_MAX : *next;
  }
  bool AnswerLostBetween(size_t after, size_t before) const {
    const auto failure = std::upper_bound(answers_lost_.begin(), answers_lost_.end(), after);
    return failure != answers_lost_.end() && *failure < before;
  }

  std::vector<size_t> failures_;      // every failed transfer
  std::vector<size_t> answers_lost_;  // those that could carry an answer
  std::vector<size_t> carried_out_;   // every register access, of any register
  std::vector<Access> accesses_;
};

}  // namespace hart_claims

#endif
