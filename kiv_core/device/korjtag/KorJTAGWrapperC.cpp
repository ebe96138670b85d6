#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kiv_core/device/korjtag/D2xxApi.h"
#include "kiv_core/device/korjtag/KorJTAGScript.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"

namespace {

namespace script = kiv_core::korjtag_script;

constexpr char kSource[] = "kiv_core/device/korjtag/KorJTAGWrapperC";
constexpr int kWordMoved = 4;
constexpr int kFailed = 0;
constexpr int kListingFailed = -1;

// Echoes a line the script printed after `lead`, the script's text escaped as all outside
// text is (its control bytes would otherwise reach the terminal as commands); the line end,
// when the line has one, is kept as read.
void EchoScriptLine(const char *lead, const std::string &line) {
  const bool ended = !line.empty() && line.back() == '\n';
  fputs(lead, stdout);
  fput_escaped(line.data(), line.size() - (ended ? 1 : 0), stdout);
  if (ended) fputc('\n', stdout);
}

// Text of a fixed-size field of the device list: up to its first NUL, never past its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

}  // namespace

// Every log line carries the entry point's own name, so the work is done in its body.
extern "C" {

int korjtag_read(unsigned device, unsigned address, unsigned *value) {
  if (!value) return kFailed;
  try {
    const std::string path = script::ScriptPath();
    script::Reply reply = script::Run(path, script::ReadCommand(path, device, address));
    if (reply.outcome == script::Reply::Outcome::kFailedToRun) {
      kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Error("Failed to run jtag read command\n");
      return kFailed;
    }
    // A missing script, like one that printed nothing, gave no word.
    if (reply.line.empty()) {
      kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Error("Failed to parse jtag read command\n");
      return kFailed;
    }
    // Base prefix as strtoull reads it; a minus negates modulo 2^64; the low 32 bits stay,
    // also when the line holds more than the number.
    const char *start = reply.line.c_str();
    char *end = nullptr;
    unsigned long long number = strtoull(start, &end, 0);
    *value = static_cast<unsigned>(number);
    if (end != start + reply.line.size()) {
      EchoScriptLine("", reply.line);
      return kFailed;
    }
    return kWordMoved;
  } catch (...) {
    return kFailed;
  }
}

int korjtag_write(unsigned device, unsigned address, unsigned value) {
  try {
    const std::string path = script::ScriptPath();
    script::Reply reply = script::Run(path, script::WriteCommand(path, device, value, address));
    // Silence counts as a write only from a script that ran.
    if (reply.outcome != script::Reply::Outcome::kRan) {
      kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Error("Failed to run jtag write command\n");
      return kFailed;
    }
    if (!reply.line.empty()) {
      EchoScriptLine("jtag write command failed: ", reply.line);
      return kFailed;
    }
    return kWordMoved;
  } catch (...) {
    return kFailed;
  }
}

int korjtag_script_configured(char *why, size_t why_size) {
  std::string reason;
  try {
    script::ScriptPath();
    return 0;
  } catch (const kiv_core::KivGeneralException &e) {
    reason = e.what();
  } catch (...) {
    reason = "The configuration could not be read";
  }
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  if (why && why_size) snprintf(why, why_size, "%s", reason.c_str());
  return -1;
}

int discover_korjtag_devices(void) {
  try {
    kiv_core::KivConfigParser parser;
    parser.m_oFilePath = kiv_core::KIV_CONFIG_FILE_PATH;
    const std::string library = parser.GetFieldValue("kiv_prefix_location") + "/lib64/kiv/ext_libs/libftd2xx.so";
    std::unique_ptr<DynamicLinking> loader = FactoryDynamicLinking::GetInstance();
    loader->LoadDynamicLibrary(library);
    auto create_list = loader->GetFunction<d2xx::CreateDeviceInfoListFn>("FT_CreateDeviceInfoList", false);
    auto get_list = loader->GetFunction<d2xx::GetDeviceInfoListFn>("FT_GetDeviceInfoList", false);

    uint32_t count = 0;
    if (create_list(&count) != d2xx::kOk)
      kiv_core::ThrowKivError(KIV_LOCATION(kSource), "failed to create KORJTAG DeviceInfo list\n");
    kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Info("found " + std::to_string(count) + " KORJTAG devices");

    std::set<std::string> serial_numbers;
    if (count != 0) {
      std::vector<d2xx::DeviceInfoNode> nodes(count);
      uint32_t listed = count;
      if (get_list(nodes.data(), &listed) == d2xx::kOk && listed != 0) {
        // The list may have grown since it was counted: only the nodes allocated are read.
        const uint32_t walked = std::min(listed, count);
        for (uint32_t i = 0; i < walked; ++i) {
          const d2xx::DeviceInfoNode &node = nodes[i];
          kiv_core::Logger &log = kiv_core::Logger::GetInstance(KIV_LOCATION(kSource));
          log.Info("KORJTAG Dev Index: " + std::to_string(i));
          log.Info(" Type=0x" + Hex(node.type));
          log.Info(" ID=0x" + Hex(node.id));
          log.Info(" LocId=0x" + Hex(node.location_id));
          // The library's texts are shown escaped, as all outside text is.
          log.Info(" Description=" + printable_text(node.description, sizeof node.description));
          log.Info(" SerialNumber=" + printable_text(node.serial_number, sizeof node.serial_number));
          serial_numbers.insert(FieldText(node.serial_number));
        }
      }
    }
    // The nodes go first, then the loader frees the library.
    return static_cast<int>(serial_numbers.size());
  } catch (...) {
    return kListingFailed;
  }
}

}  // extern "C"
