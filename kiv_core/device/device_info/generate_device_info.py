#!/usr/bin/env python3
"""Generates the hardware-id header and the device-information files from hardware_ids.txt.

usage: generate_device_info.py <hardware_ids.txt> <header> <json dir>...

Every json dir receives one 0x<id>.json per device; files of ids no longer listed are
removed. The input is checked (unique 16-bit ids, known names in roles, the special ids
kept apart) and any fault stops the build.
"""
import json
import os
import sys

TYPES = ("NIC", "Switch", "Gearbox", "Cable", "Strand", "Retimer")
VENDORS = ("Tarnvale", "Korelis", "Unknown")
LAYOUTS = ("N/A", "fs2", "fs3", "fs4")
FLAGS = ("eth", "ib", "dyn", "secured", "map")
ICMD_KEYS = ("cmd_ptr_address", "semaphore_address", "static_cfg_not_done_address",
             "static_cfg_not_done_offset", "version_bit_offset", "version_address")
RESERVED_ID = 0xCAFE  # the id that marks a device without a usable ICMD
DEVICE_LIST_SIZE = 44
FAMILY_MAP_ROWS = 23


class InputError(Exception):
    pass


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise InputError(f"{where}: not a number: {text}")


def read(path):
    devices, icmd, roles, singles = [], {}, {}, {}
    with open(path, encoding="utf-8") as source:
        for line_number, raw in enumerate(source, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            where = f"{path}:{line_number}"
            words = line.split()
            kind = words[0]
            if kind == "icmd":
                if len(words) != 2 + len(ICMD_KEYS):
                    raise InputError(f"{where}: icmd needs a name and {len(ICMD_KEYS)} values")
                values = [number(w, where) for w in words[2:]]
                if any(v < 0 or v > 0x7FFFFFFF for v in values):
                    raise InputError(f"{where}: address outside 0..0x7fffffff")
                icmd[words[1]] = dict(zip(ICMD_KEYS, values))
            elif kind == "device":
                if len(words) < 11:
                    raise InputError(f"{where}: device line too short")
                key, hw_id, dtype, vendor, series, index, layout, icmd_set, flags = words[1:10]
                device = {
                    "key": key, "id": number(hw_id, where), "type": dtype, "vendor": vendor,
                    "series": series, "series_index": number(index, where), "layout": layout,
                    "icmd": None if icmd_set == "-" else icmd_set,
                    "flags": [] if flags == "-" else flags.split(","),
                    "name": " ".join(words[10:]), "where": where,
                }
                devices.append(device)
            elif kind in ("role", "single"):
                if len(words) < 3 or (kind == "single" and len(words) != 3):
                    raise InputError(f"{where}: {kind} needs a name and its devices")
                target = roles if kind == "role" else singles
                if words[1] in roles or words[1] in singles:
                    raise InputError(f"{where}: {words[1]} given twice")
                target[words[1]] = words[2:] if kind == "role" else words[2]
            else:
                raise InputError(f"{where}: unknown line kind {kind}")
    return devices, icmd, roles, singles


def check(devices, icmd, roles, singles):
    by_key = {}
    seen_ids = {}
    for d in devices:
        where = d["where"]
        if d["key"] in by_key:
            raise InputError(f"{where}: {d['key']} given twice")
        if not d["key"].replace("_", "").isalnum() or not d["key"].isupper():
            raise InputError(f"{where}: key must be upper-case letters, digits and '_'")
        if not 0 < d["id"] <= 0xFFFF:
            raise InputError(f"{where}: id must fit 16 bits")
        if d["id"] == RESERVED_ID:
            raise InputError(f"{where}: 0x{RESERVED_ID:x} is reserved")
        if d["id"] in seen_ids:
            raise InputError(f"{where}: id 0x{d['id']:x} also used by {seen_ids[d['id']]}")
        if d["type"] not in TYPES or d["vendor"] not in VENDORS or d["layout"] not in LAYOUTS:
            raise InputError(f"{where}: unknown type, vendor or image layout")
        if d["icmd"] is not None and d["icmd"] not in icmd:
            raise InputError(f"{where}: unknown icmd set {d['icmd']}")
        for flag in d["flags"]:
            if flag not in FLAGS:
                raise InputError(f"{where}: unknown flag {flag}")
        by_key[d["key"]] = d
        seen_ids[d["id"]] = d["key"]
    if len(devices) != DEVICE_LIST_SIZE:
        raise InputError(f"the device list holds {len(devices)} ids, not {DEVICE_LIST_SIZE}")
    map_rows = [d for d in devices if "map" in d["flags"]]
    if len(map_rows) != FAMILY_MAP_ROWS:
        raise InputError(f"the family map has {len(map_rows)} rows, not {FAMILY_MAP_ROWS}")
    for name, keys in list(roles.items()) + [(n, [k]) for n, k in singles.items()]:
        for key in keys:
            if key not in by_key:
                raise InputError(f"{name}: unknown device {key}")
    simulated = singles.get("SIMULATED_ADAPTER")
    if simulated is None:
        raise InputError("no SIMULATED_ADAPTER")
    sim = by_key[simulated]
    if sim["type"] != "NIC" or sim["icmd"] is None:
        raise InputError("the simulated adapter must be a NIC with ICMD")
    for name, keys in roles.items():
        if simulated in keys:
            raise InputError(f"the simulated adapter must not be in {name}")
    for name, key in singles.items():
        if name != "SIMULATED_ADAPTER" and key == simulated:
            raise InputError(f"the simulated adapter must not be {name}")
    older = set(roles.get("OLDER_TOOLS_CMDIF", []))
    if len(older) != 2 or any(by_key[k]["icmd"] is not None for k in older):
        raise InputError("OLDER_TOOLS_CMDIF must name two devices without ICMD")
    return by_key


def pci_ids(device):
    first = 0x5000 | (device["id"] & 0xFFF)
    return [first, first + 1] if device["key"] == "VANTOR" else [first]


def recovery_pci_id(device):
    return pci_ids(device)[0] | 0x800


def document(device, icmd):
    flags = device["flags"]
    general = {
        "device_name": device["name"],
        "device_short_name": device["key"].lower(),
        "fw_name": device["name"].replace(" ", "_"),
        "device_type": device["type"],
        "is_secured": "secured" in flags,
        "vendor": device["vendor"],
        "device_family": device["series"],
        "ports_num": {"NIC": 2, "Switch": 64}.get(device["type"], 1),
        "generation": device["series_index"],
        "pci_device_id_list": pci_ids(device),
        "image_layout_format": device["layout"],
        "fw_major": 10 + device["series_index"],
        "supports_eth": "eth" in flags,
        "supports_ib": "ib" in flags,
        "series": device["series"],
        "series_index": device["series_index"],
    }
    entry = {"general_info": general}
    if device["type"] in ("NIC", "Switch"):
        entry["tracers_info"] = {"supports_dynamic_db": "dyn" in flags}
    if device["icmd"] is not None:
        entry["wyrcr_icmd_info"] = dict(icmd[device["icmd"]])
    return {f"0x{device['id']:x}": entry}


def id_list(keys, by_key):
    return "{" + ", ".join(f"0x{by_key[k]['id']:04x}u" for k in keys) + "}"


def header(devices, roles, singles, by_key):
    out = [
        "/* Generated from kiv_core/device/device_info/hardware_ids.txt; do not edit. */",
        "#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_HARDWAREIDS_H",
        "#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_HARDWAREIDS_H",
        "",
        "/* Hardware device ids (low 16 bits of the device's id word). */",
    ]
    for d in devices:
        out.append(f"#define HW_ID_{d['key']} 0x{d['id']:04x}u /* {d['name']} */")
    out += ["", "/* The supported-device list, in its fixed order. */",
            f"#define HW_DEVICE_LIST_SIZE {len(devices)}",
            "#define HW_DEVICE_LIST " + id_list([d["key"] for d in devices], by_key), ""]
    out.append("/* Single ids with a role. */")
    for name, key in singles.items():
        out.append(f"#define HW_ID_{name} HW_ID_{key}")
    out += ["", "/* Lists of ids with a role: HW_IDS_<role> and HW_IDS_<role>_COUNT. */"]
    for name, keys in roles.items():
        out.append(f"#define HW_IDS_{name}_COUNT {len(keys)}")
        out.append(f"#define HW_IDS_{name} " + id_list(keys, by_key))
    vantor = by_key[singles["VANTOR_CHIP"]]
    out += ["", "/* PCI device ids of the Vantor chip. */",
            f"#define PCI_IDS_VANTOR_CHIP_COUNT {len(pci_ids(vantor))}",
            "#define PCI_IDS_VANTOR_CHIP {" + ", ".join(f"0x{p:04x}u" for p in pci_ids(vantor)) + "}"]
    pci_devices = [d for d in devices if d["type"] in ("NIC", "Switch")]
    out += ["", "/* PCI device ids: HW_PCI_ID_<KEY> is a PCI device's first id; its virtual",
            "   functions show the physical function's id with bit 15 set. */",
            "#define HW_PCI_VF_ID(pf) ((pf) | 0x8000u)"]
    for d in pci_devices:
        out.append(f"#define HW_PCI_ID_{d['key']} 0x{pci_ids(d)[0]:04x}u")
    for name, key in singles.items():
        if by_key[key] in pci_devices:
            out.append(f"#define HW_PCI_ID_{name} HW_PCI_ID_{key}")
    supported = []
    for d in pci_devices:
        supported += pci_ids(d)
        if d["type"] == "NIC":
            supported.append(pci_ids(d)[0] | 0x8000)
    recovery = [recovery_pci_id(by_key[k]) for k in roles.get("LIVEFISH", [])]
    if len(set(supported + recovery)) != len(supported) + len(recovery):
        raise InputError("PCI device ids of two devices coincide")
    out += ["/* Every PCI device id that discovery accepts as one of ours. */",
            f"#define HW_SUPPORTED_PCI_DEVICE_IDS_COUNT {len(supported)}",
            "#define HW_SUPPORTED_PCI_DEVICE_IDS_LIST " + ", ".join(f"0x{p:04x}u" for p in supported),
            "#define HW_SUPPORTED_PCI_DEVICE_IDS {HW_SUPPORTED_PCI_DEVICE_IDS_LIST}"]
    livefish = roles.get("LIVEFISH", [])
    out += ["/* The ids the devices show in flash-recovery mode. */",
            f"#define HW_RECOVERY_PCI_DEVICE_IDS_COUNT {len(recovery)}",
            "#define HW_RECOVERY_PCI_DEVICE_IDS_LIST " + ", ".join(f"0x{p:04x}u" for p in recovery),
            "#define HW_RECOVERY_PCI_DEVICE_IDS {HW_RECOVERY_PCI_DEVICE_IDS_LIST}"]
    out += ["", "/* Pairs of hardware id and recovery-mode PCI device id. */",
            f"#define HW_LIVEFISH_PAIRS_COUNT {len(livefish)}",
            "#define HW_LIVEFISH_PAIRS {" + ", ".join(
                f"{{0x{by_key[k]['id']:04x}u, 0x{recovery_pci_id(by_key[k]):04x}u}}"
                for k in livefish) + "}"]
    out += ["", "#endif", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as new:
        new.write(text)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    source, header_path, json_dirs = argv[1], argv[2], argv[3:]
    try:
        devices, icmd, roles, singles = read(source)
        by_key = check(devices, icmd, roles, singles)
        header_text = header(devices, roles, singles, by_key)
    except (InputError, OSError) as error:
        sys.stderr.write(f"generate_device_info: {error}\n")
        return 1
    os.makedirs(os.path.dirname(header_path) or ".", exist_ok=True)
    write_if_changed(header_path, header_text)
    names = {f"0x{d['id']:x}.json" for d in devices}
    for directory in json_dirs:
        os.makedirs(directory, exist_ok=True)
        for stale in os.listdir(directory):
            if stale.endswith(".json") and stale not in names:
                os.remove(os.path.join(directory, stale))
        for d in devices:
            text = json.dumps(document(d, icmd), indent=4) + "\n"
            write_if_changed(os.path.join(directory, f"0x{d['id']:x}.json"), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
