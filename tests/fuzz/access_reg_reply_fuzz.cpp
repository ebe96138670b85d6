// The access-register reply frame comes back from the device: any bytes must unpack within
// the frame and the caller's payload, and any register status must fold into a code with a
// text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "packets/access_reg_frame.h"
#include "wyrcr/wyrcr_err.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the payload length the caller asks for; the rest is the frame.
  const uint32_t payload_size = (static_cast<uint32_t>(data[0]) << 8 | data[1]) % 1024;
  const std::vector<uint8_t> frame(data + 2, data + size);
  std::vector<uint8_t> payload(payload_size + 8, 0xa5);
  int reg_status = -1;
  int result = access_reg_frame_unpack(frame.data(), static_cast<uint32_t>(frame.size()), &reg_status,
                                       payload.data(), payload_size);
  for (size_t i = payload_size; i < payload.size(); ++i)
    if (payload[i] != 0xa5) __builtin_trap();
  if (result != 0) return 0;
  if (frame.size() < ACCESS_REG_PAYLOAD_OFFSET + payload_size) __builtin_trap();
  if (memcmp(payload.data(), frame.data() + ACCESS_REG_PAYLOAD_OFFSET, payload_size) != 0) __builtin_trap();
  int code = return_by_reg_status(reg_status);
  if (code < 259 || code > 274) __builtin_trap();
  if (!m_err2str(code)) __builtin_trap();
  return 0;
}
