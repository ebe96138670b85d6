/*
 * The access-register frame carried by the command interfaces: the operation TLV at bytes
 * 0-15, the register TLV at bytes 16-19 and the register image from byte 20. A request and
 * its reply have the same layout; in the reply the operation TLV's status field holds the
 * device's register status.
 */
#ifndef BRENMOOR_PACKETS_ACCESS_REG_FRAME_H
#define BRENMOOR_PACKETS_ACCESS_REG_FRAME_H

#include <stdint.h>

#include "packets/packets_layout.h"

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

/* Nonzero when a frame_size-byte frame holds both headers and payload_size image bytes. */
int access_reg_frame_holds(uint32_t frame_size, uint32_t payload_size);

/*
 * Fills the host copies of a request's two headers: operation TLV Type 1, len 4, the class,
 * the method (7 bits) and the register id, everything else 0; register TLV Type 3 and
 * access_reg_tlv_len(payload_size) kept in its 11 bits.
 */
void access_reg_frame_headers(struct OperationTlv *operation, struct reg_tlv *reg,
                              uint16_t reg_id, uint8_t method, uint8_t reg_class,
                              uint32_t payload_size);

/*
 * Packs both headers into frame and copies payload_size bytes of payload to byte 20; the
 * bytes behind the image are left as they are.
 * Returns 0, or ME_BAD_PARAMS (nothing written) for a null pointer, a null payload with a
 * nonzero size, a frame too small for 20 + payload_size bytes or a payload longer than the
 * register TLV can describe.
 */
int access_reg_frame_write(uint8_t *frame, uint32_t frame_size,
                           const struct OperationTlv *operation, const struct reg_tlv *reg,
                           const uint8_t *payload, uint32_t payload_size);

/*
 * Unpacks both headers of frame into the host copies and copies payload_size bytes from
 * byte 20 into payload.
 * Returns 0, or ME_BAD_PARAMS (nothing stored) for null pointers or a frame shorter than
 * 20 + payload_size bytes.
 */
int access_reg_frame_read(const uint8_t *frame, uint32_t frame_size,
                          struct OperationTlv *operation, struct reg_tlv *reg, uint8_t *payload,
                          uint32_t payload_size);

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
