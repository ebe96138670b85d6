/*
 * User-level PCI access: handles opened without the driver's node directory, on the
 * per-device driver nodes, on the device's PCI configuration file (through the
 * configuration-space gateway or its legacy two-register window), on a mapped BAR resource
 * file, or in-band through a device object.
 *
 * Every user-level handle carries a ul_access_state behind its ul_ctx field: the access
 * methods of its primary and secondary paths, their lock files and the write-flush state.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_UL_COM_H
#define BRENMOOR_WYRCR_WYRCR_UL_COM_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ul_read4_fn)(mfile *handle, uint32_t offset, uint32_t *out);
typedef int (*ul_write4_fn)(mfile *handle, uint32_t offset, uint32_t value);
typedef int (*ul_block_fn)(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
typedef int (*ul_send_smp_fn)(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier);
typedef int (*ul_close_fn)(mfile *handle);

/* The user-level context of a handle; one zero-filled block, freed by mclose_ul. */
typedef struct ul_access_state {
  int32_t lock_fd;       /* primary path's lock file, 0 = none */
  int32_t flush_enabled; /* the write-flush workaround is on */
  int32_t flush_due;     /* a write happened: the next read flushes first */
  ul_read4_fn read4;
  ul_write4_fn write4;
  ul_block_fn read4_block;
  ul_block_fn write4_block;
  ul_send_smp_fn send_smp;
  ul_close_fn close;
  int32_t write_only_address; /* legacy window: the address register cannot be read back */
  int32_t secondary_lock_fd;
  ul_read4_fn secondary_read4;
  ul_write4_fn secondary_write4;
  ul_block_fn secondary_read4_block;
  ul_block_fn secondary_write4_block;
  int32_t via_driver_node; /* opened on the per-device driver nodes */
} ul_access_state;

/* The context of a user-level handle (null for other handles). */
static inline ul_access_state *ul_state(mfile *handle) {
  return handle ? (ul_access_state *)handle->ul_ctx : (ul_access_state *)0;
}

/* ---- Open, close and dispatch ---- */

mfile *mopen_ul(const char *name);
/* Bit 0 of mode: release the configuration-space gateway's semaphore before taking it. */
mfile *mopen_ul_int(const char *name, int mode);
int mclose_ul(mfile *handle);
int wyrcr_pcicr_open(mfile *handle, const char *resource_path, const char *config_path, int mode);
int wyrcr_inband_open(mfile *handle, const char *name);
int wyrcr_pciconf_open(mfile *handle, const char *path, int mode);

int mread4_ul(mfile *handle, uint32_t offset, uint32_t *out);
int mwrite4_ul(mfile *handle, uint32_t offset, uint32_t value);
int mread4_block_ul(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int mwrite4_block_ul(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int read_device_id_ul(mfile *handle, uint32_t *out);
int mread_buffer_ul(mfile *handle, uint32_t offset, uint8_t *buffer, int length);
int mwrite_buffer_ul(mfile *handle, uint32_t offset, uint8_t *buffer, int length);
void fix_endianness_ul(uint32_t *buffer, int length);
int mpci_change_ul(mfile *handle);

/* Hardware-id check right after opening: 0, 1 (device space does not answer) or -1. */
int wyrcr_check_signature(mfile *handle);

/* ---- Per-device driver nodes ---- */

int wyrcr_driver_mread4(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_driver_mwrite4(mfile *handle, uint32_t offset, uint32_t value);
int wyrcr_driver_cr_mread4(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_driver_cr_mwrite4(mfile *handle, uint32_t offset, uint32_t value);
int driver_mread4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int driver_mwrite4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int driver_mread_chunk_as_multi_mread4(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int driver_mwrite_chunk_as_multi_mwrite4(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int wyrcr_driver_mclose(mfile *handle);
int zun_driver_tessera_flush(mfile *handle);
int zun_driver_vpd_read4(mfile *handle, uint32_t offset, uint32_t *out);

/* ---- Mapped BAR ---- */

int wyrcr_pcicr_mread4(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_pcicr_mwrite4(mfile *handle, uint32_t offset, uint32_t value);
int wyrcr_pcicr_mclose(mfile *handle);
int wyrcr_tessera_flush(void *mapping, int lock_fd);

/* Word by word through the context's read4 / write4 (22 for a length that is not a
 * multiple of 4). */
int mread_chunk_as_multi_mread4(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int mwrite_chunk_as_multi_mwrite4(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

/* ---- Configuration-space gateway ---- */

int pci_find_capability(mfile *handle, int capability_id);
int wyrcr_pciconf_cap9_sem(mfile *handle, int take);
int wyrcr_pciconf_set_addr_space(mfile *handle, uint16_t space);
int wyrcr_pciconf_wait_on_flag(mfile *handle, uint8_t value);
int wyrcr_pciconf_rw(mfile *handle, uint32_t offset, uint32_t *word, int write);
int wyrcr_pciconf_send_pci_cmd_int(mfile *handle, int space, uint32_t offset, uint32_t *word, int write);
int wyrcr_pciconf_mread4(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_pciconf_mwrite4(mfile *handle, uint32_t offset, uint32_t value);
int block_op_pciconf(mfile *handle, uint32_t offset, uint32_t *buffer, int length, int write);
int mread4_block_pciconf(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int mwrite4_block_pciconf(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int space_to_cap_offset(int space);
int get_space_support_status(mfile *handle, uint16_t space);
int wyrcr_pciconf_mread4_old(mfile *handle, uint32_t offset, uint32_t *out);
int wyrcr_pciconf_mwrite4_old(mfile *handle, uint32_t offset, uint32_t value);
int wyrcr_pciconf_mclose(mfile *handle);

/* ---- Other operations ---- */

int mvpd_read4_ul_int(mfile *handle, uint32_t offset, uint8_t *out);
int mvpd_read4_ul(mfile *handle, uint32_t offset, uint8_t *out);
int maccess_reg_mad_ul(mfile *handle, uint8_t *data);
int mclear_pci_semaphore_ul(const char *name);
int is_livefish_device_ul(mfile *handle);
int msw_reset_ul(mfile *handle);
int mhca_reset_ul(mfile *handle);
void set_force_i2c_address_ul(int address);
int init_dev_info_ul(mfile *handle, const char *name, uint32_t domain, uint32_t bus, uint32_t device,
                     uint32_t function);
void free_dev_info_ul(mfile *handle);
/* flock with LOCK_NB, retried while busy; a descriptor of 0 takes no lock. 0, or -1. */
int flock_int(int fd, int operation);

#ifdef __cplusplus
}
#endif

#endif
