// The simulated server's request parser: any request text, in any order, gets replies that
// are NUL-free texts, and the adapter behind it stays consistent.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/remote_session.h"
#include "sim/shared_device.h"
#include "tests/fuzz/fuzz_tree.h"

namespace {

sim::SharedDevice &Shared() {
  static std::unique_ptr<sim::SharedDevice> shared = sim::SharedDevice::Create(sim::ZvaLimits{}, "");
  return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Requests are NUL-ended, as on the wire.
  std::vector<std::string> requests = fuzz_tree::Pieces(data, size, 16);
  sim::RemoteSession session(Shared(), sim::RemoteServerOptions{});
  for (const std::string &request : requests) {
    if (session.closed()) break;
    for (const std::string &reply : session.Handle(request)) {
      if (reply.empty() || memchr(reply.data(), 0, reply.size())) __builtin_trap();
    }
  }
  return 0;
}
