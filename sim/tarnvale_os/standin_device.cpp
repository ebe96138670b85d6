// The simulated device behind the switch-OS library stand-ins, and their test controls.
#include "sim/tarnvale_os/standin_device.h"

#include <stdio.h>
#include <stdlib.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "sim/shared_device.h"

namespace hollin_standin {

namespace {

// The device and the state file it was attached to.
struct Attachment {
  std::string path;
  std::unique_ptr<sim::SharedDevice> device;
};

Attachment &Attached() {
  static Attachment attachment;
  return attachment;
}

}  // namespace

bool WithDevice(const std::function<void(sim::AdapterParts &)> &body) {
  try {
    // A new state file (another test's device) replaces the one attached before.
    const char *variable = getenv("HOLLIN_STANDIN_STATE");
    const std::string path = variable ? variable : "";
    Attachment &attached = Attached();
    if (!attached.device || attached.path != path) {
      attached.device.reset();
      attached.device = path.empty() ? sim::SharedDevice::Create({}, "") : sim::SharedDevice::Attach(path);
      attached.path = path;
    }
    return attached.device->Transact(body);
  } catch (const std::exception &e) {
    // Every call fails the same way while the file stays missing: said once per file, so
    // that the failing command names it.
    static std::optional<std::string> told;
    const char *variable = getenv("HOLLIN_STANDIN_STATE");
    const std::string path = variable ? variable : "";
    if (told != path) {
      fprintf(stderr, "switch-OS stand-in: cannot open the state file (HOLLIN_STANDIN_STATE) %s\n", e.what());
      told = path;
    }
    return false;
  }
}

long Control(const char *name, long fallback) {
  const char *text = getenv(name);
  return text && *text ? strtol(text, nullptr, 0) : fallback;
}

bool ControlSet(const char *name) {
  const char *text = getenv(name);
  return text && *text;
}

}  // namespace hollin_standin
