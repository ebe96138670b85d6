"""C++ emission of a checked layout database: a header with the plain structures and the
operation prototypes, and a source with the five operations of every layout plus the table
that generic code walks (lyx_layout_info.h)."""

from lyx_addr import array_start, element0_address
from lyx_check import union_pack_member
from lyx_parse import DescriptionError

IND = "    "
SOURCE_PARTS = 4  # sources per database; the build lists the same names
MAX_RANGES = 1 << 20  # runs of named bits in one layout's table


# The C-linkage block of a generated header, and its end together with the include guard's.
C_LINKAGE_BEGIN = ["#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
C_LINKAGE_END = ["#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]


def ctype(width):
    if width <= 8:
        return "uint8_t"
    if width <= 16:
        return "uint16_t"
    if width <= 32:
        return "uint32_t"
    return "uint64_t"


def ctype_bytes(width):
    return {"uint8_t": 1, "uint16_t": 2, "uint32_t": 4, "uint64_t": 8}[ctype(width)]


def c_string(text):
    out = []
    for ch in text:
        if ch in ('"', "\\"):
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif " " <= ch <= "~":
            out.append(ch)
        else:
            out.append("\\%03o" % (ord(ch) & 0xFF))
    return '"' + "".join(out) + '"'


def label(name_format):
    """A field label as the listing writes it: the name, blanks up to column 21 (at least
    one) and ': '. Array labels count their '_%03d' as written in the format."""
    return name_format + " " * max(1, 21 - len(name_format)) + ": "


def value_format(width, named):
    if width == 64:
        return '0x%016" PRIx64 "'
    number = "0x%08x" if width == 32 else "0x%x"
    return "%s (" + number + ")" if named else number


def merge_ranges(ranges):
    merged = []
    for start, length in sorted(ranges):
        if merged and start <= merged[-1][0] + merged[-1][1]:
            last_start, last_length = merged[-1]
            merged[-1] = (last_start, max(last_length, start + length - last_start))
        else:
            merged.append((start, length))
    return merged


class Emitter:
    def __init__(self, db, description_name):
        self.db = db
        self.description_name = description_name
        self.ranges_memo = {}

    # ----- analysis used by the metadata table

    def named_ranges(self, layout):
        """(ranges, exact): the image bits pack may write, and whether it always writes all."""
        if layout.name in self.ranges_memo:
            return self.ranges_memo[layout.name]
        ranges = []
        exact = True
        if layout.is_union:
            member = union_pack_member(self.db, layout)
            child_ranges, exact = self.named_ranges(self.db.layout(member.ref))
            ranges.extend(child_ranges)
        else:
            for field in layout.fields:
                first = element0_address(self.db, layout, field)
                if field.kind in ("scalar", "array", "string", "dynamic"):
                    ranges.append((first, field.width * field.elements))
                    if field.kind == "dynamic":
                        exact = False
                elif field.kind in ("nested", "nested_array"):
                    child_ranges, child_exact = self.named_ranges(self.db.layout(field.ref))
                    exact = exact and child_exact
                    self.count_ranges(layout, field, len(ranges) + len(child_ranges) * field.elements)
                    for i in range(field.elements):
                        base = first + i * field.width
                        ranges.extend((base + s, n) for s, n in child_ranges)
                else:  # select
                    exact = False
                    union = self.db.layout(field.ref)
                    refs = {m.name: m.ref for m in union.members}
                    for case in field.cases:
                        child_ranges, _ = self.named_ranges(self.db.layout(refs[case.member]))
                        ranges.extend((first + s, n) for s, n in child_ranges)
        result = (merge_ranges(ranges), exact)
        self.ranges_memo[layout.name] = result
        return result

    def count_ranges(self, layout, field, count):
        """Refuses a layout whose table of named bits would grow beyond MAX_RANGES runs (a
        small layout repeated by large nested arrays)."""
        if count > MAX_RANGES:
            raise DescriptionError(["%s:%d: layout %s, field %s: its table of named bits would "
                                    "hold %d separate runs, more than %d"
                                    % (self.db.path, field.line, layout.name, field.name,
                                       count, MAX_RANGES)])

    def all_named_ranges(self):
        """named_ranges of every layout, nested layouts first (so no call goes deep)."""
        for layout in self.ordered_layouts():
            self.named_ranges(layout)

    def children(self, layout):
        if layout.is_union:
            return [self.db.layout(m.ref) for m in layout.members]
        return [self.db.layout(f.ref) for f in layout.fields if f.ref is not None]

    # ----- header

    def ordered_layouts(self):
        """Layouts with every nested layout declared before its users."""
        done = set()
        order = []
        for top in self.db.layouts:
            if top.name in done:
                continue
            done.add(top.name)
            stack = [(top, iter(self.children(top)))]
            while stack:
                child = next(stack[-1][1], None)
                if child is None:
                    order.append(stack.pop()[0])
                elif child.name not in done:
                    done.add(child.name)
                    stack.append((child, iter(self.children(child))))
        return order

    def member_decl(self, field):
        kind = field.kind
        if kind == "scalar":
            return "%s %s;" % (ctype(field.width), field.name)
        if kind == "array":
            return "%s %s[%d];" % (ctype(field.width), field.name, field.count)
        if kind == "string":
            return "char %s[%d];" % (field.name, field.count + 1)
        if kind in ("nested", "select"):
            return "%s %s;" % (field.ref, field.name)
        if kind == "nested_array":
            return "%s %s[%d];" % (field.ref, field.name, field.count)
        return "%s *%s;" % (ctype(field.width), field.name)  # dynamic

    def header_opening(self, what, file_stem, includes):
        """Comment, include guard and includes of a generated header."""
        guard = "BRENMOOR_TOOLS_LAYOUTS_%s_H" % file_stem.upper()
        return ["/* %s, generated from %s. Do not edit. */" % (what, self.description_name),
                "#ifndef " + guard,
                "#define " + guard,
                ""] + includes + [""]

    def header(self):
        db = self.db
        out = self.header_opening("Layouts of the %s database" % db.name, db.name + "_layouts",
                                  ["#include <stdint.h>", "#include <stdio.h>", "",
                                   '#include "tools_layouts/lyx_to_c_utils.h"'])
        for layout in self.ordered_layouts():
            keyword = "union" if layout.is_union else "struct"
            out.append("typedef %s %s {" % (keyword, layout.name))
            if layout.is_union:
                for member in layout.members:
                    out.append(IND + "%s %s;" % (member.ref, member.name))
            elif layout.fields:
                for field in layout.fields:
                    out.append(IND + self.member_decl(field))
            else:
                # An empty structure is 0 bytes in C (an extension) but 1 in C++: a C caller
                # would then allocate less than the operations take, so C gets one byte too.
                out += ["#ifndef __cplusplus", IND + "char placeholder_;", "#endif"]
            out.append("} %s;" % layout.name)
            out.append("")
        # the structures stay outside the C-linkage block: linkage concerns functions only
        out += C_LINKAGE_BEGIN
        for layout in db.layouts:
            name = layout.name
            out.append("void %s_pack(const %s *ptr_struct, uint8_t *ptr_buff);" % (name, name))
            out.append("void %s_unpack(%s *ptr_struct, const uint8_t *ptr_buff);" % (name, name))
            out.append("void %s_print(const %s *ptr_struct, FILE *fd, int indent_level);"
                       % (name, name))
            out.append("uint32_t %s_size(void);" % name)
            out.append("void %s_dump(const %s *ptr_struct, FILE *fd);" % (name, name))
            out.append("")
        out += C_LINKAGE_END
        return "\n".join(out)

    # ----- the layout table, for tests only (the product links none of it)

    def info_header(self):
        db = self.db
        out = self.header_opening("Table of the %s layouts for generic tests" % db.name,
                                  db.name + "_layouts_info",
                                  ['#include "tools_layouts/lyx_layout_info.h"',
                                   '#include "tools_layouts/%s_layouts.h"' % db.name])
        out += [
            "#define LYX2C_%s_LAYOUT_COUNT %d" % (db.name.upper(), len(db.layouts)),
            "",
        ] + C_LINKAGE_BEGIN + [
            "/* Every layout of the database, in description order. */",
            "extern const lyx2c_layout_info lyx2c_%s_layouts[LYX2C_%s_LAYOUT_COUNT];"
            % (db.name, db.name.upper()),
            "",
        ] + C_LINKAGE_END
        return "\n".join(out)

    def info_source(self):
        out = [
            "/* Table of the %s layouts for generic tests, generated from %s. Do not edit. */"
            % (self.db.name, self.description_name),
            '#include "tools_layouts/%s_layouts_info.h"' % self.db.name,
            "",
        ]
        out += self.info_table()
        return "\n".join(out) + "\n"

    # ----- source

    def sources(self, parts=SOURCE_PARTS):
        """The operations split over `parts` sources of about equal weight, so that large
        databases compile in parallel."""
        db = self.db
        weights = [0] * parts
        assigned = [[] for _ in range(parts)]
        for index, layout in enumerate(db.layouts):
            weight = 1 + (len(layout.members) if layout.is_union else 4 * len(layout.fields))
            part = weights.index(min(weights))
            weights[part] += weight
            assigned[part].append(index)
        texts = []
        for part in range(parts):
            out = [
                "/* Layouts of the %s database, generated from %s (part %d of %d). Do not edit. */"
                % (db.name, self.description_name, part + 1, parts),
                '#include "tools_layouts/%s_layouts.h"' % db.name,
                "",
                "#include <inttypes.h>",
                "",
            ]
            for index in sorted(assigned[part]):
                out += self.value_name_functions(index, db.layouts[index])
            for index in sorted(assigned[part]):
                layout = db.layouts[index]
                if layout.is_union:
                    out += self.union_functions(layout)
                else:
                    out += self.struct_functions(index, layout)
            texts.append("\n".join(out) + "\n")
        return texts

    def source(self):
        """Everything in one source (used by checks of the emitted text)."""
        return "".join(self.sources(1))

    def value_name_function(self, index, field_index):
        return "value_name_%d_%d" % (index, field_index)

    def value_name_functions(self, index, layout):
        out = []
        if layout.is_union:
            return out
        for field_index, field in enumerate(layout.fields):
            if not field.values:
                continue
            out.append("static const char *%s(uint32_t value)"
                       % self.value_name_function(index, field_index))
            out.append("{")
            out.append(IND + "switch (value) {")
            for value, name in field.values:
                out.append(IND + "case %du:" % value)
                out.append(IND * 2 + "return %s;" % c_string(name))
            out.append(IND + "default:")
            out.append(IND * 2 + 'return "unknown";')
            out.append(IND + "}")
            out.append("}")
            out.append("")
        return out

    def union_functions(self, layout):
        name = layout.name
        pack_member = union_pack_member(self.db, layout)
        out = [
            "void %s_pack(const %s *ptr_struct, uint8_t *ptr_buff)" % (name, name),
            "{",
            IND + "%s_pack(&ptr_struct->%s, ptr_buff);" % (pack_member.ref, pack_member.name),
            "}",
            "",
            "void %s_unpack(%s *ptr_struct, const uint8_t *ptr_buff)" % (name, name),
            "{",
            IND + "%s_unpack(&ptr_struct->%s, ptr_buff);" % (pack_member.ref, pack_member.name),
            "}",
            "",
            "void %s_print(const %s *ptr_struct, FILE *fd, int indent_level)" % (name, name),
            "{",
            IND + "lyx2c_add_indentation(fd, indent_level);",
            IND + "fputs(%s, fd);" % c_string("======== %s ========\n" % name),
        ]
        for member in layout.members:
            if member.noprint:
                continue
            out.append(IND + "lyx2c_add_indentation(fd, indent_level);")
            out.append(IND + "fputs(%s, fd);" % c_string(member.name + ":\n"))
            out.append(IND + "%s_print(&ptr_struct->%s, fd, indent_level + 1);"
                       % (member.ref, member.name))
        out += ["}", ""]
        out += self.size_and_dump(layout)
        return out

    def size_and_dump(self, layout):
        name = layout.name
        return [
            "uint32_t %s_size(void)" % name,
            "{",
            IND + "return %d;" % layout.size,
            "}",
            "",
            "void %s_dump(const %s *ptr_struct, FILE *fd)" % (name, name),
            "{",
            IND + "%s_print(ptr_struct, fd, 0);" % name,
            "}",
            "",
        ]

    def struct_functions(self, index, layout):
        name = layout.name
        fixed = [f for f in layout.fields if f.kind != "select"]
        selected = [f for f in layout.fields if f.kind == "select"]
        ordered = fixed + selected
        out = []
        for op in ("pack", "unpack"):
            const_struct = "const " if op == "pack" else ""
            const_buff = "const " if op == "unpack" else ""
            out.append("void %s_%s(%s%s *ptr_struct, %suint8_t *ptr_buff)"
                       % (name, op, const_struct, name, const_buff))
            out.append("{")
            body = []
            for field in ordered:
                body += self.transfer(op, layout, field)
            out += self.locals(layout, op)
            if not body:
                body = [IND + "(void)ptr_struct;", IND + "(void)ptr_buff;"]
            out += body
            out += ["}", ""]
        out.append("void %s_print(const %s *ptr_struct, FILE *fd, int indent_level)"
                   % (name, name))
        out.append("{")
        body = [IND + "lyx2c_add_indentation(fd, indent_level);",
                IND + "fputs(%s, fd);" % c_string("======== %s ========\n" % name)]
        for field in ordered:
            body += self.print_field(index, layout, field)
        out += self.locals(layout, "print")
        if not layout.fields:
            body.append(IND + "(void)ptr_struct;")
        out += body
        out += ["}", ""]
        out += self.size_and_dump(layout)
        return out

    @staticmethod
    def locals(layout, op):
        """The loop index and element address that the operation's field kinds need."""
        kinds = {field.kind for field in layout.fields}
        decls = []
        if op in ("pack", "unpack") and kinds & {"array", "string", "nested_array", "dynamic"}:
            decls.append(IND + "uint32_t offset;")
        if kinds & ({"array", "nested_array", "dynamic"} |
                    ({"string"} if op in ("pack", "unpack") else set())):
            decls.append(IND + "int i;")
        return decls

    # pack / unpack of one field

    def scalar_transfer(self, op, width, address, member):
        if op == "pack":
            if width < 32:
                return "lyx2c_push_bits_to_buff(ptr_buff, %s, %d, (uint32_t)%s);" % (
                    address, width, member)
            return "lyx2c_push_integer_to_buff(ptr_buff, %s, %d, (uint64_t)%s);" % (
                address, width // 8, member)
        if width < 32:
            return "%s = (%s)lyx2c_pop_bits_from_buff(ptr_buff, %s, %d);" % (
                member, ctype(width), address, width)
        return "%s = (%s)lyx2c_pop_integer_from_buff(ptr_buff, %s, %d);" % (
            member, ctype(width), address, width // 8)

    def array_loop(self, layout, field, count_expr, statements, guard=None):
        first = element0_address(self.db, layout, field)
        parent_bits = 8 * layout.size
        start = array_start(first, field.width, parent_bits)
        condition = "i < %s" % count_expr
        if guard:
            condition = "%s && %s" % (guard, condition)
        lines = [IND + "for (i = 0; %s; ++i) {" % condition,
                 IND * 2 + "offset = lyx2c_calc_array_field_address(%du, %d, i, %d, 1);"
                 % (start, field.width, parent_bits)]
        lines += [IND * 2 + s for s in statements]
        lines.append(IND + "}")
        return lines

    def dynamic_count(self, field):
        return [
            IND + "count = (uint32_t)ptr_struct->%s / %du;" % (field.count_by, field.count_div),
            IND + "if (count > %du) {" % field.count_max,
            IND * 2 + "count = %du;" % field.count_max,
            IND + "}",
        ]

    def transfer(self, op, layout, field):
        kind = field.kind
        member = "ptr_struct->" + field.name
        first = element0_address(self.db, layout, field)
        if kind == "scalar":
            return [IND + self.scalar_transfer(op, field.width, str(first), member)]
        if kind == "array":
            return self.array_loop(layout, field, str(field.count), [
                self.scalar_transfer(op, field.width, "offset", member + "[i]")])
        if kind == "string":
            if op == "pack":
                statement = "lyx2c_push_bits_to_buff(ptr_buff, offset, 8, (uint8_t)%s[i]);" % member
            else:
                statement = "%s[i] = (char)lyx2c_pop_bits_from_buff(ptr_buff, offset, 8);" % member
            lines = self.array_loop(layout, field, str(field.count), [statement])
            if op == "unpack":
                lines.append(IND + "%s[%d] = '\\0';" % (member, field.count))
            return lines
        if kind == "nested":
            return [IND + "%s_%s(&%s, ptr_buff + %d);" % (field.ref, op, member, field.offset)]
        if kind == "nested_array":
            return self.array_loop(layout, field, str(field.count), [
                "%s_%s(&%s[i], ptr_buff + offset / 8);" % (field.ref, op, member)])
        if kind == "dynamic":
            lines = [IND + "{", IND * 2 + "uint32_t count;"]
            lines += [IND + s for s in self.dynamic_count(field)]
            lines += [IND + s for s in self.array_loop(
                layout, field, "(int)count",
                [self.scalar_transfer(op, field.width, "offset", member + "[i]")],
                guard=member + " != NULL")]
            lines.append(IND + "}")
            return lines
        # select: the member that the selector's value chooses, or nothing
        union = self.db.layout(field.ref)
        refs = {m.name: m.ref for m in union.members}
        lines = [IND + "switch (ptr_struct->%s) {" % field.selector]
        for case in field.cases:
            lines.append(IND + "case %du:" % case.value)
            lines.append(IND * 2 + "%s_%s(&%s.%s, ptr_buff + %d);"
                         % (refs[case.member], op, member, case.member, field.offset))
            lines.append(IND * 2 + "break;")
        lines += [IND + "default:", IND * 2 + "break;", IND + "}"]
        return lines

    # print of one field

    def print_value_args(self, index, layout, field, member):
        field_index = field.index
        if field.width == 64:
            value = "(uint64_t)" + member
        else:
            value = "(unsigned)" + member
        if field.values:
            return "%s((uint32_t)%s), %s" % (self.value_name_function(index, field_index),
                                             member, value)
        return value

    def print_field(self, index, layout, field):
        kind = field.kind
        member = "ptr_struct->" + field.name
        indent = IND + "lyx2c_add_indentation(fd, indent_level);"
        if kind == "scalar":
            fmt = label(field.name) + value_format(field.width, bool(field.values)) + "\\n"
            return [indent, IND + 'fprintf(fd, "%s", %s);' % (
                fmt, self.print_value_args(index, layout, field, member))]
        if kind in ("array", "dynamic"):
            fmt = label(field.name + "_%03d") + value_format(field.width, bool(field.values)) + "\\n"
            statements = [indent.strip(), 'fprintf(fd, "%s", i, %s);' % (
                fmt, self.print_value_args(index, layout, field, member + "[i]"))]
            if kind == "array":
                return [IND + "for (i = 0; i < %d; ++i) {" % field.count] + \
                    [IND * 2 + s for s in statements] + [IND + "}"]
            lines = [IND + "{", IND * 2 + "uint32_t count;"]
            lines += [IND + s for s in self.dynamic_count(field)]
            lines.append(IND * 2 + "for (i = 0; %s != NULL && i < (int)count; ++i) {" % member)
            lines += [IND * 3 + s for s in statements]
            lines += [IND * 2 + "}", IND + "}"]
            return lines
        if kind == "string":
            # printed from column 1, at most the field's characters even when unterminated
            fmt = label(field.name) + '\\"%.*s\\"\\n'
            return [IND + 'fprintf(fd, "%s", %d, %s);' % (fmt, field.count, member)]
        if kind == "nested":
            return [indent, IND + "fputs(%s, fd);" % c_string(field.name + ":\n"),
                    IND + "%s_print(&%s, fd, indent_level + 1);" % (field.ref, member)]
        if kind == "nested_array":
            return [IND + "for (i = 0; i < %d; ++i) {" % field.count,
                    IND * 2 + "lyx2c_add_indentation(fd, indent_level);",
                    IND * 2 + 'fprintf(fd, "%s_%%03d:\\n", i);' % field.name,
                    IND * 2 + "%s_print(&%s[i], fd, indent_level + 1);" % (field.ref, member),
                    IND + "}"]
        union = self.db.layout(field.ref)
        refs = {m.name: m.ref for m in union.members}
        lines = [IND + "switch (ptr_struct->%s) {" % field.selector]
        for case in field.cases:
            lines += [IND + "case %du:" % case.value,
                      IND * 2 + "lyx2c_add_indentation(fd, indent_level);",
                      IND * 2 + "fputs(%s, fd);" % c_string(case.member + ":\n"),
                      IND * 2 + "%s_print(&%s.%s, fd, indent_level + 1);"
                      % (refs[case.member], member, case.member),
                      IND * 2 + "break;"]
        lines += [IND + "default:", IND * 2 + "break;", IND + "}"]
        return lines

    # ----- table for generic code

    def info_table(self):
        db = self.db
        out = []
        rows = []
        self.all_named_ranges()
        for index, layout in enumerate(db.layouts):
            name = layout.name
            out += [
                "static void info_pack_%d(const void *s, uint8_t *b)" % index,
                "{",
                IND + "%s_pack((const %s *)s, b);" % (name, name),
                "}",
                "static void info_unpack_%d(void *s, const uint8_t *b)" % index,
                "{",
                IND + "%s_unpack((%s *)s, b);" % (name, name),
                "}",
                "static void info_print_%d(const void *s, FILE *fd, int indent_level)" % index,
                "{",
                IND + "%s_print((const %s *)s, fd, indent_level);" % (name, name),
                "}",
                "static void info_dump_%d(const void *s, FILE *fd)" % index,
                "{",
                IND + "%s_dump((const %s *)s, fd);" % (name, name),
                "}",
            ]
            ranges, exact = self.named_ranges(layout)
            bits = "NULL"
            if ranges:
                bits = "info_bits_%d" % index
                out.append("static const lyx2c_bit_range %s[] = {" % bits)
                line = IND
                for start, length in ranges:
                    item = "{%d, %d}, " % (start, length)
                    if len(line) + len(item) > 96:
                        out.append(line.rstrip())
                        line = IND
                    line += item
                out.append(line.rstrip())
                out.append("};")
            attach = "NULL"
            storage = 0
            dynamic = [f for f in layout.fields if f.kind == "dynamic"] if not layout.is_union else []
            if dynamic:
                attach = "info_attach_%d" % index
                out.append("static void %s(void *s, void *storage)" % attach)
                out.append("{")
                out.append(IND + "unsigned char *next = (unsigned char *)storage;")
                for field in dynamic:
                    out.append(IND + "((%s *)s)->%s = (%s *)(void *)next;"
                               % (name, field.name, ctype(field.width)))
                    size = field.count_max * ctype_bytes(field.width)
                    out.append(IND + "next += %d;" % size)
                    storage += size
                out.append(IND + "(void)next;")
                out.append("}")
            out.append("")
            rows.append(IND + "{%s, %d, sizeof(%s), %s_size, info_pack_%d, info_unpack_%d, "
                        "info_print_%d, info_dump_%d, %s, %d, %d, %s, %d},"
                        % (c_string(name), layout.size, name, name, index, index, index, index,
                           bits, len(ranges), 1 if exact else 0, attach, storage))
        out.append("const lyx2c_layout_info lyx2c_%s_layouts[LYX2C_%s_LAYOUT_COUNT] = {"
                   % (db.name, db.name.upper()))
        out += rows
        out.append("};")
        return out


def emit_registry(databases):
    """Header and source of the list of every generated database."""
    header = "\n".join([
        "/* Every generated layout database. Do not edit. */",
        "#ifndef BRENMOOR_TOOLS_LAYOUTS_LAYOUT_REGISTRY_H",
        "#define BRENMOOR_TOOLS_LAYOUTS_LAYOUT_REGISTRY_H",
        "",
        '#include "tools_layouts/lyx_layout_info.h"',
        "",
        "#define LYX2C_LAYOUT_DATABASE_COUNT %d" % len(databases),
        "",
    ] + C_LINKAGE_BEGIN + [
        "extern const lyx2c_layout_database lyx2c_layout_databases[LYX2C_LAYOUT_DATABASE_COUNT];",
        "",
    ] + C_LINKAGE_END)
    source = ["/* Every generated layout database. Do not edit. */",
              '#include "tools_layouts/layout_registry.h"', ""]
    for name in databases:
        source.append('#include "tools_layouts/%s_layouts_info.h"' % name)
    source += ["", "const lyx2c_layout_database lyx2c_layout_databases[LYX2C_LAYOUT_DATABASE_COUNT] = {"]
    for name in databases:
        source.append(IND + "{%s, lyx2c_%s_layouts, LYX2C_%s_LAYOUT_COUNT},"
                      % (c_string(name), name, name.upper()))
    source += ["};", ""]
    return header, "\n".join(source)


def emit_c_sizes(databases):
    """A C source (compiled as C) that includes every database's headers and compares each
    structure's sizeof in C with the size that the C++-built layout table records:
    int lyx2c_compare_c_sizes(FILE *out, unsigned *compared) returns the number of layouts that
    differ and sets *compared to the number compared."""
    out = ["/* sizeof of every layout structure as C sees it. Generated. Do not edit. */",
           "#include <stdio.h>",
           "#include <string.h>",
           ""]
    for db in databases:
        out.append('#include "tools_layouts/%s_layouts_info.h"' % db.name)
    out += ["",
            "struct c_size {",
            IND + "const char *name;",
            IND + "size_t size;",
            "};",
            ""]
    for db in databases:
        out.append("static const struct c_size %s_c_sizes[] = {" % db.name)
        for layout in db.layouts:
            out.append(IND + "{%s, sizeof(%s)}," % (c_string(layout.name), layout.name))
        out += ["};", ""]
    out += [
        "static int compare(FILE *out, const lyx2c_layout_info *table, const struct c_size *sizes,",
        "                   unsigned count)",
        "{",
        IND + "int differ = 0;",
        IND + "unsigned i;",
        IND + "for (i = 0; i < count; i++) {",
        IND * 2 + "if (strcmp(table[i].name, sizes[i].name) != 0 || table[i].struct_size != sizes[i].size) {",
        IND * 3 + 'fprintf(out, "%s: C++ %zu bytes, C %s %zu bytes\\n", table[i].name, table[i].struct_size,',
        IND * 3 + "        sizes[i].name, sizes[i].size);",
        IND * 3 + "differ++;",
        IND * 2 + "}",
        IND + "}",
        IND + "return differ;",
        "}",
        "",
        "int lyx2c_compare_c_sizes(FILE *out, unsigned *compared)",
        "{",
        IND + "int differ = 0;",
        IND + "*compared = 0;",
    ]
    for db in databases:
        count = "LYX2C_%s_LAYOUT_COUNT" % db.name.upper()
        out.append(IND + "differ += compare(out, lyx2c_%s_layouts, %s_c_sizes, %s);"
                   % (db.name, db.name, count))
        out.append(IND + "*compared += %s;" % count)
    out += [IND + "return differ;", "}", ""]
    return "\n".join(out)
