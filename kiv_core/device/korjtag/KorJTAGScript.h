// The JTAG access script: where it lies, its command lines, and one run of it through the
// system shell with the first line of its standard output.
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGSCRIPT_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGSCRIPT_H

#ifndef BRENMOOR_INSIDE_KIV_JTAG
#error "this header is internal to the JTAG device family"
#endif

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

// A run of the script that has not ended this long after it started is killed (the shell
// by its process id, then everything it started by its process group) and fails; the
// remote road waits as long for a reply.
constexpr unsigned kDeadlineMs = 60 * 1000;

struct Reply {
  enum class Outcome {
    // The command did not run to its end: the shell could not be started, the command line
    // cannot be handed to it whole (a NUL in it), or the run passed its deadline.
    kFailedToRun,
    // There was nothing to run, and nothing was printed: the script is not a readable file
    // (nothing is started then), or the shell reported that it could not run the command
    // (126, 127) without a line. To a reader this is a run without output.
    kNothingRan,
    // The script ran: `line` is what it printed, whatever its exit status.
    kRan,
  };
  Outcome outcome = Outcome::kFailedToRun;
  // The first line as read (empty when the script printed nothing).
  std::string line;
};

// Runs `command` through the shell when `script` is a readable file, reads the first line of
// its standard output and waits for it to end, all within `deadline_ms`.
Reply Run(const std::string &script, const std::string &command, unsigned deadline_ms = kDeadlineMs);

}  // namespace kiv_core::korjtag_script

#endif
