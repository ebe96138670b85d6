// Numeric environment values are untrusted text: the generic number reader, the ssh
// time-out, the forced I2C secondary address, the ARM gateway switch and the logger's print
// level must read any value without faults; the ssh time-out is a number the int holds, or
// -1; the ARM gateway switch is on exactly when the number written is not zero, however
// many bits it needs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_i2c.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

constexpr size_t kValueMax = 4096;

// One variable whose "NAME=value" text lives in a buffer of its own, put into the
// environment once and rewritten in place: setenv keeps every value it replaces, which a
// long run would pile up.
class EnvSlot {
 public:
  explicit EnvSlot(const char *name) : name_length_(strlen(name)) {
    memcpy(text_, name, name_length_);
    text_[name_length_] = '=';
    text_[name_length_ + 1] = '\0';
    putenv(text_);
  }
  void Set(const char *value) {
    snprintf(text_ + name_length_ + 1, sizeof text_ - name_length_ - 1, "%s", value);
  }

 private:
  size_t name_length_;
  char text_[64 + kValueMax + 1];
};

// The ssh time-out a value must give when it is a plain decimal number (an optional minus,
// then digits without a leading zero), or when it holds a character no number has (-1);
// other values are only bound to the int's range. -2: no fixed answer.
int64_t ExpectedSshTimeout(const char *text) {
  const size_t length = strlen(text);
  if (strspn(text, "0123456789abcdefABCDEFxX+- \t\n\v\f\r") != length) return -1;
  const char *digits = text[0] == '-' ? text + 1 : text;
  if (digits[0] < '1' || digits[0] > '9' || strspn(digits, "0123456789") != strlen(digits)) return -2;
  if (strlen(digits) > 11) return -1;
  const int64_t value = (text[0] == '-' ? -1 : 1) * std::stoll(digits);
  return value < INT32_MIN || value > INT32_MAX ? -1 : value;
}

// Whether the number at the start of `text` (white space, a sign, then a 0x hexadecimal, a
// 0 octal or a decimal number, as C's number readers take it) has a nonzero digit: read
// digit by digit, so no width cuts it.
bool WrittenNumberIsNonzero(const char *text) {
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  auto hex_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2])) {
    for (p += 2; hex_digit(*p); ++p)
      if (*p != '0') return true;
    return false;
  }
  const char last = p[0] == '0' ? '7' : '9';
  for (; *p >= '0' && *p <= last; ++p)
    if (*p != '0') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static EnvSlot hw_id_address("KIV_HW_ID_ADDRESS"), ssh_timeout("SSH_TIMEOUT"), print_log("KIV_PRINT_LOG"),
      arm_gateway("WYRCR_I2C_ARM_GW");
  if (size > kValueMax) return 0;
  const std::string value(reinterpret_cast<const char *>(data), size);
  const char *text = value.c_str();  // an environment value ends at its first NUL
  hw_id_address.Set(text);
  ssh_timeout.Set(text);
  print_log.Set(text);
  arm_gateway.Set(text);

  (void)get_env_variable_by_name("KIV_HW_ID_ADDRESS");
  const int64_t expected = ExpectedSshTimeout(text);
  const int timeout = get_ssh_timeout_env_variable();
  if (expected != -2 && timeout != expected) __builtin_trap();
  uint8_t secondary = 0;
  (void)wyrcr_open::read_i2c_secondary(text, &secondary);
  if ((get_arm_gw() != 0) != WrittenNumberIsNonzero(text)) __builtin_trap();

  kiv_core::Logger::DeleteInstance();
  kiv_core::Logger &logger = kiv_core::Logger::GetInstance(" [fuzz]");
  logger.Debug("d");
  logger.Fatal("f");
  kiv_core::Logger::DeleteInstance();
  return 0;
}
