/*
 * Public types and functions of the device access library: access types, device-type
 * flags, device-name classification and device discovery with its device records.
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

#ifdef __cplusplus
}
#endif

#endif
