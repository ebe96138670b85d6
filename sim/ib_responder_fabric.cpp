// The fabric responder's attachment to the simulated fabric and its leave.
#include "sim/ib_responder_fabric.h"

#include <infiniband/umad.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "sim/fabric_mad.h"

namespace sim {

namespace {

// Connects the process to an InfiniBand port through libibumad and later drains what is still
// arriving. AttachToFabric fills the caller's FabricAttachment with the port, one agent per class
// and the SM descriptor. QuietenFabric needs that port and the directed-route agent, so it has to
// follow a successful attach.
constexpr int kClassVersion = 1;
constexpr uint8_t kMethodGet = 0x01, kMethodSet = 0x02;
constexpr size_t kDirectedSmiAgent = 1;  // kResponderClasses[1] is 0x81
constexpr uint16_t kPermissiveLid = 0xFFFF;
constexpr int kNodeInfoTimeoutMs = 1000;
// The transaction id of the responder's own NodeInfo Get (it sends no other request).
constexpr uint64_t kQuietTid = 0x42524E51u;

bool RegisterAgents(FabricAttachment *attachment) {
  long methods[16 / sizeof(long)] = {};
  for (uint8_t method : {kMethodGet, kMethodSet}) {
    // The mask has one bit per method: Get sets bit 1 and Set bit 2 of the first word, making 0x6.
    methods[method / (8 * sizeof(long))] |= 1L << (method % (8 * sizeof(long)));
  }
  for (size_t i = 0; i < kResponderClassCount; ++i) {
    attachment->agents[i] = umad_register(attachment->port, kResponderClasses[i], kClassVersion, 0, methods);
    if (attachment->agents[i] < 0) {
      fprintf(stderr, "brenmoor_sim_ib_responder: cannot register class 0x%02x\n", kResponderClasses[i]);
      return false;
    }
  }
  return true;
}

bool OpenPortAndSmPort(FabricAttachment *attachment) {
  if (umad_init() < 0) {
    fprintf(stderr, "brenmoor_sim_ib_responder: umad_init failed\n");
    return false;
  }
  attachment->port = umad_open_port(nullptr, 0);
  if (attachment->port < 0) {
    fprintf(stderr, "brenmoor_sim_ib_responder: cannot open the MAD port\n");
    return false;
  }
  if (!RegisterAgents(attachment)) return false;
  char path[256];
  // On Linux, holding the issm device open is what marks the port as having a subnet manager, so
  // the descriptor is kept and not closed here.
  if (umad_get_issm_path(nullptr, 0, path, sizeof path) < 0 ||
      (attachment->sm_port = open(path, O_RDWR | O_CLOEXEC)) < 0) {
    fprintf(stderr, "brenmoor_sim_ib_responder: cannot claim the node's SM port\n");
    return false;
  }
  return true;
}

}  // namespace

bool AttachToFabric(FabricAttachment *attachment) {
  sigset_t end_signals, before;
  sigemptyset(&end_signals);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&end_signals, signal_number);
  // A new thread inherits its creator's signal mask, so the block has to be in place before
  // umad_init can start one.
  pthread_sigmask(SIG_BLOCK, &end_signals, &before);
  const bool attached = OpenPortAndSmPort(attachment);
  // Restored on failure as well; an end signal that arrived meanwhile is delivered once it is
  // unblocked.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return attached;
}

bool QuietenFabric(FabricAttachment *attachment, int slice_ms, int guard_slices) {
  // From here on the simulator hands this node's requests to nobody.
  if (attachment->sm_port >= 0) close(attachment->sm_port);
  // Resetting the descriptor keeps a second call from closing a number that has since been reused.
  attachment->sm_port = -1;
  std::vector<uint8_t> umad(umad_size() + kMadBytes);
  MakeLocalNodeInfoGet(static_cast<uint8_t *>(umad_get_mad(umad.data())), kQuietTid);
  umad_set_addr(umad.data(), kPermissiveLid, 0, 0, 0);
  if (umad_send(attachment->port, attachment->agents[kDirectedSmiAgent], umad.data(),
                static_cast<int>(kMadBytes), kNodeInfoTimeoutMs, 0) < 0) {
    return false;
  }
  // Only the waits that end empty count towards the guard: what is left to read is finite.
  for (int empty = 0; empty < guard_slices;) {
    // umad_recv overwrites the length, so it is set again before every wait.
    int length = static_cast<int>(kMadBytes);
    const int agent = umad_recv(attachment->port, umad.data(), &length, slice_ms);
    if (agent < 0) {
      // Any negative return counts, so a receive that keeps failing also ends the loop. With
      // slices of 100 ms and a guard of 5, about half a second of silence in total gives up.
      ++empty;
      continue;
    }
    if (length < static_cast<int>(kMadBytes)) continue;
    const FabricMadHeader header = DecodeFabricMad(static_cast<uint8_t *>(umad_get_mad(umad.data())));
    // The transaction id tells the responder's own answer from other traffic, which is read and
    // discarded.
    if (IsLocalNodeInfoAnswer(header, kQuietTid)) return true;
  }
  return false;
}

}  // namespace sim
