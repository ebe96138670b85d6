/*
 * Carries out register accesses by vendor-class GMP, cutting the register into blocks and sending
 * one MAD for each. ReadWriteOperationWrapper loads block 0, keeps an image of that request and
 * describes the call; PerfromRegAccessOperation then loops over the blocks, reusing one buffer for
 * requests and replies. Separately, the capability questions send a general-info query and test
 * one bit of its answer. A failed send comes back as the return value and a refusal by the device
 * through status, so callers must look at both.
 */
#include "kiv_core/device/ib/AccessRegisterMadGmp.h"

#include <cstring>

#include "kiv_core/device/ib/AccessRegisterMad.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {
constexpr char kSource[] = "kiv_core/device/ib/AccessRegisterMadGmp";
constexpr uint32_t kRegisterAttribute = 0x51;
constexpr uint32_t kGeneralInfoAttribute = 0x17;
// IsAccessSupported tests bit 20 at index 34 of the general-info reply.
constexpr uint32_t kCapabilityDword = 34;
constexpr uint32_t kRegisterAccessCapability = 20;
}  // namespace

AccessRegisterMadGmp::AccessRegisterMadGmp(std::shared_ptr<LibIBMadWrapper> &binding)
    : m_uiBlockSize(kiv_core::GmpMadBuffer::kBlockBytes),
      m_eMadType(MAD_TYPE_GMP),
      m_poLibIBMadWrapper(binding) {
  Init(MAD_TYPE_GMP);
}

AccessRegisterMadGmp::~AccessRegisterMadGmp() = default;

uint32_t AccessRegisterMadGmp::Write(uint32_t *data, uint32_t size, uint32_t register_id,
                                     int &status) {
  return ReadWriteOperationWrapper(data, size, register_id, status, REG_ACCESS_METHOD_SET);
}

uint32_t AccessRegisterMadGmp::Read(uint32_t *data, uint32_t size, uint32_t register_id,
                                    int &status) {
  return ReadWriteOperationWrapper(data, size, register_id, status, REG_ACCESS_METHOD_GET);
}

// SET is the excluded method, so asking about it gives false without any MAD being sent.
bool AccessRegisterMadGmp::IsGmpSupported(eAccessMethod method) {
  return IsAccessSupported(method, REG_ACCESS_METHOD_SET);
}

bool AccessRegisterMadGmp::IsClassASupported(eAccessMethod method) {
  return IsAccessSupported(method, -1);
}

bool AccessRegisterMadGmp::ExtractFromCapabilityMask(kiv_core::GmpMadBuffer &buffer,
                                                     uint32_t bit) {
  return buffer.ExtractFromBuffer(kCapabilityDword, bit);
}

// Rounds up without adding to size first, which could overflow. A size of two blocks plus 4 bytes
// gives 3, an exact multiple adds nothing, and 0 gives 0.
uint32_t AccessRegisterMadGmp::CalculateNumOfBlocks(uint32_t size) {
  return size / m_uiBlockSize + (size % m_uiBlockSize ? 1 : 0);
}

// The result is in bytes, the unit of size and m_uiBlockSize. For two full blocks plus 4 bytes,
// blocks 0 and 1 give m_uiBlockSize and block 2 gives 4. It needs at least one block, as the
// subtraction would wrap for zero; the loop that calls it does not run in that case.
uint32_t AccessRegisterMadGmp::CalculateNumOfDwords(uint32_t blocks, uint32_t block,
                                                    uint32_t size) {
  if (block + 1 < blocks) return m_uiBlockSize;
  return size - m_uiBlockSize * (blocks - 1);
}

void AccessRegisterMadGmp::RestoreOriginalData(kiv_core::GmpMadBuffer &buffer,
                                               const uint32_t *saved, uint32_t length) {
  // The length is in bytes, and the cut keeps the copy inside the payload.
  if (length > kiv_core::GmpMadBuffer::kPayloadSize) length = kiv_core::GmpMadBuffer::kPayloadSize;
  memcpy(buffer.GetBuffer(), saved, length);
}

uint32_t AccessRegisterMadGmp::PerfromRegAccessOperation(kiv_core::GmpMadBuffer &buffer,
                                                         uint32_t *data, const uint32_t *saved,
                                                         uint32_t size, ib_vendor_call_t &call,
                                                         int &status, GmpMad &sender) {
  // A size of 0 gives no blocks: nothing is sent, the result is 0 and status is untouched.
  const uint32_t blocks = CalculateNumOfBlocks(size);
  for (uint32_t block = 0; block < blocks; ++block) {
    // The block index travels as a 16-bit big-endian number in payload bytes 8 and 9.
    const uint8_t index[4] = {static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block), 0,
                              0};
    uint32_t configuration = 0;
    // Copying the bytes keeps their order on any host: block 258 (0x0102) becomes 1, 2, 0, 0.
    memcpy(&configuration, index, sizeof configuration);
    buffer.SetBufferConfiguration(configuration);
    // Block 0 was loaded before the loop. Later SET blocks need their own part of data; the null
    // argument leaves the saved image alone.
    if (call.method == REG_ACCESS_METHOD_SET && block > 0) {
      buffer.SetBufferData(data, size, block, nullptr);
    }
    // A block the device refuses ends the access: its reply carries no register bytes, and
    // the blocks after it cannot succeed (a refused SET must not go on writing either).
    int block_status = 0;
    const uint32_t result = sender.SendVendorCallWithStatus(buffer, call, block_status);
    if (result != 0) return result;
    if (block_status != 0) {
      // This is the only place that writes status, so the caller must set it to 0 beforehand to
      // recognise success. Blocks of a SET sent before the refusal are not rolled back.
      status = block_status;
      return 0;
    }
    // The reply must be taken out before the restore below overwrites it. This happens for SET
    // too, so data ends up holding what the device returned.
    buffer.WriteDataBlock(data, block, CalculateNumOfDwords(blocks, block, size));
    // Without this, the next request would go out with the reply of this block still in its
    // payload.
    RestoreOriginalData(buffer, saved, kiv_core::GmpMadBuffer::kPayloadSize);
  }
  return 0;
}

uint32_t AccessRegisterMadGmp::GetGeneralInfoGMP(kiv_core::GmpMadBuffer &buffer) {
  GmpMad sender(m_poLibIBMadWrapper);
  return sender.Get(buffer, 0, kGeneralInfoAttribute, 0);
}

bool AccessRegisterMadGmp::IsAccessSupported(int method, int excluded, bool *unanswered) {
  kiv_core::GmpMadBuffer buffer;
  if (method == excluded) return false;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Debug("Sending General Info AccessRegister MAD");
  const uint32_t result = GetGeneralInfoGMP(buffer);
  // The flag is only ever raised, so the caller has to clear it first. It separates a query that
  // failed from one whose capability bit is 0.
  if (unanswered && result != 0) *unanswered = true;
  buffer.FixEndianess();
  return ExtractFromCapabilityMask(buffer, kRegisterAccessCapability);
}

uint32_t AccessRegisterMadGmp::ReadWriteOperationWrapper(uint32_t *data, uint32_t size,
                                                         uint32_t register_id, int &status,
                                                         int method) {
  m_poLibIBMadWrapper->SetMadTimeout(RegisterAccessTimeout(register_id));
  GmpMad sender(m_poLibIBMadWrapper);
  kiv_core::GmpMadBuffer buffer;
  uint32_t saved[kiv_core::GmpMadBuffer::kPayloadSize / 4];
  // Loads the first block and fills saved, which the loop restores after each block.
  buffer.SetBufferData(data, size, 0, saved);
  ib_vendor_call_t call;
  sender.SetVendorCall(static_cast<eAccessMethod>(method), GmpMad::kVendorClass, 0,
                       kRegisterAttribute, register_id, call);
  return PerfromRegAccessOperation(buffer, data, saved, size, call, status, sender);
}
