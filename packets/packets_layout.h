/*
 * The two headers of an access-register command: the 16-byte operation TLV and the 4-byte
 * register TLV, with their pack, unpack and dump operations. Images are big-endian, except
 * the transaction id, which is kept in the host's byte order.
 */
#ifndef BRENMOOR_PACKETS_PACKETS_LAYOUT_H
#define BRENMOOR_PACKETS_PACKETS_LAYOUT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OPERATION_TLV_SIZE = 16,
  REG_TLV_SIZE = 4,
  OPERATION_TLV_TYPE = 1, /* Type of the operation TLV */
  OPERATION_TLV_LEN = 4,  /* its length in dwords */
  REG_TLV_TYPE = 3        /* Type of the register TLV */
};

struct OperationTlv {
  uint8_t reserved0;
  uint8_t status; /* 7 bits: the device's status of the operation */
  uint8_t dr;     /* 1 bit */
  uint16_t len;   /* 11 bits: length in dwords */
  uint8_t Type;   /* 5 bits */
  uint8_t class_; /* the operation class */
  uint8_t method; /* 7 bits: 1 GET, 2 SET */
  uint8_t r;      /* 1 bit */
  uint16_t register_id;
  uint64_t tid; /* transaction id, host byte order in the image */
};

struct reg_tlv {
  uint16_t reserved0;
  uint16_t len; /* 11 bits: dwords of this header plus the payload */
  uint8_t Type; /* 5 bits */
};

/* Writes the 16-byte image into buff; returns 16. */
int OperationTlv_pack(const struct OperationTlv *tlv, uint8_t *buff);
/* Reads the 16-byte image in buff into tlv. */
void OperationTlv_unpack(struct OperationTlv *tlv, const uint8_t *buff);
/* Writes one line per field to fd. */
void OperationTlv_dump(const struct OperationTlv *tlv, FILE *fd);

/* Writes the 4-byte image into buff; returns 4. */
int reg_tlv_pack(const struct reg_tlv *tlv, uint8_t *buff);
/* Reads the 4-byte image in buff into tlv. */
void reg_tlv_unpack(struct reg_tlv *tlv, const uint8_t *buff);
/* Writes one line per field to fd. */
void reg_tlv_dump(const struct reg_tlv *tlv, FILE *fd);

#ifdef __cplusplus
}
#endif

#endif
