// The group and field keys of the device-information files.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFOKEYS_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_DEVICEINFOKEYS_H

#include <string>

// Groups.
const std::string oGeneralInfoAttribute = "general_info";
// The parser's getters take the field first and the group second, both plain strings, so swapped
// arguments still compile. The lookup then ends in the missing-field error, as it does for an
// absent group, and the message names only the string passed as the field.
const std::string oDumpToolsInfoAttribute = "dump_tools_info";
const std::string oTracersInfoAttribute = "tracers_info";
const std::string oDevmonInfoAttribute = "devmon_info";
const std::string oWyrcrIcmdInfoAttribute = "wyrcr_icmd_info";

// general_info.
const std::string oDeviceNameField = "device_name";
const std::string oDeviceShortNameField = "device_short_name";
// The key has no device_ prefix although the constant's name has Device in it. The string, not the
// constant's name, is what must match the file.
const std::string oDeviceFWNameField = "fw_name";
const std::string oDeviceTypeField = "device_type";
// An absent flag does not read as false: GetFieldValue throws on a null or missing member before
// asBool is reached, so a file must spell out false for each flag that is read.
const std::string oIsSecuredField = "is_secured";
const std::string oDeviceVendorField = "vendor";
const std::string oDeviceFamilyField = "device_family";
const std::string oDevicePortsNumField = "ports_num";
const std::string oDeviceGenField = "generation";
// The value is a list by its key. GetFieldValueAsVector reads arrays, converting each element
// through asInt, so an element above 2147483647 throws instead of becoming a large unsigned
// number.
const std::string oPCIDeviceIDField = "pci_device_id_list";
const std::string oImageLayoutField = "image_layout_format";
const std::string oFWMajorField = "fw_major";
// The two support flags are read crosswise, as the files have always been written.
const std::string oIsIBSupportedField = "supports_eth";
const std::string oIsEthSupportedField = "supports_ib";
const std::string oDeviceSeriesField = "series";
const std::string oDeviceSeriesIndexField = "series_index";

// dump_tools_info.
const std::string oNumberOfClustersFieldName = "number_of_clusters";
const std::string oIsPcieUcSupportedFieldName = "pcie_uc_supported";
const std::string oIsSxDumpSupportedFieldName = "sx_dump_supported";
const std::string oIsRxDumpSupportedFieldName = "rx_dump_supported";
// This key does not contain pcie_uc, so searching the files for the prefix of pcie_uc_supported
// will not find it.
const std::string oPcieUcValidClusterIndexesFieldName = "valid_cluster_indexes";
const std::string oCmasContextNodeFieldName = "cmas_context_node_name";
// Here field_name is part of the key itself. In constants such as oFifoSizeFieldName the ending
// belongs to the C++ name alone and the key is just fifo_size.
const std::string oHwSxdcValidFieldName = "hw_sxdc_valid_field_name";
const std::string oIgnoreSteeringLastQpFieldName = "ignore_steering_last_qp_field";
const std::string oMkeyContextNode = "mkey_context_node";
const std::string oMkeyContextValid = "mkey_context_valid";
// The three node keys put the role first (common_qpc_node), while the two field keys below start
// with qpc_. The constants follow one pattern, so a key cannot be derived from its constant's
// name.
const std::string oQpCommonNode = "common_qpc_node";
const std::string oQpSendNode = "send_qpc_node";
const std::string oQpReceiveNode = "receive_qpc_node";
const std::string oQpValidField = "qpc_valid_field";
const std::string oQpDualWriteField = "qpc_dual_write_field";
const std::string oSrqNode = "srq_node";
const std::string oSrqValidField = "srq_valid_field";
const std::string oCqNode = "cq_node";
const std::string oCqValidField = "cq_valid_field";
const std::string oEqNode = "eq_node";
const std::string oEqValidField = "eq_valid_field";

// tracers_info.
const std::string oPtrChunkSizeFieldName = "ptr_chunk_size";
const std::string oFifoEventsInRowFieldName = "fifo_events_in_row";
const std::string oFifoSizeFieldName = "fifo_size";
const std::string oTsIDFieldName = "ts_id";
// The g_event keys for ts, data and id come in pairs, an offs and a size. The lost and unrel keys
// name single bits and so have an offs only.
const std::string oGEventTsOffsFieldName = "g_event_ts_offs";
const std::string oGEventTsSizeFieldName = "g_event_ts_size";
const std::string oGEventLostBitOffsFieldName = "g_event_lost_bit_offs";
const std::string oGEventDataOffsFieldName = "g_event_data_offs";
const std::string oGEventDataSizeFieldName = "g_event_data_size";
const std::string oGEventIdOffsFieldName = "g_event_id_offs";
const std::string oGEventIdSizeFieldName = "g_event_id_size";
const std::string oGEventUnrelBitOffsFieldName = "g_event_unrel_bit_offs";
const std::string oMkeyPathFieldName = "mkey_path";
const std::string oSupportsDynamicDBFieldName = "supports_dynamic_db";
const std::string oFwStrDbSignatureExistsFieldName = "fw_str_db_signature_exists";
// JSON member names are compared case by case, so maxMainIrisc and max_main_irisc are different
// keys. The mixed styles from here on, including the leading capital of IriscStartAddr, must stay
// exactly as the files have them.
const std::string oMaxMainIriscFieldName = "maxMainIrisc";
const std::string oMaxAPUFieldName = "maxAPU";
const std::string oMaxNumOfTilesFieldName = "maxNumOfTiles";
const std::string oMaxIriscPerTileFieldName = "maxIriscPerTile";
const std::string oIriscStartAddrFieldName = "IriscStartAddr";
const std::string oIriscStepFieldName = "IriscStep";
const std::string oTileStartFieldName = "TileStart";
const std::string oTileStepFieldName = "TileStep";
const std::string oApuStartAddrFieldName = "ApuStartAddr";
const std::string oApuStepFieldName = "ApuStep";
const std::string oApuMaxNumOfStepsFieldName = "ApuMaxNumOfSteps";
const std::string oSupportPhyUcFieldName = "supportPhyUc";
const std::string oDefaultTracerModeFieldName = "default_tracer_mode";
const std::string oIsDynamicDeviceWithoutIriscIdFieldName = "is_dynamic_device_without_irisc_id";
// Three spellings live side by side in this group: supports_dynamic_db, supportPhyUc and
// support_korrisc. Copy the string when adding a lookup.
const std::string oSupportKorrisc = "support_korrisc";

// devmon_info.
const std::string oMarketNameFieldName = "market_name";
const std::string oProjectNameFieldName = "project_name";
const std::string oHwRevIdFieldName = "hw_rev_id";

// wyrcr_icmd_info.
const std::string oCmdPtrAddress = "cmd_ptr_address";
// The constant and its key are spelled differently; lookups use the key, semaphore_address.
const std::string oSempaphoreAddress = "semaphore_address";
const std::string oStaticCfgNotDoneAddress = "static_cfg_not_done_address";
const std::string oStaticCfgNotDoneOffset = "static_cfg_not_done_offset";
const std::string oVersionBitOffset = "version_bit_offset";
const std::string oVersionAddress = "version_address";

#endif
