// In-band handles: SMPs through the handle's in-band device object, the semaphore-lock SMP,
// the in-band name check and the software reset of an in-band node.
#include "wyrcr/wyrcr_ib_res_mgt.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/ib/IBDeviceWrapperC.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/support/trace.h"

namespace {

// Places in the lock SMP data.
constexpr size_t kFlagByte = 0;
// The flag is the top bit of its byte; the other seven bits are not part of the record.
constexpr uint8_t kFlagBit = 0x80;
constexpr size_t kReplyByte = 1;
constexpr size_t kMaxSemaphoreAddressByte = 3;
constexpr size_t kOperationByte = 5;
constexpr uint8_t kOperationMask = 0x03;
// Two bytes, high byte first; the four bytes of the lock key follow directly, so the layout ends
// at byte 11.
constexpr size_t kSemaphoreAddressAt = 6;
constexpr size_t kLockKeyAt = 8;

void trace_lock_record(const char *title, const semaphore_lock_cmd &record) {
  wyrcr_trace("#######%s#####\n# SEM_ADDR: 0x%x\n# OP: %d\n# Lock_Key: 0x%x\n#################\n",
              title, record.semaphore_address, record.operation, record.lock_key);
}

}  // namespace

extern "C" {

// Writes only the record's own places, so the buffer must hold at least 12 bytes and bytes outside
// the layout keep their contents. The flag and operation are merged into their bytes, which is why
// the buffer has to be initialised beforehand.
void semaphore_lock_cmd_pack(const semaphore_lock_cmd *record, uint8_t *buffer) {
  buffer[kFlagByte] = static_cast<uint8_t>((buffer[kFlagByte] & ~kFlagBit) | (record->flag ? kFlagBit : 0));
  buffer[kReplyByte] = record->reply_byte;
  buffer[kMaxSemaphoreAddressByte] = record->max_semaphore_address;
  // Only the low two bits of the operation travel: 5 would be sent as 1.
  buffer[kOperationByte] = static_cast<uint8_t>((buffer[kOperationByte] & ~kOperationMask) |
                                                (record->operation & kOperationMask));
  buffer[kSemaphoreAddressAt] = static_cast<uint8_t>(record->semaphore_address >> 8);
  buffer[kSemaphoreAddressAt + 1] = static_cast<uint8_t>(record->semaphore_address);
  // The shifts run 24, 16, 8, 0, so key 0x11223344 is stored as 11 22 33 44.
  for (int i = 0; i < 4; ++i) buffer[kLockKeyAt + i] = static_cast<uint8_t>(record->lock_key >> (24 - 8 * i));
}

// The inverse of semaphore_lock_cmd_pack; it sets every field that pack writes, and needs the same
// 12 bytes.
void semaphore_lock_cmd_unpack(semaphore_lock_cmd *record, const uint8_t *buffer) {
  record->flag = (buffer[kFlagByte] & kFlagBit) ? 1 : 0;
  record->reply_byte = buffer[kReplyByte];
  record->max_semaphore_address = buffer[kMaxSemaphoreAddressByte];
  record->operation = buffer[kOperationByte] & kOperationMask;
  record->semaphore_address =
      static_cast<uint16_t>((buffer[kSemaphoreAddressAt] << 8) | buffer[kSemaphoreAddressAt + 1]);
  // Starts from zero because each step shifts the earlier bytes up by eight and adds the next one
  // at the bottom.
  record->lock_key = 0;
  for (int i = 0; i < 4; ++i) record->lock_key = (record->lock_key << 8) | buffer[kLockKeyAt + i];
}

// The common end of the SMP calls here. IB_SMP_METHOD_SET goes to mad_set, and any other method
// value is treated as a get. The data buffer carries the request, and callers read the answer from
// the same buffer.
int send_smp(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier, int method) {
  if (!handle || !data) return ME_BAD_PARAMS;
  const int attribute = static_cast<int>(attribute_id);
  const int modifier = static_cast<int>(attribute_modifier);
  if (method == IB_SMP_METHOD_SET) return mad_set(data, attribute, modifier, handle->device);
  return mad_get(data, attribute, modifier, handle->device);
}

int send_smp_set(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier) {
  return send_smp(handle, data, attribute_id, attribute_modifier, IB_SMP_METHOD_SET);
}

int send_smp_get(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier) {
  return send_smp(handle, data, attribute_id, attribute_modifier, IB_SMP_METHOD_GET);
}

// The lock attribute is sent with modifier 0; as in send_smp, a method that is not the set method
// becomes a get.
int send_semaphore_lock_smp(mfile *handle, uint8_t *data, int method) {
  if (!handle || !data) return ME_BAD_PARAMS;
  if (method == SEMAPHORE_LOCK_METHOD_SET) return send_smp_set(handle, data, IB_SEMAPHORE_LOCK_ATTRIBUTE, 0);
  return send_smp_get(handle, data, IB_SEMAPHORE_LOCK_ATTRIBUTE, 0);
}

// Packs the arguments into a zeroed SMP buffer, sends it and unpacks the same buffer. The outputs
// are filled whatever the status, so the caller must check the return value before relying on
// them; each output pointer may be null.
int mib_semaphore_lock_vs_mad(mfile *handle, int operation, uint32_t semaphore_address, uint32_t key,
                              uint32_t *out_key, int *out_flag, uint8_t *out_reply_byte, int method) {
  semaphore_lock_cmd record = {};
  record.operation = static_cast<uint8_t>(operation);
  record.semaphore_address = static_cast<uint16_t>(semaphore_address);
  record.lock_key = key;
  trace_lock_record("BFORE", record);
  uint8_t data[IB_SMP_DATA_SIZE] = {};
  semaphore_lock_cmd_pack(&record, data);
  const int status = send_semaphore_lock_smp(handle, data, method);
  // Overwrites the request's fields with what the buffer holds now; after a failed send that can
  // still be the request itself.
  semaphore_lock_cmd_unpack(&record, data);
  trace_lock_record("AFTER", record);
  if (out_key) *out_key = record.lock_key;
  if (out_flag) *out_flag = record.flag;
  if (out_reply_byte) *out_reply_byte = record.reply_byte;
  return status;
}

int mib_semaphore_lock_is_supported(mfile *handle) {
  // An unanswered query leaves the data zero: the lock counts as not offered.
  uint8_t data[IB_SMP_DATA_SIZE] = {};
  // The status is not needed, because the decision rests on the buffer alone: a nonzero highest
  // semaphore address means the lock is offered.
  send_semaphore_lock_smp(handle, data, SEMAPHORE_LOCK_METHOD_GET);
  semaphore_lock_cmd record = {};
  semaphore_lock_cmd_unpack(&record, data);
  wyrcr_trace("###### QUERY #####\n# MAX_SEM_ADDR: 0x%x\n#################\n", record.max_semaphore_address);
  return record.max_semaphore_address != 0 ? 1 : 0;
}

// Unlike send_smp, this entry can create the device object itself, from the name in dinfo.
int cordlet_send_smp(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier,
                     int method) {
  if (!handle || !data) return ME_BAD_PARAMS;
  // The object is stored in the handle, so later calls find it and skip this step.
  if (handle->dinfo && !handle->device) init_device(handle->dinfo->dev_name, &handle->device);
  // Without a device object the entry points below would be handed a null object.
  if (!handle->device) return -1;
  return send_smp(handle, data, attribute_id, attribute_modifier, method);
}

// Only in-band handles can be reset this way; a null handle or another access type fails with
// EPERM before the device object is used.
int msw_reset(mfile *handle) {
  if (!handle || handle->access_type != ACCESS_TYPE_INBAND) {
    errno = EPERM;
    return -1;
  }
  return reset_ib_device(handle->device);
}

// Accepts a name whose number after the marker is followed by a comma, a dot or the end of the
// string. For example "lid-0x12,1" passes, while "lid-12x" stops at the x and is refused.
int is_valid_ib_device_name(const char *name) {
  if (!name) return 0;
  // The search matches inside longer words, so "iblid-5" is found through its "lid-" part. "ibdr-"
  // is tried only when that fails.
  const char *marker = strstr(name, "lid-");
  size_t marker_length = 4;
  if (!marker) {
    marker = strstr(name, "ibdr-");
    marker_length = 5;
  }
  if (!marker) return 0;
  const char *number = marker + marker_length;
  char *end = nullptr;
  (void)strtoul(number, &end, 0);
  // end is where strtoul stopped. Base 0 lets the number be decimal, octal or 0x hexadecimal; its
  // value is not used, only what comes after it.
  return *end == ',' || *end == '.' || *end == '\0' ? 1 : 0;
}

}  // extern "C"
