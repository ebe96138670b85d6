#!/usr/bin/env python3
"""Tests of the layout generator: the checks refuse broken descriptions with a message that
names the layout and the field, and the command line writes nothing then."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(TOP, "tools_layouts", "generator")
sys.path.insert(0, GENERATOR)

from lyx_check import check_database  # noqa: E402
from lyx_emit import Emitter  # noqa: E402
from lyx_parse import DescriptionError, parse_description  # noqa: E402

HEADER = "database t\nunion_pack %s\nsubword_bits word\n"

GOOD = """
layout t_inner 8
    a          0x00  31:0
    b          0x04  15:0

layout t_alt 8
    x          0x00  7:0

layout t_reg 16
    kind       0x00  3:0
    data       0x08  -  t_payload 8  select=kind
        case 1 inner
        case 2 alt

union t_payload 8 pack=alt
    inner      t_inner  8
    alt        t_alt    8
"""


# the database root union, reaching every layout of GOOD
GOOD_ROOT = """
union t_t 16 pack=reg
    reg        t_reg    16
"""


def problems(body, rule="largest", path="t.lyd", require_root=False):
    """The check messages of a description (parse errors included); the root rule is left
    out unless asked for, so that each snippet shows one problem."""
    try:
        db = parse_description(path, HEADER % rule + body)
    except DescriptionError as exc:
        return exc.messages
    return check_database(db, path, require_root)


class ChecksRefuseBrokenDescriptions(unittest.TestCase):
    def assertRefused(self, body, layout, field, words, rule="largest", what="field"):
        messages = problems(body, rule)
        self.assertTrue(messages, "accepted:\n" + body)
        text = "\n".join(messages)
        self.assertIn("layout %s" % layout, text)
        if field is not None:
            self.assertIn("%s %s" % (what, field), text)
        self.assertIn(words, text)

    def test_sound_description_passes(self):
        self.assertEqual(problems(GOOD), [])

    def test_field_outside_the_image(self):
        self.assertRefused("layout t_a 8\n    late 0x08 31:0\n", "t_a", "late", "past the end")
        self.assertRefused("layout t_a 8\n    many 0x00 31:0 count=3\n", "t_a", "many", "past the end")
        self.assertRefused("layout t_a 8\n    big 0x04 63:0\n", "t_a", "big", "past the end")
        self.assertRefused("layout t_b 2\n    low 0x00 15:8\n", "t_b", "low", "past the end")

    def test_overlapping_fields(self):
        self.assertRefused("layout t_a 8\n    one 0x00 7:0\n    two 0x00 11:4\n",
                           "t_a", "two", "overlaps field one")
        body = GOOD + "layout t_b 16\n    arr 0x00 31:0 count=3\n    late 0x08 7:0\n"
        self.assertRefused(body, "t_b", "late", "overlaps field arr")
        body = GOOD + "layout t_c 16\n    in 0x00 - t_inner 8\n    x 0x04 31:24\n"
        self.assertRefused(body, "t_c", "x", "overlaps field in")

    def test_database_order(self):
        self.assertRefused("layout t_a 8\n    high 0x00 31:16\n    low 0x00 15:0\n",
                           "t_a", "low", "out of database order")
        self.assertRefused("layout t_a 8\n    second 0x04 7:0\n    first 0x00 7:0\n",
                           "t_a", "first", "out of database order")

    def test_nested_size_must_equal_the_layout_size(self):
        body = GOOD + "layout t_b 16\n    in 0x00 - t_inner 12\n"
        self.assertRefused(body, "t_b", "in", "differs from t_inner's size 8")
        body = GOOD + "union t_u 16\n    in t_inner 4\n"
        self.assertRefused(body, "t_u", "in", "differs from t_inner's size 8", what="member")
        self.assertRefused("layout t_b 16\n    in 0x00 - t_missing 8\n", "t_b", "in", "not described")

    def test_union_pack_member_follows_the_database_rule(self):
        largest = GOOD + "union t_u 16\n    a t_inner 8\n    b t_alt 8\n    c t_reg 16\n"
        self.assertEqual(problems(largest + ""), [])
        self.assertRefused(largest.replace("union t_u 16", "union t_u 16 pack=a"),
                           "t_u", None, "breaks the database rule (largest), which gives c")
        tie = GOOD + "union t_u 8 pack=a\n    a t_inner 8\n    b t_alt 8\n"
        self.assertRefused(tie, "t_u", None, "which gives b")
        last = GOOD.replace("pack=alt", "") + "union t_u 16 pack=big\n    big t_reg 16\n    small t_alt 8\n"
        self.assertRefused(last, "t_u", None, "breaks the database rule (last), which gives small",
                           rule="last")
        overridden = GOOD + "union t_u 8 pack_override=a\n    a t_inner 8\n    b t_alt 8\n"
        self.assertEqual(problems(overridden), [])
        unknown = GOOD + "union t_u 8 pack_override=zz\n    a t_inner 8\n"
        self.assertRefused(unknown, "t_u", None, "pack_override names no member: zz")
        bigger = GOOD + "union t_u 4\n    a t_inner 8\n"
        self.assertRefused(bigger, "t_u", "a", "does not fit the union", what="member")

    def test_selector_values_name_existing_members(self):
        body = GOOD.replace("case 2 alt", "case 2 other")
        self.assertRefused(body, "t_reg", "data", "case 2 names no member of t_payload: other")
        body = GOOD.replace("select=kind", "select=sort")
        self.assertRefused(body, "t_reg", "data", "selector sort is no earlier field")
        body = GOOD.replace("case 2 alt", "case 16 alt")
        self.assertRefused(body, "t_reg", "data", "does not fit selector kind")
        body = GOOD.replace("data       0x08  -  t_payload 8", "data       0x08  -  t_inner 8")
        self.assertRefused(body, "t_reg", "data", "must be a union")

    def test_field_shapes(self):
        self.assertRefused("layout t_a 8\n    w 0x00 47:0\n", "t_a", "w", "1 to 32 or 64 bits")
        self.assertRefused("layout t_a 8\n    w 0x02 7:0\n", "t_a", "w", "not the offset of a 32-bit word")
        self.assertRefused("layout t_a 8\n    w 0x00 3:0 values: 16 \"BIG\"\n", "t_a", "w", "does not fit")
        self.assertRefused("layout t_a 8\n    w 0x00 3:0\n    w 0x04 3:0\n", "t_a", "w", "listed twice")
        self.assertRefused("layout t_a 8\n    union 0x00 3:0\n", "t_a", "union", "reserved word")
        self.assertRefused("layout t_a 32\n    d 0x00 31:0 count_by=n/4 max=2\n", "t_a", "d",
                           "count_by n is no earlier scalar field")
        self.assertRefused("layout t_a 32\n    arr 0x00 - t_odd 6 count=2\nlayout t_odd 6\n",
                           "t_a", "arr", "up to 4 bytes or whole words")

    def test_options_the_kind_would_drop_are_refused(self):
        selected_array = GOOD + ("layout t_b 24\n    kind 0x00 3:0\n"
                                 "    data 0x08 - t_payload 8 count=2 select=kind\n"
                                 "        case 1 nosuch\n")
        self.assertRefused(selected_array, "t_b", "data", "select= and count= exclude each other")
        self.assertRefused("layout t_a 32\n    s 0x00 - string 4 count=20\n", "t_a", "s",
                           "not count=")
        self.assertRefused("layout t_a 8\n    s 0x00 7:0 max=3\n", "t_a", "s",
                           "max= belongs to count_by=")

    def test_names_and_structure(self):
        self.assertRefused("layout other_a 8\n", "other_a", None, "database prefix t_")
        self.assertRefused("layout t_a 8\n    in 0x00 - t_b 8\nlayout t_b 8\n    in 0x00 - t_a 8\n",
                           "t_a", None, "contains itself")

    def test_names_of_the_generators_helpers(self):
        # A database whose prefix lets a layout take the name of a helper the generated code
        # defines for itself.
        for db, name in (("info", "info_pack_3"), ("value", "value_name_1_2")):
            with self.subTest(name):
                text = "database %s\nunion_pack largest\nsubword_bits word\nlayout %s 4\n    x 0x00 7:0\n"
                path = db + ".lyd"
                messages = check_database(parse_description(path, text % (db, name)), path, False)
                self.assertEqual(messages, ["%s:4: layout %s: name '%s' is one the runtime or the "
                                            "generated code uses" % (path, name, name)])

    def test_syntax_errors_name_the_layout(self):
        messages = problems("layout t_a 8\n    f 0x00 3:0 colour=red\n")
        self.assertTrue(any("layout t_a" in m and "field f" in m for m in messages), messages)


class DatabaseRules(unittest.TestCase):
    def assertRefusedAt(self, body, heading, layout, words):
        text = "\n".join(problems(body, require_root=True))
        line = (HEADER % "largest" + body).splitlines().index(heading) + 1
        self.assertIn("t.lyd:%d: layout %s" % (line, layout), text)
        self.assertIn(words, text)

    def test_root_union_reaches_every_layout(self):
        self.assertEqual(problems(GOOD + GOOD_ROOT, require_root=True), [])
        self.assertEqual(problems(GOOD + GOOD_ROOT.replace("t_t 16", "t_t_Nodes 16"),
                                  require_root=True), [])
        # the 64-bit word layout needs no user
        self.assertEqual(problems(GOOD + "layout t_uint64 8\n    uint64 0x00 63:0\n" + GOOD_ROOT,
                                  require_root=True), [])

    def test_missing_root_is_refused(self):
        self.assertRefusedAt(GOOD, "union t_payload 8 pack=alt", "t_payload",
                             "the database has no root union t_t or t_t_Nodes")

    def test_root_that_is_a_structure_is_refused(self):
        self.assertRefusedAt(GOOD + "layout t_t 16\n    reg 0x00 - t_reg 16\n", "layout t_t 16", "t_t",
                             "the database root must be a union")

    def test_orphan_layout_is_refused(self):
        body = GOOD + "layout t_lost 4\n    x 0x00 7:0\n" + GOOD_ROOT
        self.assertRefusedAt(body, "layout t_lost 4", "t_lost", "not reached from the root union t_t")

    def test_printed_pointer_view_needs_noprint(self):
        body = GOOD + ("layout t_stream 16\n    n 0x00 7:0\n    d 0x04 31:0 count_by=n/4 max=3\n"
                       "layout t_holder 16\n    s 0x00 - t_stream 16\n"
                       "union t_views 16\n    reg t_reg 16\n    held t_holder 16\n")
        messages = "\n".join(problems(body))
        self.assertIn("layout t_views, member held: holds a pointer (t_stream.d)", messages)
        self.assertEqual(problems(body.replace("held t_holder 16", "held t_holder 16 noprint")), [])
        # a one-member union lays nothing over the pointer
        self.assertEqual(problems(GOOD + "layout t_stream 16\n    n 0x00 7:0\n"
                                  "    d 0x04 31:0 count_by=n/4 max=3\n"
                                  "union t_one 16\n    s t_stream 16\n"), [])


class DescriptionFormat(unittest.TestCase):
    def test_value_lists_continue_after_a_comma(self):
        db = parse_description("t.lyd", HEADER % "largest" +
                               "layout t_a 4\n    op 0x00 3:0  values: 0 \"CRETAE\", 1 \"MODIFY\",\n"
                               "                                2 \"DESTROY\"  # comment\n")
        field = db.layouts[0].fields[0]
        self.assertEqual(field.values, [(0, "CRETAE"), (1, "MODIFY"), (2, "DESTROY")])

    def test_every_checked_in_description_is_sound(self):
        paths = [os.path.join(TOP, "tools_layouts", "descriptions", name)
                 for name in os.listdir(os.path.join(TOP, "tools_layouts", "descriptions"))
                 if name.endswith(".lyd")]
        paths += [os.path.join(HERE, "descriptions", name)
                  for name in os.listdir(os.path.join(HERE, "descriptions"))]
        self.assertTrue(paths)
        for path in paths:
            db = parse_description(path)
            self.assertEqual(check_database(db, path), [], path)  # root rule included
            Emitter(db, os.path.basename(path)).sources()


class CommandLine(unittest.TestCase):
    def run_generator(self, text, name="t"):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, name + ".lyd")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            out = os.path.join(tmp, "out")
            result = subprocess.run([sys.executable, os.path.join(GENERATOR, "lyxgen.py"),
                                     "--out-dir", out, path], capture_output=True, text=True)
            written = sorted(os.listdir(out)) if os.path.isdir(out) else []
            return result, written

    def test_broken_description_fails_and_writes_nothing(self):
        result, written = self.run_generator(HEADER % "largest" +
                                             "layout t_a 4\n    f 0x00 31:0\n    g 0x00 7:0\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("layout t_a, field g: overlaps field f", result.stderr)
        self.assertEqual(written, [])

    def test_sound_description_writes_header_and_source(self):
        result, written = self.run_generator(HEADER % "largest" + GOOD + GOOD_ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(written, ["t_layouts.cpp", "t_layouts.h", "t_layouts_info.cpp",
                                   "t_layouts_info.h", "t_layouts_part2.cpp",
                                   "t_layouts_part3.cpp", "t_layouts_part4.cpp"])

    def test_missing_root_fails_the_command(self):
        result, written = self.run_generator(HEADER % "largest" + GOOD)
        self.assertEqual(result.returncode, 1)
        self.assertIn("t_payload: the database has no root union", result.stderr)
        self.assertEqual(written, [])


    def test_database_name_must_match_the_file(self):
        result, _ = self.run_generator(HEADER % "largest" + GOOD, name="other")
        self.assertEqual(result.returncode, 1)
        self.assertIn("must be described in t.lyd", result.stderr)


def deep_chain(depth, loop):
    """Layouts t_n0 .. t_n<depth> each holding the next; the last holds the first when
    `loop`, else nothing."""
    lines = []
    for i in range(depth):
        lines.append("layout t_n%d 4\n    next 0x00 - t_n%d 4\n" % (i, i + 1))
    lines.append("layout t_n%d 4\n" % depth + ("    next 0x00 - t_n0 4\n" if loop else "    x 0x00 7:0\n"))
    return "".join(lines)


# Hostile descriptions: (what, body after HEADER, a text on the line to be named, words of
# the message). The generator refuses each with that file:line, within 5 seconds, with no
# traceback and without writing anything.
HOSTILE = [
    ("huge count", "layout t_a 8\n    f 0x00 31:0 count=0xFFFFFFFFFFFFFFFF\n", "count=", "overflows"),
    ("count beyond 64 bits", "layout t_a 8\n    f 0x00 31:0 count=%s\n" % ("9" * 5000), "count=",
     "is too large"),
    ("huge layout", "layout t_a 0x40000000\n    f 0x00 31:0\n", "layout t_a", "above the limit"),
    ("huge union", "layout t_b 4\n    f 0x00 7:0\nunion t_a 0x1000001\n    b t_b 4\n", "union t_a",
     "above the limit"),
    ("huge bit number", "layout t_a 8\n    f 0x00 %s:0\n" % ("9" * 40), "    f ", "bits are numbered"),
    ("huge selector case", "layout t_a 8\n    k 0x00 %s:0\n" % ("7" * 30) +
     "    d 0x04 - t_u 4 select=k\n        case 1 b\nlayout t_b 4\n    x 0x00 7:0\n"
     "union t_u 4\n    b t_b 4\n", "    k ", "bits are numbered"),
    ("bit 64", "layout t_a 8\n    f 0x00 64:0\n", "    f ", "bits are numbered 0 to 63"),
    ("count of 2^64", "layout t_a 8\n    f 0x00 31:0 count=18446744073709551616\n", "count=",
     "number 18446744073709551616 is too large"),
    ("size of 2^64", "layout t_a 0x10000000000000000\n    f 0x00 31:0\n", "layout t_a", "is too large"),
    ("C keyword", "layout t_a 8\n    _Atomic 0x00 7:0\n", "_Atomic", "reserved word"),
    ("C11 keyword", "layout t_a 8\n    _Thread_local 0x00 7:0\n", "_Thread_local", "reserved word"),
    ("C++20 keyword", "layout t_a 8\n    x 0x00 7:0\n    co_await 0x04 7:0\n", "co_await",
     "reserved word"),
    ("C++20 keyword", "layout t_a 8\n    char8_t 0x00 7:0\n", "char8_t", "reserved word"),
    ("macro EOF", "layout t_a 8\n    EOF 0x00 7:0\n", "EOF", "macro"),
    ("macro linux", "layout t_a 8\n    linux 0x00 7:0\n", "linux", "macro"),
    ("macro unix", "layout t_a 8\n    unix 0x00 7:0\n", "unix", "macro"),
    ("macro errno", "layout t_a 8\n    errno 0x00 7:0\n", "errno", "macro"),
    ("macro UINT32_MAX", "layout t_a 8\n    UINT32_MAX 0x00 7:0\n", "UINT32_MAX", "macro"),
    ("reserved identifier", "layout t_a 8\n    __x 0x00 7:0\n", "__x", "reserved to the implementation"),
    ("underscore and a capital", "layout t_a 8\n    _Foo 0x00 7:0\n", "_Foo", "reserved to the implementation"),
    ("clash with an operation", "layout t_a 4\n    x 0x00 7:0\nlayout t_a_pack 4\n    x 0x00 7:0\n",
     "layout t_a_pack", "t_a_pack clashes with the function t_a_pack of layout t_a"),
    ("clash with the table", "layout t_c_sizes 4\n    x 0x00 7:0\n", "layout t_c_sizes",
     "clashes with the C size list"),
    ("reversed bits", "layout t_a 8\n    f 0x00 3:7\n", "    f ", "run backwards"),
    ("overlap", "layout t_a 8\n    f 0x00 31:0\n    g 0x00 7:0\n", "    g ", "overlaps field f"),
    ("loop", "layout t_a 8\n    b 0x00 - t_b 8\nlayout t_b 8\n    a 0x00 - t_a 8\n", "layout t_a",
     "contains itself"),
    ("deep loop", deep_chain(5000, True), "layout t_n0 ", "contains itself"),
    ("named bits repeated without end",
     "layout t_e 4\n" + "".join("    b%d 0x00 %d\n" % (i, 2 * i) for i in range(16)) +
     "layout t_big 0x1000000\n    e 0x00 - t_e 4 count=0x400000\n"
     "union t_t 0x1000000\n    big t_big 0x1000000\n", "    e ", "more than"),
]


class HostileDescriptions(unittest.TestCase):
    """The command line on each hostile description: refused with its file and line,
    without a traceback, and nothing written."""

    def refuse(self, data, line, words):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.lyd")
            with open(path, "wb") as handle:
                handle.write(data)
            out = os.path.join(tmp, "out")
            # The time-out only guards against a hang; a busy machine may take long.
            result = subprocess.run([sys.executable, os.path.join(GENERATOR, "lyxgen.py"),
                                     "--out-dir", out, path], capture_output=True, text=True,
                                    timeout=120)
            self.assertEqual(result.returncode, 1, result.stderr[:2000])
            self.assertNotIn("Traceback", result.stderr)
            self.assertIn("%s:%d:" % (path, line), result.stderr[:4000])
            self.assertIn(words, result.stderr[:4000])
            self.assertFalse(os.path.exists(out) and os.listdir(out))

    def test_each_is_refused_with_its_line(self):
        for what, body, mark, words in HOSTILE:
            with self.subTest(what):
                text = HEADER % "largest" + body
                line = next(n for n, content in enumerate(text.splitlines(), 1) if mark in content)
                self.refuse(text.encode("utf-8"), line, words)

    def test_deep_nesting_is_generated(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.lyd")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(HEADER % "largest" + deep_chain(5000, False) + "union t_t 4\n    n t_n0 4\n")
            result = subprocess.run([sys.executable, os.path.join(GENERATOR, "lyxgen.py"),
                                     "--out-dir", os.path.join(tmp, "out"), path],
                                    capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])

    def test_input_that_is_not_utf8(self):
        text = (HEADER % "largest" + "layout t_a 8\n    f 0x00 7:0 values: 1 \"ok\"\n").encode("utf-8")
        self.refuse(text + b"    g 0x04 7:0 values: 1 \"\xff\xfe\"\n", 6, "not UTF-8 text (byte 0xff at column")


class GeneratedCodeCompiles(unittest.TestCase):
    """Small invented databases, generated and compiled with the project's warnings as errors."""

    def compile(self, description, extra_c=None, extra_cpp=None):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.lyd")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(HEADER % "largest" + description)
            out = os.path.join(tmp, "tools_layouts")
            result = subprocess.run([sys.executable, os.path.join(GENERATOR, "lyxgen.py"),
                                     "--out-dir", out, path], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            flags = ["-Wall", "-Wextra", "-Werror", "-I", tmp, "-I", TOP, "-c", "-o", os.devnull]
            sources = [os.path.join(out, name) for name in sorted(os.listdir(out))
                       if name.endswith(".cpp")]
            checks = []
            if extra_c:
                checks.append((["cc", "-std=c11"], "check.c", extra_c))
            if extra_cpp:
                checks.append((["c++", "-std=c++20"], "check.cpp", extra_cpp))
            for source in sources:
                checks.append((["c++", "-std=c++20"], None, source))
            for compiler, name, text in checks:
                if name is not None:
                    source = os.path.join(tmp, name)
                    with open(source, "w", encoding="utf-8") as handle:
                        handle.write('#include "tools_layouts/t_layouts.h"\n' + text)
                else:
                    source = text
                result = subprocess.run(compiler + flags + [source], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, "%s:\n%s" % (source, result.stderr))

    def test_members_named_like_the_generator_locals(self):
        self.compile("layout t_seg 16\n    ip_offset 0x00 15:8\n    offset 0x04 31:0\n"
                     "    i 0x08 7:0\n    count 0x0c 7:0\n"
                     "union t_t 16 pack=seg\n    seg t_seg 16\n")

    def test_memberless_layout_is_one_byte_in_c_and_cpp(self):
        body = "layout t_none 12\nunion t_t 12 pack=none\n    none t_none 12\n"
        self.compile(body, extra_c='_Static_assert(sizeof(t_none) == 1, "C size");\n',
                     extra_cpp='static_assert(sizeof(t_none) == 1, "C++ size");\n')


if __name__ == "__main__":
    unittest.main()
