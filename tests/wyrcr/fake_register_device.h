// A device object of the object layer for register-path tests: it records every register
// access it is handed (operation, length, register id and the bytes it received) and
// answers with a scripted result and register status, optionally overwriting the whole
// buffer it was given. Its address-space accesses fail, so a handle served by it has no
// readable hardware id.
//
// Device objects log under /var/log/kiv: the test's root tree needs that directory.
#ifndef BRENMOOR_TESTS_WYRCR_FAKE_REGISTER_DEVICE_H
#define BRENMOOR_TESTS_WYRCR_FAKE_REGISTER_DEVICE_H

#include <string.h>

#include <string>
#include <vector>

#include "kiv_core/device/Device.h"

namespace reg_path_test {

struct RegisterCall {
  std::string op;  // "Send" (SET) or "Get" (GET)
  unsigned length;
  unsigned reg_id;
  std::vector<unsigned char> received;
};

class FakeRegisterDevice : public kiv_core::Device {
 public:
  FakeRegisterDevice(std::string &name, eCommunicationType type) : Device(name, type) {}

  int Read(unsigned, unsigned, unsigned *) override { return -1; }
  int Write(unsigned, unsigned, unsigned *) override { return -1; }
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned id, int &status) override {
    return Serve("Send", data, length, id, status);
  }
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned id, int &status) override {
    return Serve("Get", data, length, id, status);
  }

  // The script.
  int result = 0;
  int status = 0;
  bool overwrite = false;  // fill the whole buffer with `fill` before answering
  unsigned char fill = 0;

  std::vector<RegisterCall> calls;

 private:
  int Serve(const char *op, unsigned *data, unsigned length, unsigned id, int &out_status) {
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    calls.push_back({op, length, id, std::vector<unsigned char>(bytes, bytes + length)});
    if (overwrite) memset(bytes, fill, length);
    out_status = status;
    return result;
  }
};

}  // namespace reg_path_test

#endif
