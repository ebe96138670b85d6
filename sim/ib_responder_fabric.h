// The fabric responder's attachment to the simulated fabric and its leave, in the order
// that the fabric simulator's preload survives.
//
// The preload reads the simulator's socket on a thread of its own and queues each MAD it
// reads for the port. That thread outlives a closed port: a MAD that reaches it after the
// close is queued on freed memory (the process crashes in the thread). At exit the preload
// stops the thread while holding a lock that the thread takes after each MAD it reads: a
// MAD read just then leaves both waiting for ever. So the port is never closed here (the
// preload closes it at exit, after its thread), and before the end the responder makes
// sure that the thread has nothing more to read: it gives up the node's SM port, after
// which the simulator hands it no more requests, then asks its own node for its NodeInfo
// and takes every MAD up to the answer (the simulator relays in order, so nothing is
// behind it). End signals are blocked in the preload's thread, so that their handler runs
// on the responder's own.
#ifndef BRENMOOR_SIM_IB_RESPONDER_FABRIC_H
#define BRENMOOR_SIM_IB_RESPONDER_FABRIC_H

#include <cstddef>

namespace sim {

// The management classes the responder answers: LID-routed and directed-route subnet
// management and the vendor classes 0x0A and 0x09.
constexpr int kResponderClasses[] = {0x01, 0x81, 0x0A, 0x09};
constexpr size_t kResponderClassCount = sizeof kResponderClasses / sizeof kResponderClasses[0];

struct FabricAttachment {
  int port = -1;
  int agents[kResponderClassCount] = {};  // in the order of kResponderClasses
  int sm_port = -1;                       // the node's SM port, held while serving
};

// Opens the MAD port with an agent for each class (Get and Set) and claims the node's SM
// port, with the end signals blocked meanwhile (threads the preload starts keep them
// blocked). False, with the reason on standard error, when a step fails.
bool AttachToFabric(FabricAttachment *attachment);

// Makes the preload's reading thread idle before the process ends: gives up the SM port,
// asks the node for its NodeInfo and takes MADs until the answer, at most `guard_slices`
// waits of `slice_ms` (a guard against a simulator that has gone, not a bound on a slow
// one). The port stays open. True when the answer came.
bool QuietenFabric(FabricAttachment *attachment, int slice_ms, int guard_slices);

}  // namespace sim

#endif
