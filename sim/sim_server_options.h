// The command line of the simulated-adapter server: where it listens, the adapter's name,
// the Zva's five capability limits and the groups and partitions it starts with.
//
//   brenmoor_sim_server [--port N] [--device NAME] [--state-file PATH]
//                       [--harts N] [--groups N] [--harts-per-group N] [--partitions N]
//                       [--vhcas-per-partition N]
//                       [--group ID:NAME:HARTS]... [--partition ID:GROUPS:VHCAS:HARTS]...
//                       [--drop-after N] [--reply-delay-ms N]
//
// HARTS and VHCAS are lists such as "2-5,9". A group's name is stored as the brenmoor tool
// writes names, so the tool lists it as given.
#ifndef BRENMOOR_SIM_SIM_SERVER_OPTIONS_H
#define BRENMOOR_SIM_SIM_SERVER_OPTIONS_H

#include <string>
#include <vector>

#include "sim/remote_session.h"
#include "sim/zva_model.h"

namespace sim {

struct ServerOptions {
  int port = 0;  // 0: a free port, reported on standard output
  std::string state_file;
  RemoteServerOptions remote;
  ZvaLimits limits;
  std::vector<HartGroup> groups;
  std::vector<HartPartition> partitions;
};

extern const char kServerUsage[];

// False with a message in `error` for an unknown option, a missing or malformed value or a
// number out of its range.
bool ParseServerOptions(int argc, char **argv, ServerOptions *options, std::string *error);

// A list of numbers and inclusive runs ("2-5,9"), each below `limit`, in ascending order
// without repeats; false when malformed or empty.
bool ParseNumberList(const std::string &text, int limit, std::vector<int> *out);

// The 16 register bytes of a name as the brenmoor tool writes them: each group of four
// characters in reverse order.
GroupName GroupNameAsToolWrites(const std::string &text);

// Seeds the groups and partitions (partitions first); false with a message naming the one
// the adapter refused.
bool SeedZva(const ServerOptions &options, ZvaModel &zva, std::string *error);

}  // namespace sim

#endif
