#!/usr/bin/env python3
# The format check against a small tree of its own: every C and C++ extension is checked,
# any other name a compiler takes is refused, and every build folder (build/ at the top, or
# any folder holding a CMakeCache.txt) is left alone.
import os
import shutil
import subprocess
import tempfile
import unittest

from scratch_tree import write_tree

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(TOP, "scripts", "check-format")

FORMATTED = "int twice(int a) { return 2 * a; }\n"
MISFORMATTED = "int  twice( int a ) {return 2*a;}\n"

# A tree that passes: formatted sources of each extension, and mis-formatted ones only in
# build folders.
CLEAN = {
    "src/a.c": FORMATTED,
    "src/a.cc": FORMATTED,
    "src/a.cpp": FORMATTED,
    "src/a.cxx": FORMATTED,
    "src/a.h": FORMATTED,
    "src/a.hh": FORMATTED,
    "src/a.hpp": FORMATTED,
    "src/a.hxx": FORMATTED,
    "src/a.inc": FORMATTED,
    "src/notes.txt": MISFORMATTED,
    "build/normal/CMakeCache.txt": "",
    "build/normal/generated.cpp": MISFORMATTED,
    "build/plain.hpp": MISFORMATTED,
    "build/plain.c++": FORMATTED,
    # A second build folder at the top and one deep in the tree, with what a configure
    # leaves there.
    "build-asan/CMakeCache.txt": "",
    "build-asan/CMakeFiles/CompilerIdC/CMakeCCompilerId.c": MISFORMATTED,
    "build-asan/layouts/generated.hpp": MISFORMATTED,
    "src/out [x] (y)/CMakeCache.txt": "",
    "src/out [x] (y)/stray.h": MISFORMATTED,
}


def run_check(root):
    done = subprocess.run(["bash", CHECK, "--root", root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout + done.stderr


class CheckFormatTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_format_test.")
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy(os.path.join(TOP, ".clang-format"), self.root)
        write_tree(self.root, CLEAN)

    def test_build_folders_are_left_alone(self):
        status, output = run_check(self.root)
        self.assertEqual(status, 0, output)
        self.assertIn("all 9 files match .clang-format", output)

    def test_each_extension_is_checked(self):
        for extension in ("c", "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "inc"):
            with self.subTest(extension):
                path = f"src/a.{extension}"
                write_tree(self.root, {path: MISFORMATTED})
                status, output = run_check(self.root)
                write_tree(self.root, {path: FORMATTED})
                self.assertEqual(status, 1, output)
                self.assertEqual(output.splitlines(),
                                 ["check-format: 1 of 9 files differ from .clang-format:", f"  {path}"])

    def test_other_names_a_compiler_takes_are_refused(self):
        # Case counts: .H is a C++ header to the compiler, .h is read.
        write_tree(self.root, {"src/b.c++": FORMATTED, "src/B.H": FORMATTED})
        status, output = run_check(self.root)
        self.assertEqual(status, 1, output)
        self.assertEqual(output.splitlines(), [
            "check-format: 2 C or C++ files by a name it does not read "
            "(name each .c, .cc, .cpp, .cxx, .h, .hh, .hpp, .hxx or .inc):", "  src/B.H", "  src/b.c++"])

    def test_a_folder_is_a_build_folder_only_with_its_cache(self):
        os.remove(os.path.join(self.root, "build-asan", "CMakeCache.txt"))
        status, output = run_check(self.root)
        self.assertEqual(status, 1, output)
        self.assertEqual(output.splitlines()[1:], ["  build-asan/CMakeFiles/CompilerIdC/CMakeCCompilerId.c",
                                                   "  build-asan/layouts/generated.hpp"])


if __name__ == "__main__":
    unittest.main()
