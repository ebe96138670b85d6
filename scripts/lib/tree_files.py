# The files of a tree that the checks read: every file outside build folders, and the C and
# C++ files among them by their names. Run as a program, it lists them (NUL-separated) or
# says the names for scripts/check-format.
import os
import sys

# A folder that holds a CMake cache is a build folder, wherever it lies.
BUILD_MARK = "CMakeCache.txt"
# The names the checks read C and C++ files by: sources, then headers and included pieces.
SOURCE_EXTENSIONS = (".c", ".cc", ".cpp", ".cxx")
HEADER_EXTENSIONS = (".h", ".hh", ".hpp", ".hxx", ".inc")
C_AND_CPP_EXTENSIONS = SOURCE_EXTENSIONS + HEADER_EXTENSIONS
# The other names g++ or clang++ compile a file by as C or C++ (case counts: ".C" is C++).
# The checks refuse such a file rather than leave it unread.
REFUSED_EXTENSIONS = (".C", ".CC", ".CPP", ".CXX", ".c++", ".C++", ".cp", ".cppm", ".H", ".HPP", ".hp", ".h++",
                      ".tcc", ".i", ".ii")
NAMES = ", ".join(C_AND_CPP_EXTENSIONS[:-1]) + " or " + C_AND_CPP_EXTENSIONS[-1]
REFUSAL = f"C or C++ file by a name the checks do not read: name it {NAMES}"


def extension(path):
    return os.path.splitext(path)[1]


def is_c_or_cpp(path):
    return extension(path) in C_AND_CPP_EXTENSIONS


def is_source(path):
    return extension(path) in SOURCE_EXTENSIONS


def is_header(path):
    return extension(path) in HEADER_EXTENSIONS


def is_refused(path):
    return extension(path) in REFUSED_EXTENSIONS


def tree_files(root):
    """The path from root of every file outside build folders (build/ and .git/ at the top,
    and any folder that holds a CMake cache), sorted folder by folder."""
    found = []
    for directory, subfolders, names in os.walk(root):
        here = os.path.relpath(directory, root)
        if BUILD_MARK in names:
            subfolders[:] = []
            continue
        if here == ".":
            subfolders[:] = [s for s in subfolders if s not in ("build", ".git")]
        subfolders.sort()
        found += [os.path.normpath(os.path.join(here, name)) for name in sorted(names)]
    return found


def main(arguments):
    if arguments == ["--names"]:
        print(NAMES)
        return 0
    if len(arguments) != 2 or arguments[0] != "--checked-and-refused":
        sys.stderr.write("usage: tree_files.py --names | --checked-and-refused ROOT\n")
        return 2
    # Both lists from one walk: the checked files, an empty name, then the refused files.
    files = tree_files(arguments[1])
    for path in [p for p in files if is_c_or_cpp(p)] + [""] + [p for p in files if is_refused(p)]:
        sys.stdout.write(path + "\0")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
