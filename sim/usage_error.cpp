// The refusal of a wrong command line, shared by the simulator's programs.
#include "sim/usage_error.h"

#include <stdio.h>
#include <string.h>

namespace sim {

// Words the refusal of a command line in two independent steps. RefusedOptionReason turns what
// getopt_long left behind into a reason; RefuseUsage prints a reason above the synopsis that
// UsageSynopsis cuts from the usage text, and returns the status to exit with.
std::string UsageSynopsis(const char *usage) {
  std::string text(usage);
  size_t end = text.find('\n');
  while (end != std::string::npos && end + 1 < text.size() && text[end + 1] == ' ') end = text.find('\n', end + 1);
  return end == std::string::npos ? text + "\n" : text.substr(0, end + 1);
}

int RefuseUsage(const char *program, const std::string &reason, const char *usage) {
  fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", program, reason.c_str(), UsageSynopsis(usage).c_str(),
          program);
  return kBadUsageStatus;
}

std::string RefusedOptionReason(const char *arg, int opt, const struct option *options) {
  if (strncmp(arg, "--", 2) != 0) return std::string("unknown option -") + static_cast<char>(opt);
  const std::string given(arg, strcspn(arg, "="));
  if (opt != 0) {
    const struct option *named = options;
    while (named->name && named->val != opt) ++named;
    if (named->name)
      return named->has_arg == required_argument ? "missing value for --" + std::string(named->name)
                                                 : "--" + std::string(named->name) + " takes no value";
  }
  // Counting prefixes tells an abbreviation of several options from an unknown one. For "--ver=3",
  // given is "--ver"; with options "version" and "verbose" two names match, so it is ambiguous.
  int matches = 0;
  for (const struct option *o = options; o->name; ++o)
    if (strncmp(o->name, given.c_str() + 2, given.size() - 2) == 0) ++matches;
  return (matches > 1 ? "ambiguous option " : "unknown option ") + given;
}

}  // namespace sim
