/*
 * Register access on an open handle: the one road by which the function layers read (GET)
 * or write (SET) a device register. maccess_reg checks the payload against the handle's
 * size limit and picks the transport: the handle's device object (GPU switch driver, switch
 * OS, in-band InfiniBand), the gearbox MDDT wrapper, or an access-register frame sent by
 * ICMD or by the tools command interface. Also here: the per-method size limits, the two
 * command-interface probes, the GMP and class-0x0A probes and the active-tile map.
 *
 * Every function returns a status code of wyrcr_err.h unless its comment says otherwise.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_REG_ACCESS_H
#define BRENMOOR_WYRCR_WYRCR_REG_ACCESS_H

#include <stdint.h>

#include "packets/reg_access_method.h"
#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer an access-register frame is built in. */
#define WYRCR_REG_FRAME_SIZE 1024
/* Bytes the trailer of the direct gearbox frame adds to the payload. */
#define WYRCR_GEARBOX_TRAILER_SIZE 4

/* Largest payloads by transport. */
#define WYRCR_MAX_REG_SIZE_GMP 3520
#define WYRCR_MAX_REG_SIZE_CLASS_A 204
#define WYRCR_MAX_REG_SIZE_INBAND 44
#define WYRCR_MAX_REG_SIZE_GPU_DRIVER 200
#define WYRCR_MAX_REG_SIZE_PPC 16
#define WYRCR_MAX_REG_SIZE_ICMD 812
#define WYRCR_MAX_REG_SIZE_TOOLS_CMDIF 268

/* Values of mfile.icmd_support. */
#define WYRCR_ICMD_SUPPORT_UNKNOWN 0
#define WYRCR_ICMD_SUPPORTED 1
#define WYRCR_ICMD_NOT_SUPPORTED 2

/* The class written into the operation header of a frame; every maccess_reg sets it to 1. */
extern uint8_t class_to_use;

/*
 * Reads (method 1) or writes (method 2) register reg_id. data is the register image of
 * reg_size bytes (on a handle of access type ACCESS_TYPE_GPU_DRIVER the structure the
 * device object serialises instead); read_size and write_size are the bytes that travel
 * from and to the device. On return data holds the payload that came back (also on most
 * failures) and *reg_status the device's register status.
 * Codes: 2 null handle, data or reg_status, or a reg_size of 0; 257 another method; 269
 * a payload above mget_max_reg_size; 258 no register transport; the transport's code; or
 * the register status folded by return_by_reg_status (a status already in 256..274 is
 * returned as it is).
 */
int maccess_reg(mfile *mf, uint16_t reg_id, int method, void *data, uint32_t reg_size, uint32_t read_size,
                uint32_t write_size, int *reg_status);

/*
 * Builds one frame in a zero-filled 1024-byte buffer and sends it by ICMD (opcode 0x9001)
 * or the tools command interface; copies reg_size payload bytes of the reply back into
 * data and stores the register status. Returns the command interface's code; 2 (nothing
 * sent) for null arguments or a register, read or write size that does not fit the buffer
 * beside its header; 528 for a direct gearbox frame whose payload does not fit; 4 on a
 * switch-OS or PPC handle or without any command interface.
 */
int mreg_send_raw(mfile *mf, uint16_t reg_id, int method, void *data, uint32_t reg_size, uint32_t read_size,
                  uint32_t write_size, int *reg_status);

/* The largest payload in bytes for the method on this handle; 0 when no transport is
 * known (or for a method other than GET and SET). Cached per method in the handle. */
uint32_t mget_max_reg_size(mfile *mf, int method);

/* 1 when the handle talks ICMD (answer cached in mfile.icmd_support), else 0. */
int supports_icmd(mfile *mf);
/* 1 when the handle uses the tools command interface for register access, else 0. */
int supports_tools_cmdif_reg(mfile *mf);
/* 1 when the in-band handle's device object can carry the method by GMP MAD
 * (respectively by class-0x0A MAD); 0 for every other handle. */
int supports_reg_access_gmp(mfile *mf, int method);
int supports_reg_access_cls_a(mfile *mf, int method);
/* The register size limit of an in-band handle on a directed route ("ibdr-", which carries
 * SMPs only, so registers of at most 44 bytes) once a register access on it was refused as
 * larger than that (269); else 0, also for every other handle. */
uint32_t mfile_directed_route_refusal(const mfile *mf);

/* ---- Active tiles ---- */

/* Tile map of the hardware device id that has one (set up by the open road). */
#define WYRCR_TILE_MAP_FIRST_ADDR 0x2000000
#define WYRCR_TILE_MAP_STEP 0x200000
/* Size of the buffer the register-access plug-in fills with the MGIR answer. */
#define WYRCR_MGIR_DL_BUFFER_SIZE 144
/* Byte offset of the 16-bit disabled-tiles bitmap in that buffer. */
#define WYRCR_MGIR_DL_DISABLED_TILES_OFFSET 78

/* Builds the map for the device kind that has one; nothing for any other device. */
void map_active_tiles(mfile *mf);
/* Marks the map in use with WYRCR_MAX_TILES enabled tiles of `step` bytes from `first`. */
void init_tile_map(mfile *mf, uint32_t first, uint32_t step);
/* Disables tile 7 - i for every set bit i (0..7) of the device's disabled-tiles bitmap. */
void update_tiles_map(mfile *mf);
/* The device's disabled-tiles bitmap; 0 (every tile active) when it cannot be read. */
uint16_t get_disabled_tiles_bitmap(mfile *mf);
/* Bit n of the 16-bit value, counted from the least significant bit. */
int get_nth_msb(uint16_t value, int n);
/* MGIR through the register-access plug-in into a WYRCR_MGIR_DL_BUFFER_SIZE-byte buffer:
 * the plug-in's result, or -1 when the plug-in or its function is missing. */
int reg_access_mgir_dl(mfile *mf, uint8_t *buffer);
/* The enabled flag of the first tile whose range holds the offset (a boundary offset
 * belongs to the lower tile); 1 when no tile holds it. */
int is_offset_in_active_tile(mfile *mf, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
