// The fields of /proc/<pid>/stat that the tests read: state, parent and process group.
#ifndef BRENMOOR_TESTS_SUPPORT_PROC_STAT_H
#define BRENMOOR_TESTS_SUPPORT_PROC_STAT_H

#include <sys/types.h>

#include <optional>
#include <string>

namespace test_support {

struct ProcStat {
  char state = 0;    // 'R', 'S', 'Z', ...
  pid_t parent = 0;  // the parent's process id
  pid_t group = 0;   // the process group's id
};

// The fields of `text`, a line of /proc/<pid>/stat, or nothing when it is not one. The
// command name, in parentheses, may hold spaces and ')': the fields after it are read from
// the last ')'.
std::optional<ProcStat> ParseProcStat(const std::string &text);
// The fields of process `pid`, or nothing when it is gone.
std::optional<ProcStat> ReadProcStat(pid_t pid);

}  // namespace test_support

#endif
