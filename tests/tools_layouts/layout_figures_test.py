#!/usr/bin/env python3
"""The layout descriptions held to the figures that the layout documentation states outside
the field tables: layouts per database, each database's root union, the unions with the
member their pack and unpack use, the enumerated, string and 64-bit fields, and every image
size listed in the operation summaries and register tables.

One row per database; a database whose description is not present is skipped."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
DESCRIPTIONS = os.path.join(TOP, "tools_layouts", "descriptions")
sys.path.insert(0, os.path.join(TOP, "tools_layouts", "generator"))

from lyx_check import union_pack_member  # noqa: E402
from lyx_parse import parse_description  # noqa: E402


def sizes(table):
    """{size: "short names"} -> {short name: size}."""
    return {name: size for size, names in table.items() for name in names.split()}


# Names are given without the database prefix. A union's members are the layouts in print
# order, or their number where only that is stated; "pack" is the layout that pack uses.
FIGURES = {
    "tools": {
        "layouts": 76,
        "root": ("tools", 1048576, "Vrntrace"),
        "unions": {
            "router_counter_sets": (240, "rif_counter_base_set enhanced_counter_set "
                                         "mixed_counter_set_2 mixed_counter_set_1",
                                    "enhanced_counter_set"),
            "egress": (256, "ricnt", "ricnt"),
            "fw_upgrade_page": (256, "legacy_upgrade_page cable_fw_upgrade_page",
                                "cable_fw_upgrade_page"),
            "ingress": (256, "ricnt", "ricnt"),
            "mgpir": (160, "mgpir_hw_info", "mgpir_hw_info"),
            "ps": (16, "pointersegment", "pointersegment"),
            "swqe": (16, "ctrlsegment", "ctrlsegment"),
            "CableFwUpgrade": (256, "fw_upgrade_page cable_fw_format", "cable_fw_format"),
            "brisk_wqe": (96, 29, "swqe_ud_ps"),
            "misc_reg": (256, "mjtag mgpir mdfcr mdrcr", "mgpir"),
            "vrntrace": (1048576, "vrntrace_dump_header vrntrace_dump_header_dynamic",
                         "vrntrace_dump_header_dynamic"),
            "tools": (1048576, "vrntrace brisk_wqe misc_reg router_counters CableFwUpgrade",
                      "vrntrace"),
        },
        "enumerated": "ctrlsegment.opcode vrnctrlsegment.opcode fcctrlsegment.opcode "
                      "commoncqelastsegment.opcode vrntrace_dump_header.trc_mode "
                      "vrntrace_dump_header.mem_mode",
        "strings": {"vrntrace_dump_header.signature": 4, "event_hash.hash": 64},
        "wide": "",
        "sizes": sizes({
            1: "jtag_transaction", 4: "counter_index_set", 8: "in_line",
            16: "ctrlsegment vrnctrlsegment fcctrlsegment rgidsegment fcethdatagramsegment "
                "fcpinitsegment remoteadresssegment atomicsegment pointersegment ps swqe",
            32: "mgpir_hw_info extendedatomicsegment bindsegment localinvalidatesegment",
            44: "mjtag",
            48: "mdrcr datagramsegment ethdatagramsegment fcdatagramsegment frwrsegment",
            64: "vrntrace_dump_header event_hash",
            80: "rif_counter_base_set swqe_ud_eth_ps swqe_fc swqe_remote_ex_atomic_ps swqe_ud_ps",
            96: "mdfcr brisk_wqe",
            160: "mgpir mixed_counter_set_1 mixed_counter_set_2",
            240: "enhanced_counter_set router_counter_sets",
            256: "misc_reg ricnt egress ingress legacy_upgrade_page cable_fw_upgrade_page "
                 "fw_upgrade_page cable_fw_format CableFwUpgrade",
            512: "router_counters", 16448: "vrntrace_dump_header_dynamic",
            1048576: "vrntrace tools",
        }),
    },
    "tools_open": {
        "layouts": 37,
        "root": ("tools_open", 1048576, "MiscStructs"),
        "unions": {
            "tlv_type": (4, "global_type eswitch_type per_host_type bmc_type per_port_type "
                            "configuration_item_type_class_module host_type tlv_type_dw",
                         "tlv_type_dw"),
            "mnv_cfg": (364, "mvts mlock mnvda mnvgn mgnle", "mnvda"),
            "access_registers": (512, "mnv_cfg", "mnv_cfg"),
            "aux_img_data": (256, "aux_tlv", "aux_tlv"),
            "hcr_cmds": (264, "query_def_params_global query_def_params_per_port",
                         "query_def_params_per_port"),
            "misc_structs": (1024, "image_info mfg_info", "image_info"),
            "nv_cfg": (256, "nv_base_mac_guid nv_base_mac_guid_cap", "nv_base_mac_guid"),
            "tools_open": (1048576, "nv_cfg access_registers hcr_cmds aux_img_data misc_structs "
                                    "mcdd_reg mcdd_descriptor mirc_reg", "misc_structs"),
        },
        "enumerated": "nv_hdr_fifth_gen.writer_id",
        "strings": {"image_info.psid": 16, "image_info.description": 256, "image_info.name": 64,
                    "image_info.prs_name": 96, "mfg_info.psid": 16, "mfg_info.orig_prs_name": 96},
        "wide": "uint64.uint64 mlock.key",
        "sizes": sizes({
            4: "tlv_type global_type eswitch_type per_host_type bmc_type per_port_type "
               "configuration_item_type_class_module host_type tlv_type_dw",
            8: "fw_version ts_entry mirc_reg uint64 nv_base_mac_guid_cap",
            12: "nv_hdr_fifth_gen", 16: "timestamp mlock nv_base_mac_guid",
            20: "mvts aux_tlv_header query_def_params_global", 28: "query_def_params_per_port",
            32: "mcdd_reg", 36: "mcdd_descriptor", 156: "mnvgn", 172: "mgnle", 268: "mnvda",
            364: "mnv_cfg", 512: "access_registers", 256: "aux_tlv aux_img_data nv_cfg",
            264: "hcr_cmds", 320: "mfg_info", 1024: "image_info misc_structs",
            1048576: "tools_open",
        }),
    },
    "plvfw": {
        "layouts": 16,
        "root": ("plvfw_Nodes", 1024, "image_info"),
        "unions": {
            "plvfw_Nodes": (1024, "register_mfai itoc_entry guids itoc_header device_info "
                                  "mfg_info image_info", "image_info"),
        },
        "enumerated": "",
        "strings": {"device_info.vsd": 208, "image_info.psid": 16, "image_info.vsd": 208,
                    "image_info.prod_ver": 16, "mfg_info.psid": 16},
        "wide": "uint64.uint64 uid_entry.uid operation_key.key",
        "sizes": sizes({
            4: "module_version", 8: "uint64 TRIPPLE_VERSION image_size",
            16: "register_mfai FW_VERSION uid_entry operation_key",
            32: "itoc_header itoc_entry", 64: "guids module_versions", 320: "mfg_info",
            512: "device_info", 1024: "image_info plvfw_Nodes",
        }),
    },
    "reg_access_hca": {
        "layouts": 54,  # 49 and the capability, HART and HART performance registers
        "root": ("reg_access_hca_Nodes", 768, "nic_zva_hart_partition_reg_ext"),
        "unions": {
            "mcqi_reg_data_auto_ext": (124, "mcqi_cap_ext mcqi_version_ext "
                                            "mcqi_activation_method_ext mcqi_strand_properties_ext "
                                            "mcqi_clock_source_properties_ext", "mcqi_cap_ext"),
            "mnvdi_reg_ext": (12, "config_item_ext", "config_item_ext"),
            "reg_access_hca_Nodes": (768, 42, "nic_zva_hart_partition_reg_ext"),
        },
        # the root leaves out of its listing the view whose pointer the other views overlay
        "noprint": "reg_access_hca_Nodes.mtrc_stdb_reg_ext",
        "enumerated": "nic_cap_ext_reg_ext.cap_group nic_zva_hart_group_reg_ext.operation "
                      "nic_zva_hart_group_reg_ext.modify_field_select "
                      "nic_zva_hart_partition_reg_ext.operation "
                      "nic_zva_hart_partition_reg_ext.modify_field_select "
                      "mcc_reg_ext.instruction mcc_reg_ext.control_state mcc_reg_ext.device_type "
                      "mcqs_reg_ext.identifier mcqs_reg_ext.component_update_state "
                      "mcqs_reg_ext.component_status mcqs_reg_ext.last_update_state_changer_type "
                      "mqis_reg_ext.info_type mcam_reg_ext.access_reg_group "
                      "mcam_reg_ext.feature_group mcam_reg_ext.mng_access_reg_cap_mask "
                      "mcqi_reg_ext.info_type mfrl_reg_ext.pci_sync_for_fw_update_resp "
                      "mtmp_ext.tee config_item_ext.writer_id config_item_ext.access_mode "
                      "config_item_ext.type_class paos_reg_ext.oper_status "
                      "paos_reg_ext.admin_status paos_reg_ext.e paos_reg_ext.lock_mode "
                      "pmaos_reg_ext.oper_status pmaos_reg_ext.admin_status pmaos_reg_ext.e "
                      "pmaos_reg_ext.error_type pmlp_reg_ext.width ptys_reg_ext.proto_mask "
                      "ptys_reg_ext.port_type ptys_reg_ext.an_status "
                      "ptys_reg_ext.ib_proto_capability ptys_reg_ext.connector_type",
        "strings": {},
        "wide": "uint64.uint64 nic_zva_perf_reg_ext.address mcqi_version_ext.build_time "
                "mcqi_version_ext.user_defined_time mtcap_ext.sensor_map "
                "resource_dump_ext.device_opaque resource_dump_ext.address",
        "sizes": sizes({
            4: "mcqi_clock_source_properties_ext rom_version_ext lane_2_module_mapping_ext",
            8: "mfrl_reg_ext mnvia_reg_ext mnvqc_reg_ext string_db_parameters_ext uint64",
            12: "mfbe_reg_ext mmdio_ext mnvdi_reg_ext config_item_ext pcnr_reg_ext",
            16: "mcqs_reg_ext mtcap_ext mpcir_ext mnvgc_reg_ext paos_reg_ext pmaos_reg_ext",
            24: "mqis_reg_ext", 28: "mfmc_reg_ext mgir_dev_info_ext",
            32: "mcc_reg_ext mfpa_reg_ext mgir_hardware_info_ext mgir_sw_info_ext mtmp_ext",
            44: "mpegc_reg mpegc_reg_ext", 48: "mfsv_reg_ext",
            64: "mgir_fw_info_ext pmlp_reg_ext ptys_reg_ext nic_zva_perf_reg_ext "
                "nic_zva_perf_ctrl_reg_ext",
            72: "mcam_reg_ext",
            124: "mcqi_reg_data_auto_ext mcqi_cap_ext mcqi_version_ext mcqi_activation_method_ext "
                 "mcqi_strand_properties_ext",
            128: "msgi_ext nic_cap_ext_reg_ext", 132: "mtrc_cap_reg_ext", 144: "mcda_reg_ext",
            148: "mcqi_reg_ext mcia_ext", 160: "mgir_ext", 256: "resource_dump_ext "
            "nic_zva_hart_group_reg_ext", 268: "mfba_reg_ext", 720: "mtrc_stdb_reg_ext",
            768: "reg_access_hca_Nodes nic_zva_hart_partition_reg_ext",
        }),
    },
    "reg_access_switch": {
        "layouts": 19,
        "root": ("reg_access_switch_Nodes", 1040, "icsr_ext"),
        "unions": {
            "mddq_data_auto_ext": (32, "slot_info_ext device_info_ext slot_name_ext",
                                   "slot_name_ext"),
            "mddt_reg_payload_auto_ext": (260, "prm_register_payload_ext command_payload_ext "
                                               "crspace_access_payload_ext",
                                          "crspace_access_payload_ext"),
            "reg_access_switch_Nodes": (1040, "mddt_reg_ext icam_reg_ext mrsr_ext pmaos_reg_ext "
                                              "mdsr_reg_ext mkdc_reg_ext mtcq_reg_ext mddq_ext "
                                              "icsr_ext", "icsr_ext"),
        },
        "enumerated": "pmaos_reg_ext.oper_status pmaos_reg_ext.admin_status pmaos_reg_ext.e "
                      "pmaos_reg_ext.error_type mkdc_reg_ext.error_code mddq_ext.query_type "
                      "mddt_reg_ext.type",
        "strings": {},
        "wide": "uint64.uint64 mtcq_reg_ext.base_mac",
        "sizes": sizes({
            8: "mrsr_ext uint64", 16: "pmaos_reg_ext", 24: "icam_reg_ext",
            32: "slot_info_ext device_info_ext slot_name_ext mddq_data_auto_ext",
            44: "mkdc_reg_ext", 48: "mddq_ext mdsr_reg_ext", 112: "mtcq_reg_ext",
            260: "prm_register_payload_ext command_payload_ext crspace_access_payload_ext "
                 "mddt_reg_payload_auto_ext",
            272: "mddt_reg_ext", 1040: "icsr_ext reg_access_switch_Nodes",
        }),
    },
}


class Description:
    def __init__(self, name):
        self.db = parse_description(os.path.join(DESCRIPTIONS, name + ".lyd"))
        self.prefix = name + "_"

    def layout(self, short):
        layout = self.db.layout(self.prefix + short)
        assert layout is not None, "no layout %s%s" % (self.prefix, short)
        return layout

    def fields(self, predicate):
        found = set()
        for layout in self.db.layouts:
            if not layout.is_union:
                for field in layout.fields:
                    if predicate(field):
                        found.add("%s.%s" % (layout.name[len(self.prefix):], field.name))
        return found


class LayoutFigures(unittest.TestCase):
    def each_database(self):
        for name, figures in FIGURES.items():
            if not os.path.exists(os.path.join(DESCRIPTIONS, name + ".lyd")):
                continue
            with self.subTest(database=name):
                yield Description(name), figures

    def test_every_present_database_has_its_figures(self):
        present = sorted(n[:-4] for n in os.listdir(DESCRIPTIONS) if n.endswith(".lyd"))
        missing = [name for name in present if name not in FIGURES]
        if missing:
            self.skipTest("no figures yet for: " + ", ".join(missing))

    def test_layout_counts(self):
        for desc, figures in self.each_database():
            self.assertEqual(len(desc.db.layouts), figures["layouts"])

    def test_root_union_size_and_pack_member(self):
        for desc, figures in self.each_database():
            name, size, pack = figures["root"]
            root = desc.db.layouts[-1]
            self.assertEqual(root.name, desc.prefix + name)
            self.assertTrue(root.is_union)
            self.assertEqual(root.size, size)
            self.assertEqual(union_pack_member(desc.db, root).name, pack)

    def test_unions_and_their_pack_members(self):
        for desc, figures in self.each_database():
            unions = {l.name[len(desc.prefix):] for l in desc.db.layouts if l.is_union}
            self.assertEqual(unions, set(figures["unions"]))
            for short, (size, members, pack) in figures["unions"].items():
                union = desc.layout(short)
                self.assertEqual(union.size, size, short)
                refs = [m.ref for m in union.members]
                if isinstance(members, int):
                    self.assertEqual(len(refs), members, short)
                else:
                    self.assertEqual(refs, [desc.prefix + m for m in members.split()], short)
                self.assertEqual(union_pack_member(desc.db, union).ref, desc.prefix + pack, short)
            noprint = {"%s.%s" % (l.name[len(desc.prefix):], m.name)
                       for l in desc.db.layouts if l.is_union for m in l.members if m.noprint}
            self.assertEqual(noprint, set(figures.get("noprint", "").split()))

    def test_enumerated_string_and_64_bit_fields(self):
        for desc, figures in self.each_database():
            self.assertEqual(desc.fields(lambda f: bool(f.values)), set(figures["enumerated"].split()))
            self.assertEqual(desc.fields(lambda f: f.kind == "string"), set(figures["strings"]))
            for where, length in figures["strings"].items():
                layout, field = where.split(".")
                self.assertEqual([f.count for f in desc.layout(layout).fields if f.name == field],
                                 [length], where)
            self.assertEqual(desc.fields(lambda f: f.kind == "scalar" and f.width == 64),
                             set(figures["wide"].split()))

    def test_thirteen_strings_and_thirteen_64_bit_fields_in_the_five_databases(self):
        five = ("tools", "tools_open", "plvfw", "reg_access_hca", "reg_access_switch")
        if not all(os.path.exists(os.path.join(DESCRIPTIONS, n + ".lyd")) for n in five):
            self.skipTest("not every database is described")
        strings = sum(len(FIGURES[n]["strings"]) for n in five)
        wide = sum(len(FIGURES[n]["wide"].split()) for n in five)
        self.assertEqual((strings, wide - 1), (13, 13))  # less the HART performance address

    def test_every_listed_size(self):
        for desc, figures in self.each_database():
            for short, size in figures["sizes"].items():
                self.assertEqual(desc.layout(short).size, size, short)


if __name__ == "__main__":
    unittest.main()
