"""Reader of layout description files (.lyd).

A description holds one layout database: a few directives, then layouts and unions, each
followed by its field or member lines. The reader only builds the model and reports
syntax errors; lyx_check.py checks the meaning.
"""

import os
import re

from lyx_model import Case, Database, Field, Layout, Member


class DescriptionError(Exception):
    """A description that cannot be used; the text names the file, line, layout and field."""

    def __init__(self, messages):
        super().__init__("\n".join(messages))
        self.messages = list(messages)


NUMBER_RE = re.compile(r"^(0[xX][0-9a-fA-F]+|[0-9]+)$")
BITS_RE = re.compile(r"^([0-9]+)(?::([0-9]+))?$")
NESTED_MARKS = ("-", "\u2014", "\u2013")


# The most digits a number may have (2^64 has 20 decimal and 16 hex digits); longer ones
# are refused before Python turns them into an integer.
MAX_DIGITS = 20
# Bits of a word or of a 64-bit field are numbered 0 to 63.
MAX_BIT = 63


class OutOfRange(ValueError):
    """A number beyond what any description needs; the text is the whole message."""


def parse_number(text):
    if not NUMBER_RE.match(text):
        raise ValueError(text)
    digits = text[2:] if text[:2].lower() == "0x" else text
    if len(digits.lstrip("0")) > MAX_DIGITS:
        raise OutOfRange("number %s... is too large" % text[:24])
    value = int(text, 16) if text[:2].lower() == "0x" else int(text, 10)
    if value >= 1 << 64:
        raise OutOfRange("number %s is too large" % text)
    return value


def strip_comment(line):
    """Drops a comment ('#' at the start of a word, outside double quotes)."""
    in_quote = False
    for i, ch in enumerate(line):
        if ch == '"':
            in_quote = not in_quote
        elif ch == "#" and not in_quote and (i == 0 or line[i - 1].isspace()):
            return line[:i]
    return line


def logical_lines(text):
    """Yields (line number, text) with comments removed; a line ending in ',' or '\\'
    continues on the next one (long value lists)."""
    pending = None  # the pieces of a continued line so far
    start = 0
    for number, raw in enumerate(text.splitlines(), 1):
        line = strip_comment(raw).rstrip()
        if pending is None:
            start = number
            pending = []
        else:
            line = line.strip()
        if line.endswith("\\"):
            pending.append(line[:-1].rstrip())
            continue
        pending.append(line)
        if line.endswith(","):
            continue
        whole = " ".join(pending)
        pending = None
        if whole.strip():
            yield start, whole
    if pending is not None:
        whole = " ".join(pending)
        if whole.strip():
            yield start, whole


VALUE_RE = re.compile(r'(0[xX][0-9a-fA-F]+|[0-9]+)\s+"([^"]*)"\s*(,\s*)?')


def split_values(text):
    """Parses 'N "name", N "name", ...' into [(value, name)]."""
    pairs = []
    rest = text.strip()
    at = 0
    while at < len(rest):
        m = VALUE_RE.match(rest, at)
        if not m:
            raise ValueError(rest[at:at + 40])
        pairs.append((parse_number(m.group(1)), m.group(2)))
        at = m.end()
        if m.group(3) is None and at < len(rest):
            raise ValueError(rest[at:at + 40])
    return pairs


class Parser:
    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.errors = []
        self.db = Database(os.path.basename(path))
        self.db.path = path
        self.current = None
        self.last_field = None

    def error(self, line, message):
        where = "%s:%d: " % (self.path, line)
        if self.current is not None:
            where += "layout %s: " % self.current.name
        self.errors.append(where + message)

    def parse(self):
        for line_no, line in logical_lines(self.text):
            tokens = line.split()
            indented = line[:1].isspace()
            try:
                self.parse_line(line_no, line, tokens, indented)
            except OutOfRange as exc:
                self.error(line_no, str(exc))
            except ValueError as exc:
                self.error(line_no, "cannot read '%s'" % exc)
        if self.db.name is None:
            self.errors.append("%s: no 'database' line" % self.path)
        if self.errors:
            raise DescriptionError(self.errors)
        return self.db

    def parse_line(self, line_no, line, tokens, indented):
        keyword = tokens[0]
        if not indented:
            self.current = None
            self.last_field = None
            if keyword == "database" and len(tokens) == 2:
                self.db.name = tokens[1]
                self.db.line = line_no
            elif keyword == "union_pack" and len(tokens) == 2 and tokens[1] in ("largest", "last"):
                self.db.union_pack = tokens[1]
            elif keyword == "subword_bits" and len(tokens) == 2 and tokens[1] in ("word", "layout"):
                self.db.subword_bits = tokens[1]
            elif keyword in ("layout", "union") and len(tokens) >= 3:
                self.start_layout(line_no, keyword, tokens)
            else:
                self.error(line_no, "unknown directive '%s'" % line.strip())
            return
        if self.current is None:
            self.error(line_no, "field line outside a layout: '%s'" % line.strip())
            return
        if keyword == "case":
            self.parse_case(line_no, tokens)
        elif self.current.kind == "union":
            self.parse_member(line_no, tokens)
        else:
            self.parse_field(line_no, line, tokens)

    def start_layout(self, line_no, keyword, tokens):
        layout = Layout(tokens[1], "struct" if keyword == "layout" else "union", line_no)
        layout.size = parse_number(tokens[2])
        for option in tokens[3:]:
            key, _, value = option.partition("=")
            if keyword == "union" and key in ("pack", "pack_override") and value:
                setattr(layout, key, value)
            else:
                self.error(line_no, "unknown option '%s' of %s %s" % (option, keyword, tokens[1]))
        self.db.layouts.append(layout)
        self.current = layout

    def parse_member(self, line_no, tokens):
        if len(tokens) < 3:
            self.error(line_no, "member line needs: name layout size")
            return
        member = Member(tokens[0], tokens[1], parse_number(tokens[2]), line_no)
        for option in tokens[3:]:
            if option == "noprint":
                member.noprint = True
            else:
                self.error(line_no, "member %s: unknown option '%s'" % (member.name, option))
        self.current.members.append(member)

    def parse_case(self, line_no, tokens):
        field = self.last_field
        if field is None or field.selector is None:
            self.error(line_no, "'case' line without a preceding field with select=")
            return
        if len(tokens) != 3:
            self.error(line_no, "field %s: case line needs: case value member" % field.name)
            return
        field.cases.append(Case(parse_number(tokens[1]), tokens[2], line_no))

    def parse_field(self, line_no, line, tokens):
        head, sep, values_text = line.partition("values:")
        tokens = head.split()
        if len(tokens) < 3:
            self.error(line_no, "field line needs: name offset bits")
            return
        field = Field(tokens[0], line_no)
        field.offset = parse_number(tokens[1])
        bits = tokens[2]
        rest = tokens[3:]
        if bits in NESTED_MARKS:
            if not rest:
                self.error(line_no, "field %s: '-' needs 'string N' or a layout and its size"
                           % field.name)
                return
            if rest[0] == "string":
                if len(rest) < 2:
                    self.error(line_no, "field %s: 'string' needs a length" % field.name)
                    return
                field.kind = "string"
                field.count = parse_number(rest[1])
                rest = rest[2:]
            else:
                if len(rest) < 2:
                    self.error(line_no, "field %s: nested layout needs its size" % field.name)
                    return
                field.kind = "nested"
                field.ref = rest[0]
                field.ref_size = parse_number(rest[1])
                rest = rest[2:]
        else:
            m = BITS_RE.match(bits)
            if not m:
                raise ValueError(bits)
            field.kind = "scalar"
            numbers = [m.group(1)] + ([m.group(2)] if m.group(2) is not None else [])
            if any(len(n.lstrip("0")) > 2 or int(n) > MAX_BIT for n in numbers):
                raise OutOfRange("field %s: bits %s: bits are numbered 0 to %d"
                                 % (field.name, bits[:24], MAX_BIT))
            field.msb = int(m.group(1))
            field.lsb = int(m.group(2)) if m.group(2) is not None else field.msb
        count_given = False
        for option in rest:
            key, _, value = option.partition("=")
            if key == "count" and value:
                field.count = parse_number(value)
                count_given = True
            elif key == "select" and value and field.kind == "nested":
                field.selector = value
            elif key == "count_by" and value and field.kind == "scalar":
                by, _, div = value.partition("/")
                field.count_by = by
                field.count_div = parse_number(div) if div else 1
            elif key == "max" and value:
                field.count_max = parse_number(value)
            else:
                self.error(line_no, "field %s: unknown option '%s'" % (field.name, option))
        if sep:
            if field.kind != "scalar":
                self.error(line_no, "field %s: only scalar fields have value names" % field.name)
            else:
                field.values = split_values(values_text)
        # Options that the field's kind would otherwise drop without a word.
        if field.kind == "string" and count_given:
            self.error(line_no, "field %s: a string takes its length after 'string', not count="
                       % field.name)
        if field.selector is not None and count_given:
            self.error(line_no, "field %s: a selected payload is one union; select= and count= "
                       "exclude each other" % field.name)
        if field.count_max is not None and field.count_by is None:
            self.error(line_no, "field %s: max= belongs to count_by=" % field.name)
        if field.kind == "scalar" and field.count is not None:
            field.kind = "array"
        elif field.kind == "nested" and field.count is not None:
            field.kind = "nested_array"
        if field.kind == "nested" and field.selector is not None:
            field.kind = "select"
        if field.count_by is not None:
            if field.count is not None:
                self.error(line_no, "field %s: count= and count_by= exclude each other"
                           % field.name)
            field.kind = "dynamic"
        field.index = len(self.current.fields)
        self.current.fields.append(field)
        self.last_field = field


def decode(path, data):
    """The text of a description's bytes; bytes that are not UTF-8 are refused with the
    line and column of the first of them."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as exc:
        line = data.count(b"\n", 0, exc.start) + 1
        column = exc.start - (data.rfind(b"\n", 0, exc.start) + 1) + 1
        raise DescriptionError(["%s:%d: the description is not UTF-8 text (byte 0x%02x at "
                                "column %d)" % (path, line, data[exc.start], column)])


def parse_description(path, text=None):
    if text is None:
        with open(path, "rb") as handle:
            text = decode(path, handle.read())
    return Parser(path, text).parse()
