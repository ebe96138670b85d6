// The fields of /proc/<pid>/stat that the tests read: state, parent and process group.
#include "tests/support/proc_stat.h"

#include <stdio.h>

#include "tests/support/process.h"

namespace test_support {

std::optional<ProcStat> ParseProcStat(const std::string &text) {
  const size_t name_start = text.find('(');
  const size_t name_end = text.rfind(')');
  if (name_start == std::string::npos || name_end == std::string::npos || name_end < name_start) return std::nullopt;
  ProcStat stat;
  long parent = 0, group = 0;
  // ") S 1 123 ...": the state, the parent and the group, each after one space.
  if (text[name_end + 1] != ' ' ||
      sscanf(text.c_str() + name_end + 1, " %c %ld %ld", &stat.state, &parent, &group) != 3)
    return std::nullopt;
  stat.parent = static_cast<pid_t>(parent);
  stat.group = static_cast<pid_t>(group);
  return stat;
}

std::optional<ProcStat> ReadProcStat(pid_t pid) { return ParseProcStat(ReadProcFile(pid, "stat")); }

}  // namespace test_support
