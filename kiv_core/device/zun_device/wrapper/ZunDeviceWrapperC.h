/*
 * Plain-function interface to the device-information database: the current device (one per
 * process, loaded by create_instance), per-id questions, the supported-device list and
 * printing. No failure crosses these functions: it is logged at Error and the function
 * gives the failure value of its kind (false, 0, -1, or an untouched buffer).
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_ZUN_DEVICE_WRAPPER_ZUNDEVICEWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_ZUN_DEVICE_WRAPPER_ZUNDEVICEWRAPPERC_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the current device for a hardware id (an existing one is kept): 0, or -1. */
int create_instance(unsigned int hw_id);
/* Drops the current device, if any. */
void delete_instance(void);

/* Any field of the current device's record, by field and group name. */
void get_field_as_string(char *out, const char *field, const char *group);
int get_field_as_string_n(char *out, size_t size, const char *field, const char *group);
int get_field_as_int(const char *field, const char *group);
bool get_field_as_bool(const char *field, const char *group);

/* Tests of the current device: false when there is none or the test fails. */
bool is_nic(void);
bool is_switch(void);
bool is_gearbox(void);
bool is_strand(void);
bool is_retimer(void);
bool is_4th_gen_nic(void);
bool is_5th_gen_nic(void);
bool is_fs2(void);
bool is_fs3(void);
bool is_fs4(void);
bool is_fs5(void);
bool is_dynamic_db_supported(void);
bool is_pcie_uc_supported(void);
bool supports_eth(void);
bool is_dynamic_device_without_irisc_id(void);
bool fw_str_db_signature_exists(void);
bool supports_phy_uc(void);
bool is_korRisc(void);
bool is_plover(void);
bool is_tz3(void);
bool is_tz3pro(void);
bool is_tz4_family(void);
bool is_tz4(void);
bool is_tz4lx(void);
bool is_tz5(void);
bool is_tz6(void);
bool is_tz6dx(void);
bool is_tz6lx(void);
bool is_tz7(void);
bool is_tz8(void);
bool is_marlin(void);
bool is_marlin2(void);
bool is_marlin3(void);
bool is_marlin4(void);
bool is_kestrel(void);
bool is_kestrel2(void);
bool is_halcyon(void);
bool is_halcyon2(void);
bool is_halcyon3(void);
bool is_halcyon4(void);
bool is_osprey(void);
bool is_osprey2(void);
bool is_osprey3(void);
bool is_vantor(void);
bool is_lumene_sddv(void);
bool is_corvid_gear_box(void);

/* Numbers of the current device: 0 when there is none or the value cannot be read. */
int get_device_hw_id(void);
int get_pci_device_id(void);
int get_device_fw_major(void);
int get_ptr_chunk_size(void);
int get_fifo_events_in_row(void);
int get_fifo_size(void);
int get_ts_id(void);
int get_g_event_ts_offs(void);
int get_g_event_ts_size(void);
int get_g_event_lost_bit_offs(void);
int get_g_event_data_offs(void);
int get_g_event_data_size(void);
int get_g_event_id_offs(void);
int get_g_event_id_size(void);
int get_g_event_unrel_bit_offs(void);
int get_apu_max_num_of_steps(void);
int get_apu_step(void);
int get_apu_start_addr_step(void);
int get_tile_step(void);
int get_tile_start(void);
int get_iris_step(void);
int get_iris_start_addr(void);
int get_max_irisc_per_tile(void);
int get_max_num_of_tiles(void);
int get_max_apu(void);
int get_max_main_irisc(void);
int get_cmd_ptr_address(void);
int get_semaphore_address(void);
int get_static_cfg_not_done_address(void);
int get_static_cfg_not_done_offset(void);
int get_version_bit_offset(void);
int get_version_address(void);

/* Texts of the current device, copied whole with their zero byte into out; nothing is
 * written on failure. The _n forms take the size of out and refuse (-1, nothing written)
 * a text that does not fit; 0 on success. */
void get_device_name(char *out);
int get_device_name_n(char *out, size_t size);
void get_device_short_name(char *out);
int get_device_short_name_n(char *out, size_t size);
void get_device_fw_name(char *out);
int get_device_fw_name_n(char *out, size_t size);
void get_mkey_path(char *out);
int get_mkey_path_n(char *out, size_t size);

/* The supported-device list. Functions that fill an array or a text have _n forms that take
 * its capacity (entries, or bytes with the zero byte) and refuse, writing nothing, when the
 * result does not fit; the project's own code uses only the _n forms. */
int get_num_of_devices(void);
int get_all_device_ids(unsigned int *out);
int get_all_device_ids_n(unsigned int *out, size_t capacity);
int get_all_5th_gen_nics(unsigned int *out);
int get_all_5th_gen_nics_n(unsigned int *out, size_t capacity);
int get_num_of_nics_and_switches(void);
void get_all_nic_and_switch_ids(unsigned int *out);
int get_all_nic_and_switch_ids_n(unsigned int *out, size_t capacity);
/* Name of a hardware id, or of the id at a position of the list (an index outside the
 * list is refused). */
void get_device_by_enum(unsigned int hw_id, char *out);
int get_device_by_enum_n(unsigned int hw_id, char *out, size_t size);
void get_device_name_by_index(int index, char *out);
int get_device_name_by_index_n(int index, char *out, size_t size);
/* The first listed id whose device name equals name, or -1. */
int get_device_id_from_str(const char *name);

/* Questions about a hardware id given by the caller (the current device is not touched). */
bool is_nic_device(unsigned int hw_id);
bool is_switch_device(unsigned int hw_id);
bool is_gear_box(unsigned int hw_id);
bool is_cable(unsigned int hw_id);
bool is_5th_gen_nic_device(unsigned int hw_id);
bool is_dynamic_db_support_device(unsigned int hw_id);
bool is_enum_dynamic_db_supported(unsigned int hw_id);

/* Device names of the listed ids, one per line on standard output. */
void print_all_switches(void);
void print_all_supported_switches(void);
void print_all_nics(void);
void print_all_supported_nics(void);

#ifdef __cplusplus
}
#endif

#endif
