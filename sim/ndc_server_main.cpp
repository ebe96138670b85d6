// brenmoor_sim_ndc: serves one simulated adapter behind a simulated NDC adapter on a
// pseudo-terminal, for runs of the unmodified brenmoor by the node's name. The adapter's
// CR space answers at I2C address 0x48; its state (ICMD engine, Zva firmware) lives in the
// state file, where a test can inspect it afterwards. Serves until SIGTERM, SIGINT or
// SIGHUP.
// Test support and demo only.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/device_data_set.h"
#include "sim/end_signals.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_targets.h"
#include "sim/ndc_adapter.h"
#include "sim/ndc_pty.h"
#include "sim/shared_device.h"
#include "sim/sim_server_options.h"
#include "sim/usage_error.h"

namespace {

constexpr char kProgram[] = "brenmoor_sim_ndc";
// What brenmoor looks for in a device name to open it as an NDC adapter.
constexpr char kNdcMarker[] = "ndc-";

const char kUsage[] =
    "Usage: brenmoor_sim_ndc --link PATH [--blocking-reads] [--stop-after N]\n"
    "         [the adapter options of brenmoor_sim_server: --state-file, --hw-id, limits,\n"
    "          groups, partitions, faults]\n"
    "Makes a pseudo-terminal, links PATH (a name holding \"ndc-\") to its node and answers\n"
    "the NDC adapter's requests there until SIGTERM, SIGINT or SIGHUP, which remove the\n"
    "link (a signal ignored when it starts stays ignored). The adapter's id defaults to\n"
    "0x3301, one the I2C secondary-address probe knows.\n"
    "With --stop-after N the server ends after answering N requests, as an adapter\n"
    "unplugged mid-run. --blocking-reads makes reads of the node wait for a byte.\n"
    "--reply-delay-ms N delays every reply by N milliseconds. The remote server's\n"
    "connection options (--port, --device, --drop-after, the events) are refused: this\n"
    "server has no connections.\n";

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

struct NdcOptions {
  std::string link;
  bool blocking_reads = false;
  long stop_after = -1;
  bool hw_id_given = false;
};

// Takes the options of this server out of argv; the rest are the adapter's.
bool TakeNdcOptions(int argc, char **argv, NdcOptions *ndc, std::vector<char *> *rest, std::string *error) {
  rest->push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--link" || arg == "--stop-after") {
      if (i + 1 >= argc) {
        *error = "missing value for " + arg;
        return false;
      }
      const char *value = argv[++i];
      if (arg == "--link") {
        ndc->link = value;
      } else {
        char *end = nullptr;
        ndc->stop_after = strtol(value, &end, 10);
        if (end == value || *end || ndc->stop_after < 0) {
          *error = "bad value for --stop-after: " + std::string(value);
          return false;
        }
      }
    } else if (arg == "--blocking-reads") {
      ndc->blocking_reads = true;
    } else {
      if (arg == "--hw-id") ndc->hw_id_given = true;
      rest->push_back(argv[i]);
    }
  }
  rest->push_back(nullptr);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  NdcOptions ndc;
  std::vector<char *> rest;
  sim::ServerOptions options;
  std::string error;
  if (!TakeNdcOptions(argc, argv, &ndc, &rest, &error) ||
      !sim::ParseServerOptions(static_cast<int>(rest.size()) - 1, rest.data(), &options, &error)) {
    return sim::RefuseUsage(kProgram, error, kUsage);
  }
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (!sim::RefuseRemoteConnectionOptions(options, true, &error)) return sim::RefuseUsage(kProgram, error, kUsage);
  if (ndc.link.empty()) return sim::RefuseUsage(kProgram, "--link is required", kUsage);
  // Nothing is made for a name that brenmoor would not open as an NDC adapter.
  if (ndc.link.find(kNdcMarker) == std::string::npos) {
    fprintf(stderr, "%s: --link %s: the name must hold \"%s\", by which brenmoor knows an NDC adapter\n", kProgram,
            ndc.link.c_str(), kNdcMarker);
    return sim::kBadUsageStatus;
  }
  if (!ndc.hw_id_given) options.hw_id = HW_ID_KESTREL;
  setvbuf(stdout, nullptr, _IOLBF, 0);

  std::unique_ptr<sim::SharedDevice> shared;
  auto bus = std::make_shared<sim::I2cBus>();
  try {
    sim::DeviceOptions device;
    device.hw_id = options.hw_id;
    if (!sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), options.hw_id, &device.icmd.cr, &error))
      throw std::runtime_error(error);
    shared = sim::MakeServerDevice(options, device);
    // The CR-space target works on this process's copy of the device, which every
    // request brings up to date first.
    shared->Transact([&](sim::AdapterParts &adapter) {
      std::shared_ptr<sim::Device> copy(&adapter.device, [](sim::Device *) {});
      bus->Attach(0x48, std::make_shared<sim::I2cCrTarget>(copy));
    });
  } catch (const std::exception &e) {
    fprintf(stderr, "brenmoor_sim_ndc: %s\n", e.what());
    return 1;
  }

  std::unique_ptr<sim::NdcPty> pty;
  try {
    pty = std::make_unique<sim::NdcPty>(ndc.link, ndc.blocking_reads);
  } catch (const std::exception &e) {
    fprintf(stderr, "brenmoor_sim_ndc: %s\n", e.what());
    return 1;
  }
  sim::CatchEndSignals(on_stop);
  printf("Serving %s on %s\n", ndc.link.c_str(), pty->slave_name().c_str());

  sim::NdcAdapter adapter(bus);
  sim::NdcRequestReader reader;
  long answered = 0;
  while (!g_stop && (ndc.stop_after < 0 || answered < ndc.stop_after)) {
    std::vector<uint8_t> bytes = pty->Receive(100);
    if (bytes.empty()) continue;
    reader.Feed(bytes.data(), bytes.size());
    std::vector<uint8_t> request;
    while (reader.Next(&request) && (ndc.stop_after < 0 || answered < ndc.stop_after)) {
      std::vector<uint8_t> reply;
      shared->Transact([&](sim::AdapterParts &) { reply = adapter.Answer(request); });
      if (options.remote.reply_delay_ms > 0) usleep(static_cast<useconds_t>(options.remote.reply_delay_ms) * 1000);
      pty->Send(reply);
      ++answered;
    }
  }
  return 0;
}
