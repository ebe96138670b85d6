/*
 * The kernel driver's requests (ioctl numbers) and their argument records, shared by the
 * access library and the simulated driver. Only definitions live here.
 *
 * Records are plain structures of fixed size; every field is in the host's byte order.
 * Fields named reserved are zero in a request and ignored in a reply.
 */
#ifndef BRENMOOR_WYRCR_ZUN_DRIVER_IOCTL_H
#define BRENMOOR_WYRCR_ZUN_DRIVER_IOCTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZUN_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define ZUN_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Requests on the driver's nodes under /dev/zun. */
#define ZUN_IOC_MAP_SIZE 0x8010D102UL          /* struct zun_map_size */
#define ZUN_IOC_FLUSH_SLOT 0x8004D103UL        /* uint32_t slot number (returned) */
#define ZUN_IOC_READ4_OLD 0x8008D201UL         /* struct zun_rw4_old, no address space */
#define ZUN_IOC_WRITE4_OLD 0x4008D202UL        /* struct zun_rw4_old */
#define ZUN_IOC_BLOCK_READ 0x810CD204UL        /* struct zun_block; returns bytes moved */
#define ZUN_IOC_BLOCK_READ_RETRY 0x8008D204UL  /* the same record, asked again */
#define ZUN_IOC_BLOCK_WRITE 0x410CD205UL       /* struct zun_block; returns bytes moved */
#define ZUN_IOC_VSEC_INFO 0x8030D206UL         /* struct zun_vsec_info */
#define ZUN_IOC_READ4 0x800CD207UL             /* struct zun_rw4 */
#define ZUN_IOC_WRITE4 0x400CD208UL            /* struct zun_rw4 */
#define ZUN_IOC_VPD_READ4 0x8008D207UL         /* struct zun_rw4_old (offset, data) */
#define ZUN_IOC_VPD_WRITE4 0x4008D208UL        /* struct zun_rw4_old */
#define ZUN_IOC_DMA_PAGE_ACCESS 0xC410D20AUL   /* struct zun_dma_page_access */
#define ZUN_IOC_MEM_PROPS 0x8200D20BUL         /* struct zun_mem_props */
#define ZUN_IOC_DRIVER_INFO 0x8058D20CUL       /* struct zun_driver_info */
#define ZUN_IOC_DMA_PAGES_GET 0x8090D20DUL     /* struct zun_dma_pages */
#define ZUN_IOC_DMA_PAGES_RELEASE 0x8090D20EUL /* struct zun_dma_pages */
#define ZUN_IOC_CONF_DWORD 0x8008D20FUL        /* struct zun_rw4_old (offset, data) */

/* Requests on the per-device nodes "/dev/%4.4x:%2.2x:%2.2x.%1.1x_zuncr" and "..._zunconf". */
#define ZUN_DEV_IOC_DEVICE_PARAMS 0x8028D001UL  /* struct zun_device_params */
#define ZUN_DEV_IOC_READ4 0x800CD101UL          /* struct zun_rw4 */
#define ZUN_DEV_IOC_WRITE4 0x400CD102UL         /* struct zun_rw4 */
#define ZUN_DEV_IOC_BLOCK_READ 0x810CD203UL     /* struct zun_block */
#define ZUN_DEV_IOC_BLOCK_READ_OLD 0x800CD203UL /* struct zun_block, older drivers */
#define ZUN_DEV_IOC_BLOCK_WRITE 0x410CD204UL    /* struct zun_block */
#define ZUN_DEV_IOC_FLUSH_SLOT 0x8004D501UL     /* uint32_t slot number (returned) */
#define ZUN_DEV_IOC_VPD_READ4 0x800CD601UL      /* struct zun_vpd_read4 */

#define ZUN_BLOCK_MAX_BYTES 256
#define ZUN_DMA_PAGES_MAX 8
#define ZUN_DMA_PAGE_ACCESS_MAX_BYTES 1024

/* Address spaces a record may name. */
#define ZUN_SPACE_CR 2
#define ZUN_SPACE_ICMD 3
#define ZUN_SPACE_SEMAPHORE 10

/* One word in an address space. */
struct zun_rw4 {
  uint32_t address_space;
  uint32_t offset;
  uint32_t data;
};

/* One word without an address space (old drivers; also VPD and configuration dwords). */
struct zun_rw4_old {
  uint32_t offset;
  uint32_t data;
};

/* Up to 256 bytes in an address space. */
struct zun_block {
  uint32_t address_space;
  uint32_t offset;
  uint32_t size;
  uint8_t data[ZUN_BLOCK_MAX_BYTES];
};

/* How much of the node may be mapped. */
struct zun_map_size {
  uint64_t base;
  uint64_t size; /* the length to map */
};

/* Driver information: the request carries version 1, the access type, count 1, 0 and the
 * I2C secondary address 0x48; a driver that understands it leaves version and count at 1
 * (16-bit fields), sets answered to 1 and fills info. */
struct zun_driver_info {
  uint16_t version;
  uint16_t access_type;
  uint16_t count;
  uint16_t reserved0;
  uint32_t reserved1;
  uint32_t i2c_secondary;
  uint32_t answered;
  uint32_t info;
  uint8_t reserved2[64];
};

/* Gateway information: vsec_supported nonzero when the configuration-space gateway is
 * present; supported_spaces then holds its address-space bits. */
struct zun_vsec_info {
  uint8_t reserved0[36];
  uint32_t vsec_supported;
  uint32_t supported_spaces;
  uint32_t reserved1;
};

/* Per-device node parameters: gateway_present nonzero when the gateway is present. */
struct zun_device_params {
  uint8_t reserved0[36];
  uint32_t gateway_present;
};

struct zun_vpd_read4 {
  uint32_t offset;
  uint32_t reserved;
  uint32_t data;
};

struct zun_dma_page_entry {
  uint64_t dma_address; /* filled by the driver */
  uint64_t page_address;
};

struct zun_dma_pages {
  uint32_t page_count;
  uint32_t reserved;
  uint64_t first_page;
  struct zun_dma_page_entry pages[ZUN_DMA_PAGES_MAX];
};

struct zun_mem_props {
  uint64_t dma_address;
  uint32_t dma_size;
  uint8_t reserved[500];
};

struct zun_dma_page_access {
  uint32_t selector;
  uint32_t direction; /* 0 read, nonzero write */
  uint32_t offset;
  uint32_t size; /* at most 1024 */
  uint8_t data[ZUN_DMA_PAGE_ACCESS_MAX_BYTES];
};

ZUN_STATIC_ASSERT(sizeof(struct zun_rw4) == 12, "word record");
ZUN_STATIC_ASSERT(sizeof(struct zun_rw4_old) == 8, "old word record");
ZUN_STATIC_ASSERT(sizeof(struct zun_block) == 268, "block record");
ZUN_STATIC_ASSERT(sizeof(struct zun_map_size) == 16, "map size record");
ZUN_STATIC_ASSERT(sizeof(struct zun_driver_info) == 88, "driver information record");
ZUN_STATIC_ASSERT(offsetof(struct zun_driver_info, answered) == 16, "answered at 16");
ZUN_STATIC_ASSERT(offsetof(struct zun_driver_info, info) == 20, "info at 20");
ZUN_STATIC_ASSERT(sizeof(struct zun_vsec_info) == 48, "gateway information record");
ZUN_STATIC_ASSERT(offsetof(struct zun_vsec_info, supported_spaces) == 40, "spaces at 40");
ZUN_STATIC_ASSERT(sizeof(struct zun_device_params) == 40, "device parameters record");
ZUN_STATIC_ASSERT(sizeof(struct zun_vpd_read4) == 12, "VPD record");
ZUN_STATIC_ASSERT(sizeof(struct zun_dma_pages) == 144, "DMA pages record");
ZUN_STATIC_ASSERT(sizeof(struct zun_mem_props) == 512, "memory properties record");
ZUN_STATIC_ASSERT(sizeof(struct zun_dma_page_access) == 1040, "DMA page access record");

#undef ZUN_STATIC_ASSERT

#endif
