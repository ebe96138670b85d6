// How the simulator's programs refuse a wrong command line: the reason, the synopsis of
// their usage text and where the rest of it is, on standard error, so that the reason stays
// in sight above a few lines rather than scrolling off above the whole help.
#ifndef BRENMOOR_SIM_USAGE_ERROR_H
#define BRENMOOR_SIM_USAGE_ERROR_H

#include <getopt.h>

#include <string>

namespace sim {

// The exit status of a command line that is refused.
constexpr int kBadUsageStatus = 2;

// The synopsis of a usage text: its first line and the indented lines that go on with it.
std::string UsageSynopsis(const char *usage);

// Writes "PROGRAM: REASON", the synopsis of `usage` and "Try 'PROGRAM --help' for more." to
// standard error; kBadUsageStatus.
int RefuseUsage(const char *program, const std::string &reason, const char *usage);

// Why getopt_long refused `arg` (with opterr off, no short options): `opt` is its optopt,
// the value of the long option whose value is missing or given where it takes none, else 0
// (an option unknown, or an abbreviation of several), or the letter of a short option.
std::string RefusedOptionReason(const char *arg, int opt, const struct option *options);

}  // namespace sim

#endif
