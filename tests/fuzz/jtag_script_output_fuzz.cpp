// The JTAG access script's output is untrusted input: whatever it prints and however it
// ends, a read succeeds only when its first line is wholly a number, a write only when the
// script printed nothing, and both read at most the first line's characters. A read or write
// that fails on a line echoes it on standard output, escaped: no byte of it a terminal acts
// on, but the line end it keeps. The script's run is served by the platform seam instead of
// a shell.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "kiv_core/device/korjtag/KorJTAGScript.h"
#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"
#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_printable.h"
#include "tests/fuzz/fuzz_stdout.h"
#include "tests/fuzz/fuzz_tree.h"

namespace {

// Text as an echo must show it: every byte a terminal would act on written as the escaping
// writes it.
std::string Escaped(const std::string &line) {
  std::string out(4 * line.size() + 1, '\0');
  out.resize(escape_unprintable(line.data(), line.size(), out.data(), out.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Standard output holds the echo alone: the log prints there too when asked to.
  unsetenv("KIV_PRINT_LOG");
  fuzz_tree::Write("/etc/kiv/kiv.conf", "kiv_prefix_location=/opt/kiv\n");
  fuzz_tree::Write("/opt/kiv/lib64/kiv/python_tools/korjtag/KorDV_Jtag.py", "");
  fuzz_tree::Write("/var/log/kiv/.keep", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_stdout::Capture capture;
  if (size < 1) return 0;
  // Byte 0 picks read or write and the script's exit status; the rest is its output.
  const std::string output(reinterpret_cast<const char *>(data + 1), size - 1);
  const int exit_status = (data[0] >> 1) & 0x7F;
  plat_test::SetCommandResult(output, exit_status << 8);
  const bool ran = exit_status != 126 && exit_status != 127;
  const std::string first_line =
      output.substr(0, std::min(output.find('\n') == std::string::npos ? output.size() : output.find('\n') + 1,
                                kiv_core::korjtag_script::kLineCharacters));

  const bool write = data[0] & 1;
  int rc = 0;
  capture.Begin();
  if (write) {
    rc = korjtag_write(1, 0xF0014, 0x1234);
    if (rc != 0 && rc != 4) __builtin_trap();
    if (rc == 4 && (!ran || !output.empty())) __builtin_trap();
  } else {
    unsigned value = 0xa5a5a5a5;
    rc = korjtag_read(1, 0xF0014, &value);
    if (rc != 0 && rc != 4) __builtin_trap();
    if (rc == 4) {
      // Success only for a first line that is wholly one number, whatever the exit status.
      if (first_line.empty() || memchr(first_line.data(), '\0', first_line.size())) __builtin_trap();
      char *end = nullptr;
      const unsigned long long number = strtoull(first_line.c_str(), &end, 0);
      if (*end != '\0' || value != static_cast<unsigned>(number)) __builtin_trap();
    }
  }
  std::string shown = capture.End();
  plat_test::ClearCommandResult();

  // A read or write that failed on a line echoes that line, and nothing else is printed: the
  // write's lead, the line escaped, and its own line end when it had one.
  const bool ended = !first_line.empty() && first_line.back() == '\n';
  std::string expected;
  if (rc == 0 && !first_line.empty()) {
    expected = std::string(write ? "jtag write command failed: " : "") +
               Escaped(first_line.substr(0, first_line.size() - (ended ? 1 : 0))) + (ended ? "\n" : "");
  }
  if (shown != expected) __builtin_trap();
  // Checked on its own too, not by the escaping alone: no byte a terminal acts on but the
  // line end.
  if (ended && !shown.empty()) shown.pop_back();
  if (fuzz_printable::HoldsControl(shown.data(), shown.size())) __builtin_trap();
  return 0;
}
