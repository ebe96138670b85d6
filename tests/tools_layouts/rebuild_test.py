#!/usr/bin/env python3
"""The layout generation rule rebuilds only what changed: in a small project of its own
(a copy of the generation rules, the generator and two tiny descriptions, built with Ninja),
touching a generator source or a description runs the generation again but compiles no
object whose generated source is unchanged, and a real change of one description compiles
no object of the other database."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

DESCRIPTION = """database %(db)s
union_pack largest
subword_bits word

layout %(db)s_reg 8
    %(field)s      0x00  31:16
    data       0x04  31:0

union %(db)s_%(db)s 8
    reg        %(db)s_reg  8
"""

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(layout_rebuild C CXX)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(${CMAKE_SOURCE_DIR}/tools_layouts/layout_generation.cmake)
set(out ${CMAKE_BINARY_DIR}/generated/tools_layouts)
brenmoor_generate_layouts(ops info ${out} ${CMAKE_SOURCE_DIR}/a.lyd ${CMAKE_SOURCE_DIR}/b.lyd)
brenmoor_generate_layout_registry(registry ${out} ${CMAKE_SOURCE_DIR}/a.lyd ${CMAKE_SOURCE_DIR}/b.lyd)
add_library(layouts STATIC ${ops} ${info} ${registry})
target_include_directories(layouts PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
set(sizes ${CMAKE_BINARY_DIR}/generated/c_sizes.c)
brenmoor_generate_layout_c_sizes(${sizes} ${CMAKE_SOURCE_DIR}/a.lyd ${CMAKE_SOURCE_DIR}/b.lyd)
add_library(sizes OBJECT ${sizes} ${sizes}.stamp)
target_include_directories(sizes PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
"""


class RebuildsOnlyWhatChanged(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="layout_rebuild_")
        cls.src = os.path.join(cls.tmp, "src")
        cls.build = os.path.join(cls.tmp, "build")
        layouts = os.path.join(cls.src, "tools_layouts")
        shutil.copytree(os.path.join(TOP, "tools_layouts", "generator"),
                        os.path.join(layouts, "generator"))
        for name in ("layout_generation.cmake", "lyx_to_c_utils.h", "lyx_layout_info.h"):
            shutil.copy(os.path.join(TOP, "tools_layouts", name), layouts)
        with open(os.path.join(cls.src, "CMakeLists.txt"), "w", encoding="utf-8") as handle:
            handle.write(PROJECT)
        cls.describe("a", "count")
        cls.describe("b", "count")
        env = dict(os.environ)
        for variable in ("CMAKE_C_COMPILER_LAUNCHER", "CMAKE_CXX_COMPILER_LAUNCHER"):
            env.pop(variable, None)
        subprocess.run(["cmake", "-S", cls.src, "-B", cls.build, "-G", "Ninja"], check=True,
                       capture_output=True, env=env, timeout=600)
        cls.run_build()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def describe(cls, db, field, comment=""):
        with open(os.path.join(cls.src, db + ".lyd"), "w", encoding="utf-8") as handle:
            handle.write(DESCRIPTION % {"db": db, "field": field} + comment)

    @classmethod
    def run_build(cls):
        """(generations, compiled objects) of one build."""
        result = subprocess.run(["cmake", "--build", cls.build, "-j", "2"], capture_output=True,
                                text=True, timeout=900)
        if result.returncode != 0:
            raise AssertionError(result.stdout + result.stderr)
        generated = re.findall(r"Generating (\S+) layouts", result.stdout)
        compiled = re.findall(r"Building CX* object \S*/generated/(?:tools_layouts/)?(\S+)\.o", result.stdout)
        return sorted(generated), sorted(compiled)

    def touch(self, *parts):
        os.utime(os.path.join(self.src, *parts), None)

    def test_touched_generator_source_compiles_nothing(self):
        self.touch("tools_layouts", "generator", "lyx_emit.py")
        self.assertEqual(self.run_build(), (["a", "b"], []))
        self.assertEqual(self.run_build(), ([], []))

    def test_touched_description_compiles_nothing(self):
        self.touch("a.lyd")
        self.assertEqual(self.run_build(), (["a"], []))
        self.describe("b", "count", comment="# a comment changes no output\n")
        self.assertEqual(self.run_build(), (["b"], []))

    def test_changed_description_compiles_only_its_changed_sources(self):
        self.describe("a", "number")
        generated, compiled = self.run_build()
        self.assertEqual(generated, ["a"])
        self.assertTrue(compiled)
        # the sources of b, whose outputs did not change, stay as they were
        self.assertFalse([name for name in compiled if name.startswith("b_")], compiled)
        self.describe("a", "count")
        self.run_build()


if __name__ == "__main__":
    unittest.main()
