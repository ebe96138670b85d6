#!/usr/bin/env python3
"""Holds the switch register layout description (pyral.lyd) to the family's own figures:
how many layouts of each kind, the tree under the root union and its pack member, the
enumerated fields and the layouts smaller than a word."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tools_layouts", "generator"))

from lyx_check import check_database, references, union_pack_member  # noqa: E402
from lyx_parse import parse_description  # noqa: E402

DESCRIPTION = os.path.join(TOP, "tools_layouts", "descriptions", "pyral.lyd")


class PyralFigures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = parse_description(DESCRIPTION)
        cls.layouts = {layout.name: layout for layout in cls.db.layouts}

    def test_description_is_sound(self):
        self.assertEqual(check_database(self.db, DESCRIPTION), [])

    def test_layouts_by_kind(self):
        structs = [l for l in self.db.layouts if not l.is_union]
        unions = [l for l in self.db.layouts if l.is_union]
        self.assertEqual(len(self.db.layouts), 457)
        self.assertEqual(len(structs), 425)
        self.assertEqual(sorted(l.name for l in structs if not l.fields),
                         ["pyral_action_node", "pyral_tunnel_interface"])
        self.assertEqual(len(unions), 32)
        self.assertEqual(len([u for u in unions if len(u.members) == 1]), 6)
        self.assertEqual(self.layouts["pyral_tunnel_interface"].size, 36)
        self.assertEqual(self.layouts["pyral_action_node"].size, 28)

    def test_every_union_states_and_packs_its_last_member(self):
        self.assertEqual(self.db.union_pack, "last")
        for union in (l for l in self.db.layouts if l.is_union):
            self.assertEqual(union.pack, union.members[-1].name, union.name)
            self.assertIsNone(union.pack_override, union.name)
            self.assertIs(union_pack_member(self.db, union), union.members[-1], union.name)
            # a union is as large as its largest member
            self.assertEqual(union.size, max(m.size for m in union.members), union.name)

    def test_root_holds_every_layout(self):
        root = self.layouts["pyral_pyral_Nodes"]
        self.assertTrue(root.is_union)
        self.assertEqual(root.size, 33376)
        self.assertEqual(root.pack, "icmd")
        self.assertEqual(self.layouts[root.members[-1].ref].size, 1024)
        reached = set()
        todo = [root.name]
        while todo:
            name = todo.pop()
            if name not in reached:
                reached.add(name)
                todo.extend(references(self.layouts[name]))
        self.assertEqual(sorted(set(self.layouts) - reached), [])
        referenced = {ref for l in self.db.layouts for ref in references(l)}
        self.assertEqual(sorted(set(self.layouts) - referenced), ["pyral_pyral_Nodes"])

    def test_enumerated_fields(self):
        named = {(l.name, f.name): len(f.values) for l in self.db.layouts for f in l.fields
                 if f.values}
        self.assertEqual(len(named), 11)
        self.assertEqual(named[("pyral_icmd_gpio_func", "gpio_func_name")], 45)
        self.assertEqual(named[("pyral_EMAD_oper_tlv", "register_id")], 177)
        self.assertEqual(named[("pyral_icmd_ctrl", "opcode")], 67)
        for layout, field in named:
            width = next(f.width for f in self.layouts[layout].fields if f.name == field)
            self.assertLessEqual(width, 16, (layout, field))

    def test_no_field_wider_than_a_word(self):
        for layout in self.db.layouts:
            for field in layout.fields:
                if field.kind in ("scalar", "array"):
                    self.assertLessEqual(field.width, 32, (layout.name, field.name))

    def test_layouts_smaller_than_a_word(self):
        small = {l.name: l.size for l in self.db.layouts if l.size < 4}
        self.assertEqual(small, {
            "pyral_Byte": 1, "pyral_tap_val": 1, "pyral_dscp_entry": 1, "pyral_color_qpem": 1,
            "pyral_color_qppm": 1, "pyral_color_qpdsm": 1,
            "pyral_bin_layout": 2, "pyral_exp_map": 2, "pyral_dscp_map_qpdpm": 2})
        self.assertEqual(self.db.subword_bits, "word")


if __name__ == "__main__":
    unittest.main()
