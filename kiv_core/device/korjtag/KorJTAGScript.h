// The JTAG access script: where it lies, its command lines, and one run of it through the
// system shell with the first line of its standard output.
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGSCRIPT_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGSCRIPT_H

#include <cstddef>
#include <string>

namespace kiv_core::korjtag_script {

// At most this many characters of the first output line are read, its line end included.
constexpr size_t kLineCharacters = 62;

// The installation prefix from the configuration file, untrimmed, followed by the script's
// place; throws the configuration reader's exception when the file or the key is missing.
std::string ScriptPath();

// "python3 <script> -d <device> -r -a <address>", numbers in unsigned decimal.
std::string ReadCommand(const std::string &script, unsigned device, unsigned address);
// "python3 <script> -d <device> -w <value> -a <address>".
std::string WriteCommand(const std::string &script, unsigned device, unsigned value, unsigned address);

struct Reply {
  // False when nothing ran: the script is not a readable file, the shell could not be
  // started, or the shell reported that it could not run the command (126, 127).
  bool ran = false;
  // The first line as read (empty when the script printed nothing).
  std::string line;
};

// Runs `command` when `script` is a readable file and waits for it to end.
Reply Run(const std::string &script, const std::string &command);

}  // namespace kiv_core::korjtag_script

#endif
