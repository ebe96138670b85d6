// A driver node's text (its PCI address line and its BAR gateway offset line) is read from
// a file the driver writes; any content must be read within the line buffer and give a
// valid address or none, and the offset is the one the last line naming it gives.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/wyrcr.h"

namespace {

constexpr char kMarker[] = "bar_gw_offset = ";
// The reader takes the text in lines of at most this many bytes (a longer line is read
// as several).
constexpr size_t kLineBytes = 1023;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (end - at > kLineBytes) end = at + kLineBytes;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The text after the marker in `line` (read as C text, up to a NUL); false without one.
bool AfterMarker(const std::string &line, std::string *after) {
  const std::string text(line.c_str());
  const size_t at = text.find(kMarker);
  if (at == std::string::npos) return false;
  *after = text.substr(at + strlen(kMarker));
  return true;
}

// The offset of a plainly written value ("0x" and one to eight hex digits, then no more
// digit of a number), or -2 when the text is not that plain.
int64_t PlainOffset(const std::string &after) {
  if (after.compare(0, 2, "0x") != 0) return -2;
  size_t digits = 0;
  while (2 + digits < after.size() && isxdigit(static_cast<unsigned char>(after[2 + digits]))) ++digits;
  const char next = 2 + digits < after.size() ? after[2 + digits] : '\0';
  if (digits == 0 || digits > 8 || next == 'x' || next == 'X') return -2;
  return static_cast<int64_t>(std::stoull(after.substr(2, digits), nullptr, 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tree::Root();
  const char *node = "/dev/zun/wyr4129_pci_cr0";
  const std::string text(reinterpret_cast<const char *>(data), size);
  fuzz_tree::Write(node, text);
  uint16_t domain = 0;
  uint8_t bus = 0, device = 0, function = 0;
  if (get_dev_dbdf(node, &domain, &bus, &device, &function) == 0 && function > 7) __builtin_trap();

  const int64_t offset = get_bar_offset(node);
  std::string last, after;
  for (const std::string &line : Lines(text))
    if (AfterMarker(line, &after)) last = line;
  if (last.empty()) {
    if (offset != -1) __builtin_trap();
    return 0;
  }
  // The last marker line alone gives the same offset, and a plain value is read as written.
  const char *alone = "/dev/zun/wyr4129_pci_cr1";
  fuzz_tree::Write(alone, last);
  if (get_bar_offset(alone) != offset) __builtin_trap();
  AfterMarker(last, &after);
  const int64_t plain = PlainOffset(after);
  if (plain != -2 && offset != plain) __builtin_trap();
  return 0;
}
