// A simulated WYRUSB USB-to-I2C adapter behind a usbfs node.
#include "sim/wyrusb_adapter.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>

#include "kiv_core/device/usb_devices/wyrusb/WYRUSBIdentity.h"

namespace sim {
namespace {

// The usbfs requests, by their numbers.
constexpr unsigned long kControl = 0xC0185500;
constexpr unsigned long kBulk = 0xC0185502;
constexpr unsigned long kClaim = 0x8004550F;
constexpr unsigned long kReleaseInterface = 0x80045510;
// The switch in Ioctl relies on these values. usbfs request numbers include the size of the
// argument struct, 0x18 or 24 bytes for control and bulk, so a build with 4-byte pointers stops
// here.
static_assert(kControl == USBDEVFS_CONTROL && kBulk == USBDEVFS_BULK && kClaim == USBDEVFS_CLAIMINTERFACE &&
              kReleaseInterface == USBDEVFS_RELEASEINTERFACE);

constexpr uint8_t kReplyOk = 0;
constexpr uint8_t kReplyNack = 1;        // a target did not acknowledge
constexpr uint8_t kReplyMalformed = 2;   // the request does not have the command's form
constexpr uint8_t kReplyUnknown = 0xFF;  // no such command
constexpr size_t kDescriptorLength = 18;

void PutLe16(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

WyrusbAdapter::WyrusbAdapter(std::shared_ptr<I2cBus> bus)
    : vendor_id(kiv_core::kWYRUSBVendorId), product_id(kiv_core::kWYRUSBProductId), bus_(std::move(bus)) {}

int WyrusbAdapter::Open(int flags) {
  open_flags_ = flags;
  ++opens_;
  return 0;
}

// The claim ends with the close, so bulk transfers after a reopen fail with EPERM until the
// interface is claimed again.
void WyrusbAdapter::Close() { claimed_ = false; }

mode_t WyrusbAdapter::Mode() const { return S_IFCHR | 0664; }

// Uses up one injected fault and tells whether there was one. A count of 2 makes two calls fail; 0
// or less means no fault. Callers test it last in a condition, so a call refused for another
// reason uses up none.
bool WyrusbAdapter::Spend(int &count) {
  if (count <= 0) return false;
  --count;
  return true;
}

int WyrusbAdapter::Ioctl(unsigned long request, void *arg) {
  switch (request) {
    case kControl:
      return Control(arg);
    case kClaim:
    case kReleaseInterface: {
      const bool claim = request == kClaim;
      calls_.push_back({claim ? WyrusbCall::Kind::kClaim : WyrusbCall::Kind::kRelease});
      // Runs after the call is recorded and before it is judged, so a change the callback makes to
      // the adapter already counts for this call.
      if (during_call) during_call(calls_.back());
      if (*static_cast<unsigned *>(arg) != 0) {
        errno = EINVAL;  // the adapter has one interface
        return -1;
      }
      if (Spend(claim ? claim_failures : release_failures)) {
        errno = claim ? EBUSY : ENODEV;
        return -1;
      }
      if (!claim && !claimed_) {
        errno = EINVAL;
        return -1;
      }
      claimed_ = claim;
      return 0;
    }
    case kBulk:
      return Bulk(arg);
    default:
      errno = ENOTTY;
      return -1;
  }
}

int WyrusbAdapter::Control(void *arg) {
  auto *control = static_cast<usbdevfs_ctrltransfer *>(arg);
  calls_.push_back({WyrusbCall::Kind::kControl, 0, control->wLength, control->timeout});
  // Only GET_DESCRIPTOR of the device descriptor is answered.
  if (control->bRequestType != 0x80 || control->bRequest != 6 || control->wValue != 0x0100 || control->wIndex != 0 ||
      control->wLength < kDescriptorLength || Spend(descriptor_failures)) {
    errno = EPIPE;
    return -1;
  }
  // Bytes not set below stay 0, which in a USB device descriptor means no string descriptors and a
  // class given by the interface.
  uint8_t descriptor[kDescriptorLength] = {};
  descriptor[0] = kDescriptorLength;
  descriptor[1] = 1;  // device
  PutLe16(descriptor + 2, 0x0200);
  descriptor[7] = 64;  // control endpoint packet size
  PutLe16(descriptor + 8, vendor_id);
  PutLe16(descriptor + 10, product_id);
  PutLe16(descriptor + 12, 0x0100);
  descriptor[17] = 1;  // configurations
  // The wLength check above ensures room for all 18 bytes. A host that asks for 64 still gets 18,
  // and the return value says so.
  memcpy(control->data, descriptor, kDescriptorLength);
  return static_cast<int>(kDescriptorLength);
}

int WyrusbAdapter::Bulk(void *arg) {
  auto *transfer = static_cast<usbdevfs_bulktransfer *>(arg);
  calls_.push_back({WyrusbCall::Kind::kBulk, transfer->ep, transfer->len, transfer->timeout});
  if (during_call) during_call(calls_.back());
  if (!claimed_) {
    errno = EPERM;
    return -1;
  }
  auto *bytes = static_cast<uint8_t *>(transfer->data);
  if (transfer->ep == kOutEndpoint) {
    std::vector<uint8_t> request(bytes, bytes + transfer->len);
    requests_.push_back(request);
    if (Spend(short_outs)) {
      // Cut off: the adapter saw only part of the request and does nothing with it.
      answer_ready_ = false;
      return transfer->len ? static_cast<int>(transfer->len) - 1 : 0;
    }
    // The command runs here, bus traffic included; the IN transfer only fetches the result. One
    // answer is kept, so a second request replaces an answer not yet read.
    pending_ = Answer(request);
    answer_ready_ = true;
    return static_cast<int>(transfer->len);
  }
  if (transfer->ep != kInEndpoint) {
    errno = EINVAL;
    return -1;
  }
  // With no answer waiting the call times out at once, without using up a failed_ins fault. Such a
  // fault drops the answer, and the host has to send the request again.
  if (!answer_ready_ || Spend(failed_ins)) {
    answer_ready_ = false;
    errno = ETIMEDOUT;
    return -1;
  }
  answer_ready_ = false;
  std::vector<uint8_t> answer = pending_;
  // The status is the last byte, so the order of these two faults matters. An answer {5, 0} with
  // bad_status 7 becomes {5, 7}; if a short IN is due as well, the host gets just {5}.
  if (!answer.empty() && Spend(bad_statuses)) answer.back() = bad_status;
  if (!answer.empty() && Spend(short_ins)) answer.pop_back();
  // A smaller host buffer gets the front of the answer. The rest is lost, since answer_ready_ is
  // already cleared.
  const size_t moved = std::min<size_t>(answer.size(), transfer->len);
  memcpy(bytes, answer.data(), moved);
  return static_cast<int>(moved);
}

std::vector<uint8_t> WyrusbAdapter::Answer(const std::vector<uint8_t> &request) {
  if (request.empty()) return {kReplyMalformed};
  switch (request[0]) {
    case 1:
      return I2cRead(request);
    case 2:
      return I2cWrite(request);
    case 3:
      return request.size() == 1 ? Scan() : std::vector<uint8_t>{kReplyMalformed};
    case 10:
      return {major, minor, kReplyOk};
    case 11:
      return {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial >> 16),
              static_cast<uint8_t>(serial >> 24), kReplyOk};
    case 27:
      if (request.size() != 2) return {kReplyMalformed};
      frequency = request[1];
      return {kReplyOk};
    case 28:
      return {frequency, kReplyOk};
    default:
      return {kReplyUnknown};
  }
}

// 1, width, [write address, offset bytes when the width is not 0], read address, length.
std::vector<uint8_t> WyrusbAdapter::I2cRead(const std::vector<uint8_t> &request) {
  if (request.size() < 4) return {kReplyMalformed};
  const size_t width = request[1];
  // Width 0 leaves out the write address too, giving 4 bytes in all; width 2 gives 7. The read
  // address and length are the last two bytes either way.
  const size_t expected = width ? 5 + width : 4;
  if (request.size() != expected) return {kReplyMalformed};
  const uint8_t read_address = request[expected - 2];
  const size_t length = request[expected - 1];
  // From here on failures keep the full size, length plus one, so the host finds the status in the
  // same place as on success.
  std::vector<uint8_t> answer(length + 1, 0);
  // Bit 0 of an address byte is the I2C direction, 1 for read. Target 0x50 is thus 0xA1 as read
  // address and 0xA0 as write address.
  if (!(read_address & 1) || (width && (request[2] & 1))) {
    answer.back() = kReplyMalformed;
    return answer;
  }
  bool ok = true;
  if (width) {
    ok = bus_->Start(request[2] >> 1, false);
    for (size_t i = 0; ok && i < width; ++i) ok = bus_->Write(request[3 + i]);
  }
  // No Stop comes before this Start: on I2C that is a repeated start, which reads on from the
  // offset just written.
  ok = ok && bus_->Start(read_address >> 1, true);
  for (size_t i = 0; ok && i < length; ++i) answer[i] = bus_->Read();
  bus_->Stop();
  answer.back() = ok ? kReplyOk : kReplyNack;
  return answer;
}

// 2, width, write address, offset bytes, length, data.
std::vector<uint8_t> WyrusbAdapter::I2cWrite(const std::vector<uint8_t> &request) {
  if (request.size() < 4) return {kReplyMalformed};
  const size_t width = request[1];
  if (request.size() < 4 + width) return {kReplyMalformed};
  // The size check above makes this index valid. In 2, 1, 0xA0, 0x10, 2 and two data bytes, the
  // length is at index 4 and the total is 4 + 1 + 2 = 7.
  const size_t length = request[3 + width];
  if (request.size() != 4 + width + length || (request[2] & 1)) return {kReplyMalformed};
  bool ok = bus_->Start(request[2] >> 1, false);
  for (size_t i = 3; ok && i < 3 + width; ++i) ok = bus_->Write(request[i]);
  // Starts one past the length byte, which is never sent to the target.
  for (size_t i = 4 + width; ok && i < request.size(); ++i) ok = bus_->Write(request[i]);
  bus_->Stop();
  return {ok ? kReplyOk : kReplyNack};
}

// One byte per answering target (its address shifted left by one), then the status.
std::vector<uint8_t> WyrusbAdapter::Scan() {
  std::vector<uint8_t> answer;
  for (unsigned address = 0; address < 128; ++address) {
    if (bus_->Start(static_cast<uint8_t>(address), false)) answer.push_back(static_cast<uint8_t>(address << 1));
    // Stop follows each probe, answered or not, so that none runs into the next.
    bus_->Stop();
  }
  // A negative scan_cut keeps the whole list; 2 keeps the two lowest answering addresses. The
  // status is added after the cut, so a shortened scan still reports success.
  if (scan_cut >= 0 && answer.size() > static_cast<size_t>(scan_cut)) answer.resize(static_cast<size_t>(scan_cut));
  answer.push_back(kReplyOk);
  return answer;
}

std::shared_ptr<WyrusbAdapter> InstallWyrusbAdapter(std::shared_ptr<I2cBus> bus, const std::string &path) {
  auto adapter = std::make_shared<WyrusbAdapter>(std::move(bus));
  // The hook gets the same object the caller receives, so fault counts set on it later act on
  // calls through the path.
  plat_test::AddHook(path, adapter);
  return adapter;
}

}  // namespace sim
