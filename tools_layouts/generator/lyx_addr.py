"""Image addressing: where every element of a field lies and which arguments the runtime's
array-address function needs to find it there."""

MASK32 = 0xFFFFFFFF


def calc_array_field_address(start, elem_bits, index, parent_bits, big_endian=1):
    """The runtime's lyx2c_calc_array_field_address, in the same unsigned 32-bit steps."""
    start &= MASK32
    idx = index & MASK32
    if elem_bits > 32:
        return (start + elem_bits * idx) & MASK32
    if big_endian:
        offs = (start - elem_bits * idx) & MASK32
        delta = ((start >> 5) - (offs >> 5)) & 0x3FFFFFFF
        if delta:
            offs = (offs + 64 * delta) & MASK32
    else:
        offs = (start + elem_bits * idx) & MASK32
    parent = min(parent_bits, 32)
    return ((offs & ~31 & MASK32) + parent - elem_bits - (offs & 31)) & MASK32


def element0_address(db, layout, field):
    """Bit address (MSB-first) of the first bit of element 0 of a field."""
    if field.kind in ("scalar", "array", "dynamic"):
        if field.msb > 31:
            return 8 * field.offset  # a 64-bit field, 63:0 from the word at Offset
        if layout.size < 4 and db.subword_bits == "layout":
            return 8 * field.offset + 8 * layout.size - 1 - field.msb
        return 8 * field.offset + 31 - field.msb
    return 8 * field.offset


def array_start(first_address, elem_bits, parent_bits):
    """The start argument that makes the runtime put element 0 at first_address, or None
    when no start can (element 0 would have to stand below the parent's first word)."""
    if elem_bits > 32:
        return first_address
    parent = min(parent_bits, 32)
    word = first_address // 32 if parent == 32 else 0
    position = parent - elem_bits - (first_address - 32 * word)
    if position < 0 or position > 31:
        return None
    return 32 * word + position


# Elements at either end of an array that are checked one by one.
CHECKED_ELEMENTS = 4096


def runtime_places_elements(start, elem_bits, count, parent_bits, first_address):
    """True when the runtime's formula puts element i at first_address + i * elem_bits.

    Within an image of a bounded size the formula is linear in the index (its unsigned
    wrap-around cancels out), so long arrays are checked at both ends only: that keeps the
    check quick on any count."""
    if count <= 2 * CHECKED_ELEMENTS:
        indexes = range(count)
    else:
        indexes = list(range(CHECKED_ELEMENTS)) + list(range(count - CHECKED_ELEMENTS, count))
    for i in indexes:
        if calc_array_field_address(start, elem_bits, i, parent_bits) != first_address + i * elem_bits:
            return False
    return True


def order_key(db, layout, field):
    """(word, least significant bit) of a field's element 0: the database order."""
    a0 = element0_address(db, layout, field)
    if field.kind in ("scalar", "array", "dynamic"):
        return (a0 // 32, field.lsb)
    width = min(field.width, 32) if field.width else 32
    return (a0 // 32, 32 - (a0 % 32) - width)
