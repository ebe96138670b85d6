// The command line of the simulated-adapter server: where it listens, the adapter's name,
// the Zva's five capability limits and the groups and partitions it starts with.
//
//   brenmoor_sim_server [--port N] [--device NAME] [--state-file PATH] [--hw-id ID]
//                       [--harts N] [--groups N] [--harts-per-group N] [--partitions N]
//                       [--vhcas-per-partition N]
//                       [--group ID:NAME:HARTS]... [--partition ID:GROUPS:VHCAS:HARTS]...
//                       [--refuse-register ID:STATUS]... [--icmd-busy-forever]
//                       [--semaphore-held] [--drop-after N]
//                       [--reply-delay-ms N]
//                       [--event-at-request N | --event-at-set ID:K]
//                       [--on-event-signal SIG:PIDFILE] [--on-event-cut] [--report PATH]
//                       [--help]
//
// ID is the hardware id the adapter presents: the simulated adapter's own (ICMD, the default)
// or one of the older generation's two (the tools command interface), decimal or 0x-hex.
// HARTS and VHCAS are lists such as "2-5,9". A group's name is stored as the brenmoor tool
// writes names, so the tool lists it as given. The events are those of server_events.h.
#ifndef BRENMOOR_SIM_SIM_SERVER_OPTIONS_H
#define BRENMOOR_SIM_SIM_SERVER_OPTIONS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"
#include "sim/remote_session.h"
#include "sim/shared_device.h"
#include "sim/zva_model.h"

namespace sim {

struct ServerOptions {
  int port = 0;  // 0: a free port, reported on standard output
  std::string state_file;
  uint16_t hw_id = kSimulatedHwId;
  RemoteServerOptions remote;
  ZvaLimits limits;
  std::vector<HartGroup> groups;
  std::vector<HartPartition> partitions;
  // Faults: registers answered with a register status, an ICMD busy bit that never clears,
  // the ICMD semaphores held by another party.
  std::vector<std::pair<uint16_t, uint8_t>> refused_registers;
  bool icmd_busy_forever = false;
  bool semaphore_held = false;
  bool help = false;  // print the usage and stop
};

extern const char kServerUsage[];

// False with a message in `error` for an unknown option, a missing or malformed value or a
// number out of its range.
bool ParseServerOptions(int argc, char **argv, ServerOptions *options, std::string *error);

// For a server without remote connections (the NDC and in-band simulators): false with a
// message in `error` when `options` hold what belongs to such connections, which it would
// otherwise ignore: a port, a device part, --drop-after, an event, and --reply-delay-ms
// unless `keeps_reply_delay`.
bool RefuseRemoteConnectionOptions(const ServerOptions &options, bool keeps_reply_delay, std::string *error);

// A list of numbers and inclusive runs ("2-5,9"), each below `limit`, in ascending order
// without repeats; false when malformed or empty.
bool ParseNumberList(const std::string &text, int limit, std::vector<int> *out);

// The 16 register bytes of a name as the brenmoor tool writes them: each group of four
// characters in reverse order.
GroupName GroupNameAsToolWrites(const std::string &text);
// The text of 16 register bytes that the tool wrote: each group of four bytes put back in
// order, up to the first NUL.
std::string TextOfToolGroupName(const GroupName &name);

// Seeds the groups and partitions (partitions first); false with a message naming the one
// the adapter refused.
bool SeedZva(const ServerOptions &options, ZvaModel &zva, std::string *error);

// The ticket of the other party that holds the ICMD semaphores with --semaphore-held.
constexpr uint32_t kForeignSemaphoreTicket = 0x7EEDF00D;

// Puts the fault options on the adapter, for every connection from then on.
void InjectServerFaults(const ServerOptions &options, Device &device);
// The adapter of a server: `device` with the options' limits, seeds and faults, its state in
// the options' state file (or anonymous). Throws std::runtime_error when it cannot be made.
std::unique_ptr<SharedDevice> MakeServerDevice(const ServerOptions &options, const DeviceOptions &device);

}  // namespace sim

#endif
