// Numeric environment values are untrusted text: the generic number reader, the ssh
// time-out and the logger's print level must read any value without faults and keep their
// results in range.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_remote.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string value(reinterpret_cast<const char *>(data), size);
  const char *text = value.c_str();  // an environment value ends at its first NUL
  setenv("KIV_HW_ID_ADDRESS", text, 1);
  setenv("SSH_TIMEOUT", text, 1);
  setenv("KIV_PRINT_LOG", text, 1);

  (void)get_env_variable_by_name("KIV_HW_ID_ADDRESS");
  (void)get_ssh_timeout_env_variable();

  kiv_core::Logger::DeleteInstance();
  kiv_core::Logger &logger = kiv_core::Logger::GetInstance(" [fuzz]");
  logger.Debug("d");
  logger.Fatal("f");
  kiv_core::Logger::DeleteInstance();
  return 0;
}
