/*
 * Public types and functions of the device access library: access types, device-type
 * flags, device-name classification, device discovery with its device records, and the
 * device handle mFile with its open, close, word, block and I2C access.
 *
 * Every plain function here has C linkage, because plug-ins and stand-in libraries reach
 * the library by symbol.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_H
#define BRENMOOR_WYRCR_WYRCR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Access type of a handle: one value per access method (single bits but JTAG). */
typedef enum mAccessType {
  ACCESS_TYPE_SWITCH_OS = 0x2,
  ACCESS_TYPE_JTAG = 0x3,
  ACCESS_TYPE_LPC = 0x4,
  ACCESS_TYPE_PCI_MEM = 0x8,
  ACCESS_TYPE_PCI_CONF = 0x10,
  ACCESS_TYPE_INBAND = 0x40,
  ACCESS_TYPE_PPC = 0x100,
  ACCESS_TYPE_USB_ADAPTER = 0x200,
  ACCESS_TYPE_FW_CTX = 0x400,
  ACCESS_TYPE_REMOTE = 0x800,
  ACCESS_TYPE_DEV_I2C = 0x1000,
  ACCESS_TYPE_CABLE = 0x8000,
  ACCESS_TYPE_LIVEFISH = 0x20000,
  ACCESS_TYPE_CABLE_CHIP = 0x100000,
  ACCESS_TYPE_BAR_GW = 0x200000,
  ACCESS_TYPE_GEARBOX = 0x400000,
  ACCESS_TYPE_GPU_DRIVER = 0x800000,
  ACCESS_TYPE_NDC = 0x1000000
} mAccessType;

/* Device-type flags, derived from the device name (get_device_flags). A set of kinds is
 * passed around as a uint32_t mask. */
typedef enum mDevsFlags {
  MDEVS_OLD_CHIP = 0x1,
  MDEVS_I2C_MASTER = 0x2,
  MDEVS_MEMORY = 0x4,
  MDEVS_PCI_DDR = 0x8,
  MDEVS_PCI_UAR = 0x10,
  MDEVS_PCI_CR = 0x20,
  MDEVS_REMOTE = 0x80,
  MDEVS_PPC = 0x100,
  MDEVS_DEV_I2C = 0x200,
  MDEVS_INBAND = 0x400,
  MDEVS_SWITCH_OS = 0x800,
  MDEVS_LPC = 0x1000,
  MDEVS_CABLE = 0x8000,
  MDEVS_LIVEFISH = 0x10000,
  MDEVS_CABLE_CHIP = 0x200000,
  MDEVS_GEARBOX = 0x400000,
  MDEVS_JTAG = 0x800000,
  MDEVS_GPU_DRIVER = 0x1000000,
  MDEVS_RETIMER = 0x2000000
} mDevsFlags;

/* Mask that asks the listing functions for every kind of device. */
#define MDEVS_ALL 0xFFFFFF

/* Size of every device-name field (511 characters and the terminating NUL). */
#define WYRCR_DEV_NAME_LEN 512
/* Size of the NUMA-node text of a device record. */
#define WYRCR_NUMA_NODE_LEN 4096
/* Bytes of the PCI configuration header read by discovery. */
#define WYRCR_PCI_HEADER_LEN 64
/* Most (device, function) pairs get_physical_funcs writes: one per PCI function number. */
#define WYRCR_MAX_PHYSICAL_FUNCS 8

/* Name classes given by wyrcr_parse_name. */
#define WYRCR_NAME_CLASS_NONE 0
#define WYRCR_NAME_CLASS_RESOURCE 8
#define WYRCR_NAME_CLASS_CONFIG 16
#define WYRCR_NAME_CLASS_INBAND 64
#define WYRCR_NAME_CLASS_DRIVER_CONF 0x40000
#define WYRCR_NAME_CLASS_DRIVER_CR 0x80000

/* One virtual function of a PCI device. */
typedef struct vf_info_t {
  char name[WYRCR_DEV_NAME_LEN]; /* the function's PCI address text */
  uint16_t domain;
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  char **net_names;  /* null-terminated list, or null */
  char **rdma_names; /* null-terminated list, or null */
} vf_info_t;

/* One discovered device. */
typedef struct dev_info_t {
  uint32_t type; /* MDEVS_PCI_CR for a PCI device record, else the flags of the name */
  char dev_name[WYRCR_DEV_NAME_LEN];
  uint32_t ul_discovered; /* 1 for records made by user-level discovery */
  uint16_t domain;
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  uint16_t device_id;
  uint16_t vendor_id;
  uint32_t class_code; /* 24-bit class code */
  uint16_t subsystem_id;
  uint16_t subsystem_vendor_id;
  char cr_name[WYRCR_DEV_NAME_LEN];
  char conf_name[WYRCR_DEV_NAME_LEN];
  char **net_names;  /* null-terminated list, or null */
  char **rdma_names; /* null-terminated list, or null */
  char numa_node[WYRCR_NUMA_NODE_LEN];
  vf_info_t *vf_info; /* vf_count records, or null */
  uint16_t vf_count;
} dev_info;

/* ---- Device-name classification ---- */

/* The device-type flags of a name (0 for an unrecognised name). */
uint32_t get_device_flags(const char *name);
/* 1 when the library works without the kernel driver's nodes, else 0; computed once. */
int check_ul_mode(void);
/* 1 and the four numbers when the name is a PCI address, else 0. */
int is_bdf(const char *name, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function);
/* 1 and the RDMA device name in out (WYRCR_DEV_NAME_LEN bytes), else 0. */
int is_ib_dev(const char *name, char *out);
/* 1 and the network interface name in out (WYRCR_DEV_NAME_LEN bytes), else 0. */
int is_net_dev(const char *name, char *out);
int is_address_in_pxuc(uint32_t address);
uint32_t get_env_variable_by_name(const char *name);
int endswith(const char *text, const char *suffix);
uint32_t get_predefined_hw_id_address(void);

/* ---- Device discovery ---- */

int mdevices(char *buffer, int size, uint32_t mask);
int mdevices_v(char *buffer, int size, uint32_t mask, int all_functions);
int mdevices_ul(char *buffer, int size, uint32_t mask);
int mdevices_v_ul(char *buffer, int size, uint32_t mask, int all_functions);

dev_info *mdevices_info(uint32_t mask, int *count);
dev_info *mdevices_info_v(uint32_t mask, int *count, int all_functions);
dev_info *mdevices_info_ul(uint32_t mask, int *count);
dev_info *mdevices_info_v_ul(uint32_t mask, int *count, int all_functions);
void mdevices_info_destroy(dev_info *records, int count);
void mdevices_info_destroy_ul(dev_info *records, int count);

void set_dev_info(dev_info *record, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);
/* Other physical functions of a device: (device, function) byte pairs into out, which holds
 * at least 2 * WYRCR_MAX_PHYSICAL_FUNCS bytes; the number of pairs, or -2. */
int get_physical_funcs(uint32_t domain, uint32_t bus, uint32_t device, uint8_t *out);
vf_info_t *get_vf_info(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint16_t *count);
int get_dev_dbdf(const char *node_path, uint16_t *domain, uint8_t *bus, uint8_t *device, uint8_t *function);
/* NUMA-node text into out (WYRCR_NUMA_NODE_LEN bytes); "NA" when the system does not tell. */
void get_numa_node(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, char *out);
int is_supported_device(const char *pci_name);
int is_supported_devid(uint32_t device_id);
uint64_t wyrcr_sysfs_get_offset(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, int region,
                                uint64_t *size);
int wyrcr_parse_name(const char *name, int *is_path, uint32_t *domain, uint32_t *bus, uint32_t *device,
                     uint32_t *function);
int check_force_config(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);

/* ---- Sysfs routines shared by discovery and the user-level open ---- */

/* The first WYRCR_PCI_HEADER_LEN bytes of the device's configuration space: 0, or 1. */
int read_pci_config_header(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint8_t *buffer);
/* The device's RDMA (rdma nonzero) or network interface names: a null-terminated list, or
 * null when there are none. Free with destroy_ib_net_devs. */
char **get_ib_net_devs(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, int rdma);
void destroy_ib_net_devs(char **list);

/* ---- Device handle ---- */

/* Size of the name buffers of a handle (511 characters and the terminating NUL). */
#define WYRCR_HANDLE_NAME_LEN 512
/* Entries of the active-tile map. */
#define WYRCR_MAX_TILES 8
/* Methods indexing the per-method register-size cache (GET 1, SET 2). */
#define WYRCR_MAX_REG_SIZE_SLOTS 4

/* ICMD interface state of a handle; opened lazily by the command interface, closed by mclose. */
typedef struct icmd_params {
  int32_t opened;              /* 1 once the interface was opened on this handle */
  int32_t semaphore_held;      /* 1 while this handle holds the device semaphore */
  uint32_t ctrl_addr;          /* address of the control word */
  uint32_t mailbox_addr;       /* where command buffers are written and replies read */
  uint32_t version_addr;       /* CR-space mode: word holding the interface version */
  uint32_t version_bit_offset; /* bit position of the 8-bit version field in it */
  int32_t max_cmd_size;        /* largest mailbox write or read in bytes */
  uint32_t semaphore_addr;     /* address of the semaphore word */
  uint32_t not_ready_addr;     /* word holding the static-configuration-not-done bit */
  uint32_t not_ready_bit;      /* bit position of that bit */
  uint32_t vs_mad_lock_key;    /* key of a held VS-MAD semaphore lock, 0 when none */
  int32_t vs_mad_semaphore;    /* 1 when the semaphore is taken by VS-MAD */
  uint64_t dma_addr;           /* physical address of the handle's DMA page */
  uint32_t dma_size;           /* size of that page */
  int32_t dma_enabled;         /* 1 when the mailbox travels by DMA */
  int32_t ready_state;         /* 0 not yet read, 1 ready, 2 not ready */
} icmd_params;

/* Gearbox reached by a handle. */
typedef struct gearbox_params {
  uint32_t gearbox_type; /* 0 none, 1 Corvid, 2 Ibexa */
  uint8_t is_gearbox_device;
  uint8_t is_gearbox_manager;
  int32_t gearbox_index; /* -1 when absent */
  int32_t gearbox_lane;  /* -1 when absent */
  uint32_t gearbox_path; /* 0 none, 1 USB adapter, 2 Linux I2C, 3 behind a switch */
  char manager_name[WYRCR_HANDLE_NAME_LEN];
  char device_name[WYRCR_HANDLE_NAME_LEN];
  uint8_t gearbox_i2c_secondary;
  uint8_t gearbox_addr_width;
  char switch_name[WYRCR_HANDLE_NAME_LEN];
  char switch_node_path[WYRCR_HANDLE_NAME_LEN];
  uint32_t cmd_gw_write_base; /* command gateway write base (set by the ICMD open) */
  uint32_t cmd_gw_reply_addr; /* command gateway reply address */
} gearbox_params;

/* Retimer reached by a handle. */
typedef struct retimer_params {
  int32_t retimer_adapter_index; /* -1 when absent */
  uint32_t retimer_over_usb;
  char retimer_name[WYRCR_HANDLE_NAME_LEN];
  uint8_t retimer_i2c_secondary;
  uint8_t retimer_addr_width;
} retimer_params;

/* One tile of the active-tile map. */
typedef struct tile_range {
  uint32_t enabled;
  uint32_t first_addr;
  uint32_t last_addr;
} tile_range;

typedef struct active_tiles_map {
  uint32_t in_use; /* while set, mapped words in a disabled tile are skipped */
  tile_range tiles[WYRCR_MAX_TILES];
} active_tiles_map;

struct mfile_t;
typedef struct mfile_t mfile;
typedef mfile mFile;

/* Exchanges the primary and secondary access paths of a handle. */
typedef int (*mfile_swap_callback)(mfile *handle);

/* The device handle. One zero-filled block allocated by the open and freed by mclose; the
 * field order is fixed because plug-ins see the layout. */
struct mfile_t {
  uint32_t access_type;           /* mAccessType */
  uint32_t saved_access_type;     /* nonzero: restored into access_type before closing */
  uint16_t hw_dev_id;             /* low 16 bits of the device id word */
  uint16_t hw_rev;                /* bits 16..19 of that word */
  uint32_t secondary_access_type; /* access type of secondary_fd */
  uint32_t i2c_addr_type;         /* 0 two address bytes, 1 four, 2 one, 3 none */
  int32_t local_device;           /* 1 for handles on a local node */
  int32_t pcie_to_i2c;            /* 1 when words travel through the PCIe-to-I2C engine */
  int32_t vm;                     /* 1: mapped words go through the virtual-machine routines */
  void *lpc_regions;
  uint32_t lpc_regions_owned;
  char *ul_name; /* user-level handles: own copy of the open name */
  char dev_name[WYRCR_HANDLE_NAME_LEN];
  uint32_t adapter_port;
  uint8_t i2c_secondary;
  uint32_t smbus_forced;
  int32_t fd;
  int32_t secondary_fd; /* companion configuration-cycle node, -1 when none */
  int32_t gearbox_redirect_off;
  void *cr_map;              /* base of the mapped device space */
  uint32_t bar_gw_offset;    /* 0xFFFFFFFF when none */
  int32_t bar_gw_lock_fd;    /* 0 when none */
  mfile *fallback_ul_handle; /* user-level handle opened on demand by block reads */
  void *fw_context;
  void *fw_callback_1;
  void *fw_callback_2;
  int32_t old_driver; /* 1: the driver has no address spaces */
  uint16_t driver_info_valid;
  uint32_t driver_info;
  uint32_t vsec_offset;
  uint32_t supported_spaces;
  void *ul_ctx; /* non-null makes the handle a user-level handle */
  mfile_swap_callback swap_callback;
  uint32_t jtag_index;
  uint32_t icmd_support;
  int32_t cr_little_endian;
  uint32_t cr_base;
  uint32_t cr_map_len;
  int32_t vsec_supported;
  uint32_t use_smbus;
  uint32_t i2c_gw_addr;
  uint32_t dev_flags;  /* mDevsFlags */
  uint32_t flush_addr; /* write-flush workaround word, 0 when off */
  uint32_t flush_pending;
  uint64_t wa_max_retries;
  uint64_t wa_write_flushes;
  uint64_t wa_retry_flushes;
  int32_t remote_major;
  int32_t remote_minor;
  dev_info *dinfo; /* own copy of the device record, or null */
  icmd_params icmd;
  uint32_t address_space;
  int32_t cr_mailbox_state; /* 0 not probed, 1 answers, -1 does not */
  uint32_t max_reg_size[WYRCR_MAX_REG_SIZE_SLOTS];
  void *dl_ctx; /* loaded plug-in context */
  uint32_t cable_handle;
  gearbox_params gearbox;
  retimer_params retimer;
  int32_t remote_sock; /* -1 when none */
  int32_t use_ssh;
  int32_t is_remote;
  void *ssh_connection;
  void *ssh_dl_ctx;
  void *dma_pages; /* page-aligned DMA buffer, or null */
  int32_t dma_page_count;
  void *mem_props; /* 512-byte copy of the driver's memory properties */
  active_tiles_map active_tiles;
  void *device;               /* device object of the object layer, or null */
  uint32_t i2c_spm_lock_word; /* I2C master SPM lock word saved by i2c_primary_set */
  int32_t lost;               /* mLostCause; MFILE_NOT_LOST while the road works */
  int32_t lost_last_try;      /* 1 once the close may make its one try on a lost road */
  int32_t stop_signals_held;  /* holds of SIGINT, SIGTERM and SIGHUP this handle made */
  int32_t unanswered;         /* 1 once a register access went unanswered (MAD time-out) */
  uint32_t size_refusal;      /* the limit that refused a register as too large, else 0 */
};

/* ---- Lost handles ----
 *
 * A handle whose road to the device is gone (a remote connection cut, a reply that failed
 * or timed out, an adapter unplugged) is marked lost by the transport that found out.
 * From then on every step on it fails at once with the transport's failure instead of
 * retrying through a dead road: word accesses and I2C blocks give -1 with EIO, block
 * accesses move nothing (0, EIO), ICMD commands and register accesses give
 * ME_ICMD_STATUS_CR_FAIL (0x200), tools-interface commands ME_CR_ERROR. mclose still
 * tries once to give back an ICMD semaphore the handle holds. */
typedef enum mLostCause {
  MFILE_NOT_LOST = 0,
  MFILE_LOST_CONNECTION = 1, /* the connection to a remote server */
  MFILE_LOST_DEVICE = 2      /* the device or the adapter in front of it */
} mLostCause;

/* Marks the handle lost by cause (MFILE_LOST_CONNECTION or MFILE_LOST_DEVICE); the first
 * cause stays. Nothing for a null handle or another cause. */
void mfile_mark_lost(mfile *handle, int cause);
/* The cause the handle was marked lost by, MFILE_NOT_LOST (0) when it was not. */
int mfile_lost_cause(const mfile *handle);
/* What a cause means, for messages: "The connection to the device was lost" or "The
 * device was lost"; null for MFILE_NOT_LOST or an unknown cause. */
const char *mfile_lost_text(int cause);
/* 1 once a register access on the handle went unanswered by the device (an in-band MAD
 * that timed out: ME_MAD_SEND_FAILED), else 0. Unlike a lost road, later accesses still
 * try: a node that stopped may answer again. */
int mfile_unanswered(const mfile *handle);

/* Default mask of mopen: every type but 0x1, 0x4000, 0x10000 and the two cable types. */
#define MOPEN_DEFAULT_ACCESS_MASK 0xffee3ffeU

/* Open and close. mopen and its variants return null with errno on failure. */
mfile *mopen(const char *name);
mfile *mopen_adv(const char *name, uint32_t access_mask);
mfile *mopend(const char *name, int i2c_addr_type);
mfile *mopend_inner(const char *name, int i2c_addr_type);
int mclose(mfile *handle);
mfile *mopen_fw_ctx(void *context, void *callback_1, void *callback_2, void *fourth);

/* Word and block access: mread4/mwrite4 give 4, block calls the bytes moved; -1 with errno. */
int mread4(mfile *handle, uint32_t offset, uint32_t *out);
int mwrite4(mfile *handle, uint32_t offset, uint32_t value);
int mread4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int mwrite4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int mread_buffer(mfile *handle, uint32_t offset, uint8_t *buffer, int length);
int mwrite_buffer(mfile *handle, uint32_t offset, uint8_t *buffer, int length);

/* Address space and accessors. */
int mset_addr_space(mfile *handle, int space);
int mget_addr_space(mfile *handle);
int mget_vsec_supp(mfile *handle);
int mget_mdevs_flags(mfile *handle, uint32_t *out);
int mget_mdevs_type(mfile *handle, uint32_t *out);
int mset_i2c_secondary(mfile *handle, uint8_t address);
int mget_i2c_secondary(mfile *handle, uint8_t *out);
int mset_i2c_addr_width(mfile *handle, uint8_t width);
int mget_i2c_addr_width(mfile *handle, uint8_t *width);
int read_device_id(mfile *handle, uint32_t *out);
int mpci_change(mfile *handle);

/* ---- Other handle functions ---- */

/* Opens with mopen_adv(name, PCI_MEM | PCI_CONF) and clears the device's semaphore through
 * the user-level road; 17 (ME_UNSUPPORTED_ACCESS_TYPE) when the open is refused by the mask. */
int mclear_pci_semaphore(const char *name);
/* DMA pages: count 1..WYRCR_MAX_DMA_PAGES pages handed to the driver; 0, or -1. The page
 * record is the driver's 144-byte page record. */
#define WYRCR_MAX_DMA_PAGES 8
int get_dma_pages(mfile *handle, void *page_record, int count);
int release_dma_pages(mfile *handle, int count);
int read_dword_from_conf_space(mfile *handle, uint32_t offset, uint32_t *out);
void set_force_i2c_address(int address);
int mhca_reset(mfile *handle);
int mvpd_read4(mfile *handle, uint32_t offset, uint8_t *out);
int mvpd_write4(mfile *handle, uint32_t offset, uint8_t *data);
int maccess_reg_mad(mfile *handle, uint8_t *data);

/* LPC bus routines: this platform has no LPC bus. */
void io_write(mfile *handle, uint32_t address, uint32_t value);
int init_lpc_regions(mfile *handle);
int is_in_region(mfile *handle, uint32_t address, int length);
int io_open_access(mfile *handle);
int io_close_access(mfile *handle);

/* Open steps. get_bar_offset: the node's BAR gateway offset, or -1. search_replace: a new
 * string with the first `from` replaced by `to` (free it), or null. */
int64_t get_bar_offset(const char *node_path);
char *search_replace(const char *text, const char *from, const char *to);
int init_dev_info(mfile *handle, const char *name, dev_info *records, int count);
void free_dev_info(mfile *handle);
void safe_free(void **pointer);
int kiv_core_init(mfile *handle, const char *name, int i2c_addr_type, uint8_t *served, int port, int index,
                  int chip_flag, int cable_index);
int strand_open(mfile *handle, int port, int index, int chip_flag);
int mopen_retimer(const char *name, mfile *handle);
uint32_t get_jtag_index(const char *name);
int get_wyrusb_offset_from_name(const char *name);
int mpci_change_ker(mfile *handle);

/* Device facts. */
int is_pci_device(mfile *handle);
int get_pci_dev_name(mfile *handle, char *buffer);
int is_vantor_device(mfile *handle);
void update_device_endianness(mfile *handle);
void update_device_cr_space_offset(mfile *handle);
int change_i2c_secondary_address(mfile *handle);

/* I2C blocks by secondary address (length at most WYRCR_I2C_BLOCK_MAX, address width 0, 1,
 * 2 or 4 bytes), the bus scan and the adapter settings. */
#define WYRCR_I2C_BLOCK_MAX 64
int mread_i2cblock(mfile *handle, uint8_t secondary, uint8_t address_width, uint32_t offset, void *buffer,
                   int length);
int mwrite_i2cblock(mfile *handle, uint8_t secondary, uint8_t address_width, uint32_t offset, void *buffer,
                    int length);
int mread64(mfile *handle, uint32_t offset, void *buffer, int length);
int mwrite64(mfile *handle, uint32_t offset, void *buffer, int length);
int mi2c_detect(mfile *handle, uint8_t map[128]);
int pci_i2c_access_prevented(mfile *handle);
int is_livefish_device(mfile *handle);
int set_i2c_freq(mfile *handle, uint8_t frequency);
int get_i2c_freq(mfile *handle, uint8_t *out);
int get_wyrusb_version(mfile *handle, uint32_t *first, uint32_t *second);
int get_wyrusb_serial_number(mfile *handle, uint32_t *serial);

/* Byte order of word buffers and the write-flush workaround. */
void fix_endianness(uint32_t *buffer, int length, int flag);
void buff_cpu2be(uint32_t *buffer, int length);
int tessera_wa_write_confirm_sem(mfile *handle, uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
