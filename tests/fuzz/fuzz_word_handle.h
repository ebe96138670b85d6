// A device handle whose word and block reads serve the fuzz input: the handle carries a
// device object (access type ACCESS_TYPE_SWITCH_OS), so mread4, mread4_block and the
// command interfaces above them take their answers from the input in the order they ask,
// while every write is accepted. A read the input cannot fill is answered short; when the
// input has run out the device stops answering, so every poll of the code under test ends.
//
// Device objects log under /var/log/kiv, and the waits of the polls are recorded, not
// made: WordHandle::Instance() sets up a private system tree for both.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_WORD_HANDLE_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_WORD_HANDLE_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "kiv_core/device/Device.h"
#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_guarded.h"
#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace fuzz_words {

class InputDevice : public kiv_core::Device {
 public:
  explicit InputDevice(std::string &name) : Device(name, COMMUNICATION_TYPE_SWITCH_OS) {}

  void Serve(const uint8_t *data, size_t size) {
    bytes_.assign(data, data + size);
    at_ = 0;
  }
  size_t Left() const { return bytes_.size() - at_; }

  // The next `length` bytes of the input; a short read of what is left (zeros after it)
  // when the input runs out within the read; -1, nothing written, when it has ended.
  int Read(unsigned, unsigned length, unsigned *data) override {
    if (at_ >= bytes_.size()) return -1;
    const size_t n = length < Left() ? length : Left();
    auto *out = reinterpret_cast<uint8_t *>(data);
    memcpy(out, bytes_.data() + at_, n);
    memset(out + n, 0, length - n);
    at_ += n;
    return static_cast<int>(n);
  }
  int Write(unsigned, unsigned length, unsigned *) override { return static_cast<int>(length); }
  int AccessRegisterSend(unsigned *, unsigned, unsigned, int &) override { return -1; }
  int AccessRegisterGet(unsigned *, unsigned, unsigned, int &) override { return -1; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

class WordHandle {
 public:
  // The process's one handle (a device object's end would end the process's logger too).
  static WordHandle &Instance() {
    static WordHandle *handle = new WordHandle;
    return *handle;
  }

  // A fresh handle on the device, which now serves `data`; the caller then sets what the
  // code under test expects of the handle.
  mfile *Fresh(const uint8_t *data, size_t size) {
    memset(handle_, 0, sizeof *handle_);
    handle_->fd = -1;
    handle_->secondary_fd = -1;
    handle_->remote_sock = -1;
    handle_->bar_gw_offset = 0xFFFFFFFFu;
    handle_->access_type = ACCESS_TYPE_SWITCH_OS;
    handle_->address_space = 2;
    handle_->device = static_cast<kiv_core::Device *>(device_);
    device_->Serve(data, size);
    plat_test::ClearSleeps();
    return handle_;
  }
  InputDevice &device() { return *device_; }

 private:
  WordHandle() {
    fuzz_tree::Write("/var/log/kiv/.keep", "");
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
    unsetenv("KIV_DEBUG");
    std::string name = "pexosw-0";
    device_ = new InputDevice(name);
    handle_ = wyrcr_handle::allocate_handle();
    if (!handle_) abort();
  }
  InputDevice *device_;
  mfile *handle_;
};

}  // namespace fuzz_words

#endif
