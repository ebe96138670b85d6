"""In-memory model of a layout database description."""


class Database:
    def __init__(self, file_name):
        self.file_name = file_name
        self.path = file_name     # as given to the reader, for messages
        self.name = None
        self.line = 0
        # pack member of a union: "largest" (a tie goes to the last) or "last"
        self.union_pack = "largest"
        # bit numbering of layouts shorter than a word: "word" (bits 31:24 are byte 0)
        # or "layout" (bits counted in the layout's own bytes, bit 8*size-1 on top)
        self.subword_bits = "word"
        self.layouts = []
        self._index = {}
        self._indexed = 0  # layouts in _index so far

    def layout(self, name):
        """The first layout of that name, or None."""
        while self._indexed < len(self.layouts):
            layout = self.layouts[self._indexed]
            self._index.setdefault(layout.name, layout)
            self._indexed += 1
        return self._index.get(name)


class Layout:
    def __init__(self, name, kind, line):
        self.name = name
        self.kind = kind          # "struct" or "union"
        self.line = line
        self.size = 0
        self.fields = []          # struct
        self.members = []         # union
        self.pack = None          # union: pack member as the description states it
        self.pack_override = None # union: pack member chosen against the database rule

    @property
    def is_union(self):
        return self.kind == "union"


class Member:
    def __init__(self, name, ref, size, line):
        self.name = name
        self.ref = ref
        self.size = size
        self.line = line
        self.noprint = False


class Case:
    def __init__(self, value, member, line):
        self.value = value
        self.member = member
        self.line = line


class Field:
    """One row of a field table.

    kind: scalar, array, string, nested, nested_array, select (a selector-driven union
    payload) or dynamic (elements behind a pointer, counted by another field)."""

    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.index = 0            # row in the layout's table
        self.kind = None
        self.offset = 0
        self.msb = None
        self.lsb = None
        self.count = None
        self.ref = None
        self.ref_size = None
        self.selector = None
        self.cases = []
        self.values = []
        self.count_by = None
        self.count_div = 1
        self.count_max = None

    @property
    def width(self):
        """Bits of one element (scalar kinds), or of the nested image."""
        if self.kind in ("scalar", "array", "dynamic"):
            return self.msb - self.lsb + 1
        if self.kind == "string":
            return 8
        return 8 * (self.ref_size or 0)

    @property
    def elements(self):
        if self.kind in ("array", "string", "nested_array"):
            return self.count
        if self.kind == "dynamic":
            return self.count_max or 0
        return 1
