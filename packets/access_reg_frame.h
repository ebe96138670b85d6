/*
 * The access-register frame carried by the command interfaces: the operation TLV at bytes
 * 0-15, the register TLV at bytes 16-19 and the register image from byte 20. A request and
 * its reply have the same layout; in the reply the operation TLV's status field holds the
 * device's register status.
 */
#ifndef BRENMOOR_PACKETS_ACCESS_REG_FRAME_H
#define BRENMOOR_PACKETS_ACCESS_REG_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ACCESS_REG_FRAME_BUFF_SIZE = 1024, /* the buffer a request is built in */
  ACCESS_REG_OP_TLV_OFFSET = 0,
  ACCESS_REG_REG_TLV_OFFSET = 16,
  ACCESS_REG_PAYLOAD_OFFSET = 20,      /* also the bytes the headers add to a frame */
  ACCESS_REG_REQUEST_CLASS = 1,        /* the class of every request */
  ACCESS_REG_MAX_PAYLOAD_BY_TLV = 8184 /* largest payload the 11-bit TLV length covers */
};

/* Length field of the register TLV for a payload: (payload bytes + 4) / 4, the remainder
 * dropped. */
uint16_t access_reg_tlv_len(uint32_t payload_size);

/*
 * Builds a request in frame: zeroes all frame_size bytes, packs the operation TLV (Type 1,
 * len 4, the class, method and register id, everything else 0) and the register TLV, and
 * copies payload_size bytes of payload to byte 20.
 * Returns 0, or ME_BAD_PARAMS (nothing written) for a null frame, a null payload with a
 * nonzero size, a frame too small for 20 + payload_size bytes or a payload longer than the
 * register TLV can describe.
 */
int access_reg_frame_pack(uint8_t *frame, uint32_t frame_size, uint16_t reg_id, uint8_t method,
                          uint8_t reg_class, const uint8_t *payload, uint32_t payload_size);

/*
 * Reads a reply: stores the operation TLV's status in *reg_status and copies payload_size
 * bytes from byte 20 into payload.
 * Returns 0, or ME_BAD_PARAMS (nothing stored) for null pointers or a frame shorter than
 * 20 + payload_size bytes.
 */
int access_reg_frame_unpack(const uint8_t *frame, uint32_t frame_size, int *reg_status,
                            uint8_t *payload, uint32_t payload_size);

#ifdef __cplusplus
}
#endif

#endif
