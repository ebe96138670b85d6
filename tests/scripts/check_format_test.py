#!/usr/bin/env python3
# The format check against a small tree of its own: every C and C++ extension is checked,
# any other name a compiler takes is refused, and every build folder (build/ at the top, or
# any folder holding a CMakeCache.txt) is left alone; a formatter that fails is no pass.
import os
import shutil
import subprocess
import sys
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


EXTENSIONS = ("c", "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "inc")


def run_check(root, first_on_path=None):
    # The check starts python3 by its name: the one that runs this test, not a version
    # manager's shim in front of it, which costs seconds at each start on a loaded machine.
    path = os.path.dirname(sys.executable) + os.pathsep + os.environ.get("PATH", "")
    if first_on_path:
        path = first_on_path + os.pathsep + path
    done = subprocess.run(["bash", CHECK, "--root", root], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PATH=path))
    return done.returncode, done.stdout + done.stderr


def make_tree():
    """A scratch copy of CLEAN with the tree's .clang-format; removed by the caller."""
    root = tempfile.mkdtemp(prefix="check_format_test.")
    shutil.copy(os.path.join(TOP, ".clang-format"), root)
    write_tree(root, CLEAN)
    return root


class CheckFormatTest(unittest.TestCase):
    def setUp(self):
        self.root = make_tree()
        self.addCleanup(shutil.rmtree, self.root)

    def test_build_folders_are_left_alone(self):
        status, output = run_check(self.root)
        self.assertEqual(status, 0, output)
        self.assertIn("all 9 files match .clang-format", output)

    def test_each_extension_is_checked(self):
        # One run over a file of each extension, all mis-formatted: each one is listed.
        paths = [f"src/a.{extension}" for extension in EXTENSIONS]
        write_tree(self.root, {path: MISFORMATTED for path in paths})
        status, output = run_check(self.root)
        self.assertEqual(status, 1, output)
        self.assertEqual(output.splitlines(),
                         ["check-format: 9 of 9 files differ from .clang-format:"] + [f"  {path}" for path in paths])

    def test_a_formatter_that_fails_is_no_pass(self):
        # Neither a configuration it cannot read nor a file it cannot read (a link to
        # nothing) passes as a tree without differences.
        cases = (
            (".clang-format", "BasedOnStyle: Nothing\n", "cannot read .clang-format"),
            ("src/gone.cpp", None, "failed (status 123) without naming a difference"),
        )
        for path, text, message in cases:
            with self.subTest(path):
                root = make_tree()
                self.addCleanup(shutil.rmtree, root)
                if text is None:
                    os.symlink("nowhere.cpp", os.path.join(root, path))
                else:
                    write_tree(root, {path: text})
                status, output = run_check(root)
                self.assertEqual(status, 2, output)
                self.assertIn(message, output)

    def test_a_listing_that_fails_is_no_pass(self):
        # A python3 that fails in place of the lister: status 2 and a line saying so, not
        # the lister's own status (1 would read as "files differ").
        stubs = os.path.join(self.root, "stubs")
        write_tree(stubs, {"python3": "#!/bin/sh\nexit 3\n"})
        os.chmod(os.path.join(stubs, "python3"), 0o755)
        status, output = run_check(self.root, first_on_path=stubs)
        self.assertEqual(status, 2, output)
        self.assertEqual(output.splitlines(), [f"check-format: cannot list the files of {self.root}"])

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
