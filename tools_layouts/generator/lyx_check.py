"""Checks of a layout database before any code is emitted.

Every problem becomes one message naming the file, the line, the layout and the field:
names and kinds, widths, references and nested sizes, fields inside the image, overlaps,
database order, array placement by the runtime, union pack members per the database rule,
selectors and their cases, dynamic counts and value names.
"""

import os
import re

from lyx_model import Member
from lyx_names import database_symbols, layout_symbols, name_problem
from lyx_addr import (array_start, element0_address, order_key,
                      runtime_places_elements)

# The largest image a layout may have (the largest databases' roots are 1 MiB): bit
# addresses then stay far inside the runtime's unsigned 32-bit arithmetic.
MAX_LAYOUT_BYTES = 16 * 1024 * 1024

# Helpers the generator emits beside the operations (value names, the table's adapters).
HELPER_RE = re.compile(r"^(value_name_[0-9]+_[0-9]+|info_(pack|unpack|print|dump|bits|attach)_[0-9]+)$")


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
        problem = name_problem(name)
        if problem is not None:
            self.error(line, layout, field, "%s '%s' %s" % (what, name, problem))
            return False
        return True

    def check_symbol_clashes(self):
        """Every layout is a type and five functions (X, X_pack, ...); the database adds its
        table. No two of them may share a name, nor one of them a name that the runtime or
        the generator's own helpers use."""
        owners = dict((symbol, (self.db.line, None, what))
                      for symbol, what in database_symbols(self.db.name).items())
        for layout in self.db.layouts:
            if layout.name.startswith("lyx2c_") or HELPER_RE.match(layout.name):
                self.error(layout.line, layout, None,
                           "name '%s' is one the runtime or the generated code uses" % layout.name)
            symbols = [(layout.name, "the layout")]
            symbols += [(symbol, "the function " + symbol) for symbol in layout_symbols(layout.name)]
            for symbol, what in symbols:
                owner = owners.get(symbol)
                if owner is None:
                    owners[symbol] = (layout.line, layout, what)
                elif owner[1] is not None and owner[1].name == layout.name:
                    break  # a layout defined twice, reported as such
                elif owner[1] is not layout:
                    other = ("layout %s" % owner[1].name) if owner[1] is not None else "the database"
                    self.error(layout.line, layout, None,
                               "%s clashes with %s of %s (line %d)"
                               % (symbol, owner[2], other, owner[0]))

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
                continue
            seen.add(layout.name)
            self.check_layout(layout)
        self.check_symbol_clashes()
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
        paths = pointer_paths(self.db)
        for layout in self.db.layouts:
            if not layout.is_union or len(layout.members) < 2:
                continue
            for member in layout.members:
                target = self.db.layout(member.ref)
                if member.noprint or target is None:
                    continue
                where = paths.get(target.name)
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
        if layout.size > MAX_LAYOUT_BYTES:
            self.error(layout.line, layout, None, "size %d is above the limit of %d bytes (16 MiB)"
                       % (layout.size, MAX_LAYOUT_BYTES))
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
        earlier = {}  # name -> the last field of that name so far
        intervals = []
        previous = None
        for field in layout.fields:
            if not self.check_name(field.line, layout, field, field.name, "field name"):
                continue
            if field.name in earlier:
                self.error(field.line, layout, field, "field listed twice")
            # the selector or count source among the rows above this one
            source = earlier.get(field.selector if field.kind == "select" else field.count_by)
            earlier[field.name] = field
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
                self.check_selector(layout, field, source)
            if field.kind == "dynamic":
                self.check_dynamic_count(layout, field, source)
        intervals.sort(key=lambda item: (item[0], item[1]))
        reported = set()
        reach = None  # (end, field) of the interval reaching furthest so far
        for start, end, field in intervals:
            if reach is not None and start < reach[0] and reach[1] is not field:
                # name the later row of the table, against the earlier one
                first, later = sorted((reach[1], field), key=lambda f: f.index)
                if (first.name, later.name) not in reported:
                    reported.add((first.name, later.name))
                    self.error(later.line, layout, later,
                               "overlaps field %s (bit %d)" % (first.name, start))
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
        if count > 8 * MAX_LAYOUT_BYTES:
            self.error(field.line, layout, field, "count %d overflows: no image holds more than "
                       "%d elements" % (count, 8 * MAX_LAYOUT_BYTES))
            return False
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
        # the elements follow each other without a gap, so the field is one run of bits
        intervals.append((first, end, field))
        return True

    def check_selector(self, layout, field, selector):
        if selector is None:
            self.error(field.line, layout, field,
                       "selector %s is no earlier field of the layout" % field.selector)
            return
        if selector.kind != "scalar" or selector.width > 64:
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

    def check_dynamic_count(self, layout, field, source):
        if source is None or source.kind != "scalar":
            self.error(field.line, layout, field,
                       "count_by %s is no earlier scalar field of the layout" % field.count_by)
        if field.count_div < 1:
            self.error(field.line, layout, field, "count_by divisor must be at least 1")

    def check_cycles(self):
        """No layout contains itself, through any chain of nested layouts and members (walked
        without recursion, so that deep chains are no problem)."""
        state = {}
        for top in self.db.layouts:
            if top.name in state:
                continue
            state[top.name] = "active"
            chain = [top]
            pending = [iter(references(top))]
            while pending:
                ref = next(pending[-1], None)
                if ref is None:
                    state[chain.pop().name] = "done"
                    pending.pop()
                    continue
                target = self.db.layout(ref)
                if target is None or state.get(target.name) == "done":
                    continue
                if state.get(target.name) == "active":
                    names = [layout.name for layout in chain]
                    loop = names[names.index(target.name):] + [target.name]
                    self.error(target.line, target, None, "contains itself: " + " -> ".join(loop))
                    continue
                state[target.name] = "active"
                chain.append(target)
                pending.append(iter(references(target)))


def pointer_paths(db):
    """For every layout, 'layout.field' of a pointer member in it or in a layout inside it,
    or None; children before parents, without recursion. The database has no loop."""
    result = {}
    for top in db.layouts:
        stack = [(top, False)]
        while stack:
            layout, expanded = stack.pop()
            if layout.name in result:
                continue
            children = [db.layout(ref) for ref in references(layout)]
            children = [child for child in children if child is not None]
            if not expanded:
                stack.append((layout, True))
                stack += [(child, False) for child in children if child.name not in result]
                continue
            path = None
            if not layout.is_union:
                for field in layout.fields:
                    if field.kind == "dynamic":
                        path = "%s.%s" % (layout.name, field.name)
                        break
            for child in children:
                if path is None:
                    path = result.get(child.name)
            result[layout.name] = path
    return result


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
