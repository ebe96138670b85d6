"""Checks of a layout database before any code is emitted.

Every problem becomes one message naming the file, the line, the layout and the field:
names and kinds, widths, references and nested sizes, fields inside the image, overlaps,
database order, array placement by the runtime, union pack members per the database rule,
selectors and their cases, dynamic counts and value names.
"""

import os
import re

from lyx_model import Member
from lyx_addr import (array_start, element0_address, order_key,
                      runtime_places_elements)

IDENT_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")

KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires restrict
return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq _Bool _Complex _Imaginary
""".split())


class Checker:
    def __init__(self, db, path, require_root=True):
        self.db = db
        self.path = path
        self.require_root = require_root
        self.errors = []

    def error(self, line, layout, field, message):
        text = "%s:%d: " % (self.path, line)
        if layout is not None:
            text += "layout %s" % layout.name
            if field is not None:
                what = "member" if isinstance(field, Member) else "field"
                text += ", %s %s" % (what, field.name)
            text += ": "
        self.errors.append(text + message)

    def check_name(self, line, layout, field, name, what):
        if not IDENT_RE.match(name):
            self.error(line, layout, field, "%s '%s' is not a valid name" % (what, name))
            return False
        if name in KEYWORDS:
            self.error(line, layout, field, "%s '%s' is a reserved word" % (what, name))
            return False
        return True

    def run(self):
        db = self.db
        if not self.check_name(db.line, None, None, db.name, "database name"):
            return self.errors
        stem = os.path.basename(self.path).rsplit(".", 1)[0]
        if self.path.endswith(".lyd") and stem != db.name:
            self.error(db.line, None, None,
                       "database %s must be described in %s.lyd" % (db.name, db.name))
        seen = set()
        for layout in db.layouts:
            if layout.name in seen:
                self.error(layout.line, layout, None, "layout defined twice")
            seen.add(layout.name)
            self.check_layout(layout)
        self.check_cycles()
        if not self.errors:
            self.check_printed_pointers()
            if self.require_root:
                self.check_root()
        return self.errors

    # ----- the database as a whole

    def check_root(self):
        """The database has the root union <db>_<db> or <db>_<db>_Nodes (most databases put
        it last, the switch family does not), and every layout but <db>_uint64 is reached
        from it."""
        db = self.db
        if not db.layouts:
            return
        names = (db.name + "_" + db.name, db.name + "_" + db.name + "_Nodes")
        roots = [layout for layout in db.layouts if layout.name in names]
        if not roots:
            last = db.layouts[-1]
            self.error(last.line, last, None, "the database has no root union %s or %s" % names)
            return
        root = roots[0]
        if not root.is_union:
            self.error(root.line, root, None, "the database root must be a union")
            return
        reached = set()
        pending = [root]
        while pending:
            layout = pending.pop()
            if layout.name in reached:
                continue
            reached.add(layout.name)
            pending += [db.layout(ref) for ref in references(layout) if db.layout(ref) is not None]
        for layout in db.layouts:
            if layout.name not in reached and layout.name != db.name + "_uint64":
                self.error(layout.line, layout, None,
                           "not reached from the root union %s" % root.name)

    def check_printed_pointers(self):
        """A union of several members prints each over the same memory: a member that holds a
        pointer would follow bytes that another member put there."""
        for layout in self.db.layouts:
            if not layout.is_union or len(layout.members) < 2:
                continue
            for member in layout.members:
                target = self.db.layout(member.ref)
                if member.noprint or target is None:
                    continue
                where = pointer_path(self.db, target)
                if where is not None:
                    self.error(member.line, layout, member,
                               "holds a pointer (%s) that the other members overlay; a printed "
                               "member of a union must not, mark it noprint" % where)

    def check_layout(self, layout):
        db = self.db
        if self.check_name(layout.line, layout, None, layout.name, "layout name"):
            if not layout.name.startswith(db.name + "_"):
                self.error(layout.line, layout, None,
                           "name must begin with the database prefix %s_" % db.name)
        if layout.size <= 0:
            self.error(layout.line, layout, None, "size must be at least one byte")
            return
        if layout.is_union:
            self.check_union(layout)
        else:
            self.check_struct(layout)

    # ----- unions

    def check_union(self, layout):
        if not layout.members:
            self.error(layout.line, layout, None, "a union needs at least one member")
            return
        names = set()
        for member in layout.members:
            self.check_name(member.line, layout, member, member.name, "member name")
            if member.name in names:
                self.error(member.line, layout, member, "member listed twice")
            names.add(member.name)
            target = self.db.layout(member.ref)
            if target is None:
                self.error(member.line, layout, member, "layout %s is not described" % member.ref)
                continue
            if member.size != target.size:
                self.error(member.line, layout, member,
                           "size %d differs from %s's size %d" % (member.size, target.name,
                                                                target.size))
            if target.size > layout.size:
                self.error(member.line, layout, member,
                           "member of %d bytes does not fit the union's %d" % (target.size,
                                                                              layout.size))
        rule_member = union_rule_member(self.db, layout)
        if layout.pack_override is not None:
            if layout.pack_override not in names:
                self.error(layout.line, layout, None,
                           "pack_override names no member: %s" % layout.pack_override)
            if layout.pack is not None and layout.pack != layout.pack_override:
                self.error(layout.line, layout, None, "pack= and pack_override= disagree")
        elif layout.pack is not None:
            if layout.pack not in names:
                self.error(layout.line, layout, None, "pack names no member: %s" % layout.pack)
            elif rule_member is not None and layout.pack != rule_member.name:
                self.error(layout.line, layout, None,
                           "pack member %s breaks the database rule (%s), which gives %s; "
                           "use pack_override= to choose it"
                           % (layout.pack, self.db.union_pack, rule_member.name))

    # ----- structures

    def check_struct(self, layout):
        names = set()
        intervals = []
        previous = None
        for index, field in enumerate(layout.fields):
            if not self.check_name(field.line, layout, field, field.name, "field name"):
                continue
            if field.name in names:
                self.error(field.line, layout, field, "field listed twice")
            names.add(field.name)
            if not self.check_field_shape(layout, field):
                continue
            if not self.check_placement(layout, field, intervals):
                continue
            key = order_key(self.db, layout, field)
            if previous is not None and key < previous[0]:
                self.error(field.line, layout, field,
                           "out of database order: must stand before field %s"
                           % previous[1].name)
            previous = (key, field)
            if field.kind == "select":
                self.check_selector(layout, field, index)
            if field.kind == "dynamic":
                self.check_dynamic_count(layout, field, index)
        intervals.sort(key=lambda item: (item[0], item[1]))
        reported = set()
        reach = None  # (end, field) of the interval reaching furthest so far
        for start, end, field in intervals:
            if reach is not None and start < reach[0] and reach[1] is not field:
                # name the later row of the table, against the earlier one
                earlier, later = sorted((reach[1], field), key=layout.fields.index)
                if (earlier.name, later.name) not in reported:
                    reported.add((earlier.name, later.name))
                    self.error(later.line, layout, later,
                               "overlaps field %s (bit %d)" % (earlier.name, start))
            if reach is None or end > reach[0]:
                reach = (end, field)

    def check_field_shape(self, layout, field):
        kind = field.kind
        if kind in ("scalar", "array", "dynamic"):
            if field.msb < field.lsb:
                self.error(field.line, layout, field, "bits %d:%d run backwards"
                           % (field.msb, field.lsb))
                return False
            width = field.width
            if width == 64:
                if (field.msb, field.lsb) != (63, 0):
                    self.error(field.line, layout, field, "a 64-bit field is written 63:0")
                    return False
            elif width > 32:
                self.error(field.line, layout, field,
                           "width %d: fields are 1 to 32 or 64 bits" % width)
                return False
            elif layout.size < 4 and self.db.subword_bits == "layout":
                if field.msb >= 8 * layout.size:
                    self.error(field.line, layout, field, "bit %d lies outside the %d-byte layout"
                               % (field.msb, layout.size))
                    return False
            elif field.msb > 31:
                self.error(field.line, layout, field,
                           "bit %d: a field of up to 32 bits lies inside one word" % field.msb)
                return False
            if field.offset % 4:
                self.error(field.line, layout, field,
                           "offset 0x%x is not the offset of a 32-bit word" % field.offset)
                return False
            if field.values:
                seen = set()
                for value, name in field.values:
                    if value >= (1 << width):
                        self.error(field.line, layout, field, "value %d of \"%s\" does not fit %d bits"
                                   % (value, name, width))
                    if value in seen:
                        self.error(field.line, layout, field, "value %d named twice" % value)
                    seen.add(value)
                if width == 64:
                    self.error(field.line, layout, field, "64-bit fields have no value names")
            if kind == "array" and field.count < 1:
                self.error(field.line, layout, field, "an array needs at least one element")
                return False
            if kind == "dynamic" and field.count_max is None:
                self.error(field.line, layout, field, "count_by= needs max=")
                return False
            return True
        if kind == "string":
            if field.count < 1:
                self.error(field.line, layout, field, "a string needs at least one character")
                return False
            return True
        # nested, nested_array, select
        target = self.db.layout(field.ref)
        if target is None:
            self.error(field.line, layout, field, "layout %s is not described" % field.ref)
            return False
        if field.ref_size != target.size:
            self.error(field.line, layout, field, "size %d differs from %s's size %d"
                       % (field.ref_size, target.name, target.size))
            return False
        if kind == "select" and not target.is_union:
            self.error(field.line, layout, field, "a selected payload must be a union, %s is not"
                       % target.name)
            return False
        if kind == "nested_array":
            if field.count < 1:
                self.error(field.line, layout, field, "an array needs at least one element")
                return False
            if target.size > 4 and target.size % 4:
                self.error(field.line, layout, field,
                           "array elements of %d bytes: elements are up to 4 bytes or whole words"
                           % target.size)
                return False
        return True

    def check_placement(self, layout, field, intervals):
        """Every element inside the image, placed where the runtime will put it."""
        first = element0_address(self.db, layout, field)
        width = field.width
        count = field.elements
        parent_bits = 8 * layout.size
        end = first + width * count
        if field.kind == "dynamic" and count == 0:
            end = first
        if end > parent_bits:
            self.error(field.line, layout, field,
                       "reaches bit %d, past the end of the %d-byte image" % (end, layout.size))
            return False
        if field.kind in ("array", "string", "nested_array", "dynamic") and count > 0:
            start = array_start(first, width, parent_bits)
            if start is None or not runtime_places_elements(start, width, count, parent_bits, first):
                self.error(field.line, layout, field,
                           "the runtime cannot place %d elements of %d bits from bit %d"
                           % (count, width, first))
                return False
        if field.kind in ("array", "string", "dynamic"):
            for i in range(count):
                intervals.append((first + i * width, first + (i + 1) * width, field))
        else:
            intervals.append((first, end, field))
        return True

    def check_selector(self, layout, field, index):
        selector = None
        for other in layout.fields[:index]:
            if other.name == field.selector:
                selector = other
        if selector is None:
            self.error(field.line, layout, field,
                       "selector %s is no earlier field of the layout" % field.selector)
            return
        if selector.kind != "scalar":
            self.error(field.line, layout, field, "selector %s is not a scalar field"
                       % field.selector)
            return
        union = self.db.layout(field.ref)
        members = {member.name for member in union.members}
        values = set()
        if not field.cases:
            self.error(field.line, layout, field, "a selected payload needs case lines")
        for case in field.cases:
            if case.member not in members:
                self.error(case.line, layout, field, "case %d names no member of %s: %s"
                           % (case.value, union.name, case.member))
            if case.value in values:
                self.error(case.line, layout, field, "case %d listed twice" % case.value)
            values.add(case.value)
            if case.value >= (1 << selector.width):
                self.error(case.line, layout, field, "case %d does not fit selector %s"
                           % (case.value, selector.name))

    def check_dynamic_count(self, layout, field, index):
        source = None
        for other in layout.fields[:index]:
            if other.name == field.count_by:
                source = other
        if source is None or source.kind != "scalar":
            self.error(field.line, layout, field,
                       "count_by %s is no earlier scalar field of the layout" % field.count_by)
        if field.count_div < 1:
            self.error(field.line, layout, field, "count_by divisor must be at least 1")

    def check_cycles(self):
        state = {}

        def visit(layout, chain):
            if state.get(layout.name) == "done":
                return
            if state.get(layout.name) == "active":
                self.error(layout.line, layout, None,
                           "contains itself: " + " -> ".join(chain + [layout.name]))
                return
            state[layout.name] = "active"
            for ref in references(layout):
                target = self.db.layout(ref)
                if target is not None:
                    visit(target, chain + [layout.name])
            state[layout.name] = "done"

        for layout in self.db.layouts:
            visit(layout, [])


def pointer_path(db, layout, seen=None):
    """'layout.field' of a pointer member in the layout or in a layout inside it, or None."""
    seen = set() if seen is None else seen
    if layout.name in seen:
        return None
    seen.add(layout.name)
    if not layout.is_union:
        for field in layout.fields:
            if field.kind == "dynamic":
                return "%s.%s" % (layout.name, field.name)
    for ref in references(layout):
        target = db.layout(ref)
        found = pointer_path(db, target, seen) if target is not None else None
        if found is not None:
            return found
    return None


def references(layout):
    if layout.is_union:
        return [member.ref for member in layout.members]
    return [field.ref for field in layout.fields if field.ref is not None]


def union_rule_member(db, union):
    """The member that the database rule packs: the last one, or the largest (a tie going
    to the last)."""
    if not union.members:
        return None
    if db.union_pack == "last":
        return union.members[-1]
    best = None
    best_size = -1
    for member in union.members:
        target = db.layout(member.ref)
        size = target.size if target is not None else member.size
        if size >= best_size:
            best = member
            best_size = size
    return best


def union_pack_member(db, union):
    if union.pack_override is not None:
        for member in union.members:
            if member.name == union.pack_override:
                return member
    return union_rule_member(db, union)


def check_database(db, path, require_root=True):
    """Every problem of a description; require_root=False leaves out the database-wide root
    rule (for checks of single layouts)."""
    return Checker(db, path, require_root).run()
