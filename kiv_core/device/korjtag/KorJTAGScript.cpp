#include "kiv_core/device/korjtag/KorJTAGScript.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "platform/platform.h"

namespace kiv_core::korjtag_script {

namespace {

constexpr char kScriptPlace[] = "/lib64/kiv/python_tools/korjtag/KorDV_Jtag.py";

// The shell's own statuses for a command it found but could not execute (126) and for one
// it did not find (127): the script never ran.
constexpr int kShellCannotExecute = 126;
constexpr int kShellNotFound = 127;

bool IsReadableFile(const std::string &path) {
  struct stat st {};
  return plat_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && plat_access(path.c_str(), R_OK) == 0;
}

bool ShellCouldNotRun(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == kShellCannotExecute || WEXITSTATUS(status) == kShellNotFound);
}

}  // namespace

std::string ScriptPath() {
  KivConfigParser parser;
  parser.m_oFilePath = KIV_CONFIG_FILE_PATH;
  return parser.GetFieldValue("kiv_prefix_location") + kScriptPlace;
}

std::string ReadCommand(const std::string &script, unsigned device, unsigned address) {
  return "python3 " + script + " -d " + std::to_string(device) + " -r -a " + std::to_string(address);
}

std::string WriteCommand(const std::string &script, unsigned device, unsigned value, unsigned address) {
  return "python3 " + script + " -d " + std::to_string(device) + " -w " + std::to_string(value) + " -a " +
         std::to_string(address);
}

Reply Run(const std::string &script, const std::string &command, unsigned deadline_ms) {
  Reply reply;
  // A command cut by a NUL would lose its arguments and name another file as the script.
  if (command.find('\0') != std::string::npos) return reply;
  if (!IsReadableFile(script)) {
    reply.outcome = Reply::Outcome::kNothingRan;
    return reply;
  }
  char line[kLineCharacters];
  size_t length = 0;
  const int status = plat_run_command(command.c_str(), deadline_ms, line, sizeof line, &length);
  if (status < 0) return reply;
  reply.line.assign(line, length);
  reply.outcome = reply.line.empty() && ShellCouldNotRun(status) ? Reply::Outcome::kNothingRan : Reply::Outcome::kRan;
  return reply;
}

}  // namespace kiv_core::korjtag_script
