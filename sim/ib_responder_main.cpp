// brenmoor_sim_ib_responder: the simulated adapter's MAD firmware on a simulated fabric.
// It attaches to the fabric simulator through libibumad (the simulator's preload stands in
// for the kernel's MAD interface), registers agents for the subnet-management classes (LID
// and directed route) and the vendor classes 0x0A and 0x09, holds the node's SM port (the
// simulator hands a node's requests to its SM client only), and answers every request that
// reaches it with a GetResp from MadFirmware. It leaves the fabric in the order that
// sim/ib_responder_fabric.h explains. A MAD with the response bit set in its method
// is never a request: it is dropped unanswered and unjournalled, so that answers meant for
// a client that has gone (and that the simulator hands to this node) cannot start an
// endless exchange. The node it serves is a managed switch (EnhancedPort0) whose General
// Info offers register access but no software reset; its Zva firmware takes the
// simulated-adapter server's model options.
//
//   brenmoor_sim_ib_responder [--journal PATH] [--port-guid GUID] [--stop-at-register ID]
//                             [server model options]
//
// --stop-at-register ID: on the first vendor register block (attribute 0x51) of register
// ID the responder stops itself with SIGSTOP before answering it, as a node that hangs in
// the middle of a command; after SIGCONT it answers that MAD and goes on.
//
// "Responder ready." on standard output says that the agents are registered. With a
// journal, every MAD received is appended to it as one line (class, method, attribute,
// modifier, the key at bytes 24-31, the answer and the transaction id). The adapter's state is kept in the
// server option --state-file when one is given, so a test can inspect it afterwards.
#include <infiniband/umad.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <cerrno>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "sim/end_signals.h"
#include "sim/fabric_mad.h"
#include "sim/ib_responder_fabric.h"
#include "sim/mad_firmware.h"
#include "sim/shared_device.h"
#include "sim/sim_server_options.h"
#include "sim/usage_error.h"

namespace {

constexpr uint8_t kMethodResponseBit = 0x80;
constexpr uint8_t kVendorClassA = 0x0A;
constexpr uint16_t kAttrRegisterBlock = 0x51;
constexpr uint32_t kQp1Qkey = 0x80010000u;
constexpr char kUsage[] =
    "Usage: brenmoor_sim_ib_responder [--journal PATH] [--port-guid GUID] [--stop-at-register ID]\n"
    "                                 [server model options]\n"
    "Answers the MADs that reach its node of a simulated fabric (SIM_HOST names the node)\n"
    "from the simulated adapter; the server model options are those of brenmoor_sim_server.\n"
    "  --journal PATH            append one line per request received\n"
    "  --port-guid GUID          the port GUID the node reports\n"
    "  --stop-at-register ID     stop (SIGSTOP) on the first vendor register block of\n"
    "                            register ID, before answering it; SIGCONT resumes\n"
    "SIGTERM, SIGINT and SIGHUP end it normally, with status 0, leaving nothing behind; a\n"
    "signal that is ignored when it starts (as under nohup) stays ignored.\n";

// Set by SIGTERM, SIGINT and SIGHUP: the responder leaves its loop and ends normally, so
// that the fabric simulator's preload tells the simulator that this client has gone (a
// client killed outright stays registered there, and a responder started after it cannot
// attach) and removes the tree it keeps for this process.
volatile sig_atomic_t g_ending = 0;
void OnEndSignal(int) { g_ending = 1; }

// How long one wait for a MAD lasts before the end flag is looked at again.
constexpr int kReceiveSliceMs = 200;
// Empty waits for the node's own answer before the end: a guard against a fabric simulator
// that has gone, not a bound on a slow one.
constexpr int kQuietGuardSlices = 50;

struct ResponderOptions {
  std::string journal;
  uint64_t port_guid = 0x0000000000200000ull;
  int stop_at_register = -1;
  sim::ServerOptions server;
};

bool ParseOptions(int argc, char **argv, ResponderOptions *options, std::string *error) {
  std::vector<char *> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--journal" || arg == "--port-guid" || arg == "--stop-at-register") &&
        i + 1 >= argc) {
      *error = "missing value for " + arg;
      return false;
    }
    if (arg == "--journal") {
      options->journal = argv[++i];
    } else if (arg == "--port-guid") {
      char *end = nullptr;
      errno = 0;
      options->port_guid = strtoull(argv[++i], &end, 0);
      if (errno != 0 || *end != '\0') {
        *error = std::string("bad port GUID ") + argv[i];
        return false;
      }
    } else if (arg == "--stop-at-register") {
      char *end = nullptr;
      errno = 0;
      const unsigned long id = strtoul(argv[++i], &end, 0);
      if (errno != 0 || *end != '\0' || id > 0xFFFF) {
        *error = std::string("bad register id ") + argv[i];
        return false;
      }
      options->stop_at_register = static_cast<int>(id);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!sim::ParseServerOptions(static_cast<int>(rest.size()), rest.data(), &options->server, error))
    return false;
  return sim::RefuseRemoteConnectionOptions(options->server, false, error);
}

void Journal(FILE *journal, const sim::FabricMadHeader &request, const sim::MadOutcome &outcome) {
  if (!journal) return;
  fprintf(journal, "class 0x%02x method 0x%02x attr 0x%04x mod 0x%08" PRIx32 " key 0x%016" PRIx64,
          request.mgmt_class, request.method, request.attribute, request.modifier, request.key);
  if (outcome.kind == sim::MadOutcome::Kind::kNoAnswer) {
    fprintf(journal, " answer none");
  } else {
    fprintf(journal, " answer 0x%04x", outcome.mad_status);
  }
  fprintf(journal, " tid 0x%016" PRIx64 "\n", request.tid);
  fflush(journal);
}

}  // namespace

int main(int argc, char **argv) {
  ResponderOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    return sim::RefuseUsage("brenmoor_sim_ib_responder", error, kUsage);
  }
  if (options.server.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);

  std::unique_ptr<sim::SharedDevice> shared;
  try {
    sim::DeviceOptions device;
    device.hw_id = options.server.hw_id;
    shared = sim::MakeServerDevice(options.server, device);
  } catch (const std::exception &e) {
    fprintf(stderr, "brenmoor_sim_ib_responder: %s\n", e.what());
    return 1;
  }
  // The firmware keeps the semaphore and block state of the fabric node; the adapter it
  // reads is this process's copy of the shared device, brought up to date per MAD.
  std::unique_ptr<sim::MadFirmware> firmware;
  sim::MadFirmwareOptions node;
  node.node_type = sim::kNodeTypeSwitch;
  node.lid = 1;
  node.port_guid = options.port_guid;
  node.enhanced_port0 = true;
  node.sw_reset = false;
  shared->Transact([&](sim::AdapterParts &parts) {
    firmware = std::make_unique<sim::MadFirmware>(parts.device, node);
  });

  FILE *journal = nullptr;
  if (!options.journal.empty() && !(journal = fopen(options.journal.c_str(), "a"))) {
    perror("brenmoor_sim_ib_responder: journal");
    return 1;
  }
  // From here on an end signal lets the loop below end the attachment properly.
  sim::CatchEndSignals(OnEndSignal);
  sim::FabricAttachment fabric;
  if (!sim::AttachToFabric(&fabric)) return 1;
  const int port = fabric.port;
  printf("Responder ready.\n");

  std::vector<uint8_t> umad(umad_size() + sim::kMadBytes);
  while (!g_ending) {
    int length = static_cast<int>(sim::kMadBytes);
    const int agent = umad_recv(port, umad.data(), &length, kReceiveSliceMs);
    if (agent < 0) {
      if (agent == -EINTR || agent == -ETIMEDOUT || errno == EINTR || errno == ETIMEDOUT) continue;
      fprintf(stderr, "brenmoor_sim_ib_responder: receive failed (%d)\n", agent);
      return 1;
    }
    if (length < static_cast<int>(sim::kMadBytes)) continue;
    uint8_t *mad = static_cast<uint8_t *>(umad_get_mad(umad.data()));
    const sim::FabricMadHeader request = sim::DecodeFabricMad(mad);
    if (request.method & kMethodResponseBit) continue;
    if (options.stop_at_register >= 0 && request.mgmt_class == kVendorClassA &&
        request.attribute == kAttrRegisterBlock &&
        request.modifier == static_cast<uint32_t>(options.stop_at_register)) {
      options.stop_at_register = -1;
      raise(SIGSTOP);
    }
    size_t offset = 0, size = 0;
    sim::MadOutcome outcome{sim::MadOutcome::Kind::kNoAnswer, 0};
    if (sim::FabricPayloadPlace(request.mgmt_class, request.attribute, &offset, &size)) {
      shared->Transact([&](sim::AdapterParts &) {
        outcome = firmware->Handle(request.mgmt_class, request.method, request.attribute,
                                   request.modifier, mad + offset, size);
      });
    }
    Journal(journal, request, outcome);
    if (outcome.kind == sim::MadOutcome::Kind::kNoAnswer) continue;
    sim::MakeFabricReply(mad, outcome.kind == sim::MadOutcome::Kind::kMadStatus ? outcome.mad_status : 0);
    ib_mad_addr_t *address = umad_get_mad_addr(umad.data());
    if (address->qpn != 0) address->qkey = htobe32(kQp1Qkey);
    if (umad_send(port, agent, umad.data(), static_cast<int>(sim::kMadBytes), 0, 0) < 0) {
      fprintf(stderr, "brenmoor_sim_ib_responder: send failed\n");
    }
  }
  // The port stays open: the preload closes it at exit, after its reading thread is stopped.
  if (!sim::QuietenFabric(&fabric, kReceiveSliceMs, kQuietGuardSlices)) {
    fprintf(stderr, "brenmoor_sim_ib_responder: the fabric did not answer before the end\n");
  }
  if (journal) fclose(journal);
  return 0;
}
