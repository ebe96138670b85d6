"""Names that a description may not give: what C and C++ reserve, what the headers that
layout code meets define as object-like macros, and what the generator emits itself."""

import re

IDENT_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")

# Keywords and alternative tokens of C (up to C23, the C11 ones included) and of C++ (up
# to C++20).
KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires restrict
return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename typeof typeof_unqual union unsigned using
virtual void volatile wchar_t while xor xor_eq
_Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal32 _Decimal64 _Decimal128 _Generic
_Imaginary _Noreturn _Static_assert _Thread_local
""".split())

# Object-like macros of the compiler (GNU modes) and of the C headers that generated code
# and its users include together (stdio, stdint, stddef, stdlib, stdbool, errno, assert,
# limits, complex): a member of such a name would be replaced before the compiler saw it.
MACROS = frozenset("""
linux unix i386 EOF NULL BUFSIZ FILENAME_MAX FOPEN_MAX L_tmpnam TMP_MAX P_tmpdir SEEK_SET
SEEK_CUR SEEK_END stdin stdout stderr errno EXIT_SUCCESS EXIT_FAILURE RAND_MAX MB_CUR_MAX
CHAR_BIT CHAR_MIN CHAR_MAX SCHAR_MIN SCHAR_MAX UCHAR_MAX SHRT_MIN SHRT_MAX USHRT_MAX INT_MIN
INT_MAX UINT_MAX LONG_MIN LONG_MAX ULONG_MAX LLONG_MIN LLONG_MAX ULLONG_MAX MB_LEN_MAX
SIZE_MAX PTRDIFF_MIN PTRDIFF_MAX SIG_ATOMIC_MIN SIG_ATOMIC_MAX WCHAR_MIN WCHAR_MAX WINT_MIN
WINT_MAX INTPTR_MIN INTPTR_MAX UINTPTR_MAX INTMAX_MIN INTMAX_MAX UINTMAX_MAX
EDOM ERANGE EILSEQ EINVAL ENOMEM EIO EAGAIN ENOENT EPERM EACCES EBUSY EEXIST EFAULT EINTR
ENODEV ENOSPC ENOSYS ENOTSUP ETIMEDOUT
complex imaginary I noreturn __bool_true_false_are_defined
""".split())

# Fixed-width limits of stdint.h: INT8_MIN, UINT32_MAX, INT_LEAST16_MAX, UINT_FAST64_MAX, ...
STDINT_LIMIT_RE = re.compile(r"^U?INT(_LEAST|_FAST)?(8|16|32|64)_(MIN|MAX|WIDTH)$")

# The five operations of every layout.
OPERATIONS = ("pack", "unpack", "print", "size", "dump")


def name_problem(name):
    """Why a name cannot stand in generated code, or None."""
    if not IDENT_RE.match(name):
        return "is not a valid name"
    if name in KEYWORDS:
        return "is a reserved word"
    if name in MACROS or STDINT_LIMIT_RE.match(name):
        return "is a macro of the compiler or the C library"
    if name.startswith("__") or (name[0] == "_" and name[1:2].isupper()):
        return "is reserved to the implementation (a leading underscore and a capital, or two)"
    return None


def database_symbols(db_name):
    """Symbols a database emits beside its layouts' own (the layout table, the C size list)."""
    return {"lyx2c_%s_layouts" % db_name: "the layout table",
            "%s_c_sizes" % db_name: "the C size list"}


def layout_symbols(layout_name):
    """The operation functions of a layout."""
    return ["%s_%s" % (layout_name, op) for op in OPERATIONS]
