#!/usr/bin/env python3
# The layer check against a small tree of its own: the clean tree passes, and each kind of
# offence planted alone in a fresh copy is reported with its own message and status 1.
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from scratch_tree import write_tree

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(TOP, "scripts", "check-layers")

HACKING = """\
# A tree

## The layers, bottom up

| layer | folder | what lives there |
|---|---|---|
| 1 | `platform/` | the seam |
| 2 | `tools_layouts/` | the layout runtime |
| 3 | `kiv_core/` | object families |
| 4 | `wyrcr/` | the access library |
| 5 | `tool/` | the command |
| beside | `sim/` | the simulator |
| beside | `tests/` | the tests |
"""

GUARDED = '#ifndef BRENMOOR_INSIDE_{0}\n#error "internal"\n#endif\n'

# Every name other than the read ones that g++ or clang++ compiles as C or C++ (case counts).
OTHER_COMPILED_NAMES = (".C", ".CC", ".CPP", ".CXX", ".c++", ".C++", ".cp", ".cppm", ".H", ".HPP", ".hp", ".h++",
                        ".tcc", ".i", ".ii")
REFUSAL = "C or C++ file by a name the checks do not read: name it .c, .cc, .cpp, .cxx, .h, .hh, .hpp, .hxx or .inc"

# The top folder's file: a variable seen by every folder below, and the folders it enters.
ENTERED = ("platform", "tools_layouts", "kiv_core", "wyrcr", "tool", "sim")


def top_lists(before=None, text=""):
    """The top CMakeLists.txt with `text` before the add_subdirectory() of folder `before`,
    or after them all."""
    entering = [f"add_subdirectory({folder})\n" for folder in ENTERED]
    at = ENTERED.index(before) if before else len(ENTERED)
    return "set(SEAM_LIBS brenmoor_platform)\n" + "".join(entering[:at]) + text + "".join(entering[at:])


KIV_CORE_LISTS = (
    "brenmoor_library(brenmoor_kiv_a a DEPS ${SEAM_LIBS} ${CMAKE_DL_LIBS})\n"
    "brenmoor_library(brenmoor_kiv_b b DEPS brenmoor_kiv_a)\n"
    "brenmoor_library(brenmoor_kiv_c c)\n"
    "brenmoor_library(brenmoor_kiv_d d)\n"
    "set(family_libs brenmoor_kiv_a)  # a note: brenmoor_tool\n"
    'list(APPEND family_libs "brenmoor_kiv_c;brenmoor_layouts")\n'
    "target_link_libraries(brenmoor_kiv_d\n"
    "  PUBLIC ${family_libs} dl pthread ${CMAKE_DL_LIBS}\n"
    "  PRIVATE PkgConfig::JSONCPP GTest::gtest $<$<CONFIG:Debug>:m>\n"
    "  INTERFACE $<LINK_ONLY:brenmoor_platform>)\n")

CLEAN = {
    "HACKING.md": HACKING,
    "CMakeLists.txt": top_lists(),
    "platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "platform/seam.h": "int seam(void);\n",
    "platform/seam.cpp": '#include "platform/seam.h"\n',
    # The runtime is a target of its own, not a brenmoor_library.
    # A folder's link reaches only the targets created after it in its file; a property
    # that links nothing may name its target through anything.
    "tools_layouts/CMakeLists.txt": "add_library(brenmoor_layouts STATIC lyx_to_c_utils.c)\n"
                                    "link_libraries(brenmoor_kiv_a)\n"
                                    "set_target_properties(${layout_target} PROPERTIES SUFFIX .so)\n",
    "tools_layouts/lyx_to_c_utils.c": '#include "platform/seam.h"\n',
    # Every name the checks read C and C++ files by.
    "platform/seam.hh": '#include "platform/seam.h"\n',
    "platform/seam.hxx": '#include "platform/seam.h"\n',
    "platform/seam.inc": '#include "platform/seam.h"\n',
    # Links that are no offence: keywords, system libraries, imported targets, generator
    # expressions, and libraries of the same or a lower layer named through variables.
    "kiv_core/CMakeLists.txt": KIV_CORE_LISTS,
    "kiv_core/a/A.h": "struct A {};\n",
    "kiv_core/a/A.cpp": '#include "kiv_core/a/A.h"\n',
    "kiv_core/b/B.cpp": '#include "kiv_core/a/A.h"\n',
    "kiv_core/c/C.h": "struct C {};\n",
    "kiv_core/c/C.cpp": '#include "kiv_core/c/C.h"\n',
    # Linked by target_link_libraries alone.
    "kiv_core/d/D.cpp": '#include "kiv_core/c/C.h"\n',
    "wyrcr/CMakeLists.txt":
        "brenmoor_library(brenmoor_wyrcr ${CMAKE_CURRENT_SOURCE_DIR} DEPS brenmoor_platform brenmoor_layouts)\n",
    "wyrcr/wyrcr.h": "int access(void);\n",
    "wyrcr/handle/handle_internal.h": GUARDED.format("WYRCR") + "int inner(void);\n",
    "wyrcr/handle/handle.cpp": '#include "wyrcr/handle/handle_internal.h"\n#include "platform/seam.h"\n',
    "tool/CMakeLists.txt":
        'brenmoor_library(brenmoor_tool ${CMAKE_CURRENT_SOURCE_DIR} DEPS brenmoor_wyrcr EXCLUDE "/main\\\\.cpp$")\n'
        "add_executable(brenmoor main.cpp)\n",
    "tool/main.cpp": '#include "wyrcr/wyrcr.h"\n',
    "tool/command.cpp": '#include "wyrcr/wyrcr.h"\n',
    "sim/CMakeLists.txt": "brenmoor_library(brenmoor_sim ${CMAKE_CURRENT_SOURCE_DIR} DEPS brenmoor_tool)\n",
    "sim/device.h": '#include "wyrcr/handle/handle_internal.h"\n',
    "tests/any_test.cpp": '#include "sim/device.h"\n#include "wyrcr/handle/handle_internal.h"\n',
    # A build folder, wherever it lies, is not part of the tree.
    "build-asan/CMakeCache.txt": "",
    "build-asan/generated/layouts.cpp": '#include "tool/anything.h"\n',
    "wyrcr/build-x/CMakeCache.txt": "",
    "wyrcr/build-x/stray.cpp": '#include "tool/anything.h"\n',
}

# Each offence: the files it writes over the clean tree and the message it must give.
OFFENCES = {
    "upward include": (
        {"wyrcr/wyrcr.h": '#include "tool/command.h"\n', "tool/command.h": ""},
        'wyrcr/wyrcr.h:1: #include "tool/command.h": wyrcr/ (layer 4) includes a header of the higher tool/ (layer 5)'),
    "upward include in a .hpp file": (
        {"wyrcr/extra.hpp": '\n#include "tool/command.h"\n', "tool/command.h": ""},
        'wyrcr/extra.hpp:2: #include "tool/command.h": wyrcr/ (layer 4) includes a header of the higher tool/ (layer 5)'),
    "upward include in a .hh file": (
        {"platform/extra.hh": '#include "wyrcr/wyrcr.h"\n'},
        'platform/extra.hh:1: #include "wyrcr/wyrcr.h": platform/ (layer 1) includes a header of the higher wyrcr/ (layer 4)'),
    "upward include in a .hxx file": (
        {"platform/extra.hxx": '#include "wyrcr/wyrcr.h"\n'},
        'platform/extra.hxx:1: #include "wyrcr/wyrcr.h": platform/ (layer 1) includes a header of the higher wyrcr/ (layer 4)'),
    # A library target builds only the .c and .cpp files of its folder.
    "upward include in a .cc file": (
        {"wyrcr/planted.cc": '#include "tool/command.h"\n', "tool/command.h": ""},
        ["wyrcr/planted.cc:1: source of wyrcr/ (layer 4) that no library target builds",
         'wyrcr/planted.cc:1: #include "tool/command.h": wyrcr/ (layer 4) includes a header of the higher tool/ (layer 5)']),
    "upward include in a .cxx file": (
        {"platform/extra.cxx": '#include "wyrcr/wyrcr.h"\n'},
        ["platform/extra.cxx:1: source of platform/ (layer 1) that no library target builds",
         'platform/extra.cxx:1: #include "wyrcr/wyrcr.h": platform/ (layer 1) includes a header of the higher wyrcr/ (layer 4)']),
    "C++ source by another name a compiler takes": (
        {"wyrcr/planted.c++": '#include "tool/command.h"\n', "tool/command.h": ""},
        "wyrcr/planted.c++:1: C or C++ file by a name the checks do not read: name it .c, .cc, .cpp, .cxx, .h, .hh, "
        ".hpp, .hxx or .inc"),
    "C++ header by a name that differs from a read one in case alone": (
        {"platform/Seam.H": ""},
        "platform/Seam.H:1: C or C++ file by a name the checks do not read: name it .c, .cc, .cpp, .cxx, .h, .hh, "
        ".hpp, .hxx or .inc"),
    "every other name a compiler takes as C or C++": (
        {f"platform/planted{name}": "" for name in OTHER_COMPILED_NAMES},
        [f"{path}:1: {REFUSAL}" for path in sorted(f"platform/planted{name}" for name in OTHER_COMPILED_NAMES)]),
    "upward include in a .inc file": (
        {"kiv_core/a/table.inc": '#include "tool/command.h"\n', "tool/command.h": ""},
        'kiv_core/a/table.inc:1: #include "tool/command.h": kiv_core/ (layer 3) includes a header of the higher tool/ (layer 5)'),
    "include of a sim/ header": (
        {"tool/command.cpp": '#include "sim/device.h"\n'},
        'tool/command.cpp:1: #include "sim/device.h": tool/ (layer 5) includes a header of sim/ (beside)'),
    "another library's internal header": (
        {"tool/command.cpp": '#include "wyrcr/handle/handle_internal.h"\n'},
        'tool/command.cpp:1: #include "wyrcr/handle/handle_internal.h": tool/ (layer 5) includes an internal '
        'header of wyrcr/ (layer 4): it checks BRENMOOR_INSIDE_WYRCR, which brenmoor_tool does not define'),
    "internal header without its guard": (
        {"wyrcr/handle/open.h": "int open_it(void);\n"},
        "wyrcr/handle/open.h:1: internal header of wyrcr/ (layer 4) without its guard (BRENMOOR_INSIDE_WYRCR)"),
    "another library's guard": (
        {"tool/tool_internal.h": GUARDED.format("WYRCR")},
        "tool/tool_internal.h:1: checks BRENMOOR_INSIDE_WYRCR, not the guard of its own library "
        "(BRENMOOR_INSIDE_TOOL)"),
    "header of a target not linked": (
        {"kiv_core/b/B.cpp": '#include "kiv_core/c/C.h"\n'},
        'kiv_core/b/B.cpp:1: #include "kiv_core/c/C.h": kiv_core/ (layer 3): brenmoor_kiv_b includes a header '
        "of brenmoor_kiv_c, which it does not link"),
    "file in no folder of the table": (
        {"extra/loose.cpp": ""},
        "extra/loose.cpp:1: lies in no folder of the layer table"),
    "upward link": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR} "
                                    "DEPS brenmoor_wyrcr)\n"},
        "platform/CMakeLists.txt:1: brenmoor_platform of platform/ (layer 1) links brenmoor_wyrcr of the higher "
        "wyrcr/ (layer 4)"),
    "link to sim/": (
        {"tool/CMakeLists.txt": 'brenmoor_library(brenmoor_tool ${CMAKE_CURRENT_SOURCE_DIR} DEPS brenmoor_sim '
                                'EXCLUDE "/main\\\\.cpp$")\nadd_executable(brenmoor main.cpp)\n'},
        "tool/CMakeLists.txt:1: brenmoor_tool of tool/ (layer 5) links brenmoor_sim of the sim/ (beside)"),
    "upward link by target_link_libraries": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "target_link_libraries(brenmoor_platform PUBLIC dl\n  brenmoor_wyrcr)\n"},
        "platform/CMakeLists.txt:2: brenmoor_platform of platform/ (layer 1) links brenmoor_wyrcr of the higher "
        "wyrcr/ (layer 4)"),
    "upward link by link_libraries, to the targets created after it there and below": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "link_libraries(brenmoor_wyrcr)\nadd_subdirectory(extra)\n",
         "platform/extra/CMakeLists.txt": "add_library(brenmoor_platform_extra STATIC extra.c)\n"},
        "platform/CMakeLists.txt:2: brenmoor_platform_extra of platform/ (layer 1) links brenmoor_wyrcr of the "
        "higher wyrcr/ (layer 4)"),
    "upward link by set_property of a target's LINK_LIBRARIES": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "set_property(TARGET brenmoor_platform APPEND\n"
                                    "  PROPERTY LINK_LIBRARIES dl brenmoor_wyrcr)\n"},
        "platform/CMakeLists.txt:2: brenmoor_platform of platform/ (layer 1) links brenmoor_wyrcr of the higher "
        "wyrcr/ (layer 4)"),
    "upward link by set_target_properties of INTERFACE_LINK_LIBRARIES": (
        {"tools_layouts/CMakeLists.txt": "add_library(brenmoor_layouts STATIC lyx_to_c_utils.c)\n"
                                         "set_target_properties(brenmoor_layouts PROPERTIES POSITION_INDEPENDENT_CODE "
                                         'ON INTERFACE_LINK_LIBRARIES "dl;brenmoor_kiv_a")\n'},
        "tools_layouts/CMakeLists.txt:2: brenmoor_layouts of tools_layouts/ (layer 2) links brenmoor_kiv_a of the "
        "higher kiv_core/ (layer 3)"),
    "upward link by link_libraries before the add_subdirectory of a library folder": (
        {"CMakeLists.txt": top_lists("wyrcr", "link_libraries(brenmoor_tool)\n")},
        "CMakeLists.txt:5: brenmoor_wyrcr of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ (layer 5)"),
    "upward link by link_libraries between two targets of a file, to the later one": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS.replace("brenmoor_library(brenmoor_kiv_d",
                                                           "link_libraries(brenmoor_wyrcr)\nbrenmoor_library(brenmoor_kiv_d")},
        "kiv_core/CMakeLists.txt:4: brenmoor_kiv_d of kiv_core/ (layer 3) links brenmoor_wyrcr of the higher wyrcr/ "
        "(layer 4)"),
    "upward link by link_libraries in a file of another folder that the top includes": (
        {"cmake/links.cmake": "link_libraries(brenmoor_tool)\n",
         "CMakeLists.txt": top_lists("wyrcr", "include(cmake/links.cmake)\n")},
        "cmake/links.cmake:1: brenmoor_wyrcr of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ (layer 5)"),
    # Set while the subfolder is configured: the parent's later targets and subfolders
    # take it, the subfolder's own targets do not.
    "upward link by the LINK_LIBRARIES of its parent, set by a subfolder": (
        {"platform/CMakeLists.txt": "add_subdirectory(extra)\n"
                                    "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n",
         "platform/extra/CMakeLists.txt": "set_property(DIRECTORY .. APPEND PROPERTY LINK_LIBRARIES brenmoor_wyrcr)\n"
                                          "add_library(brenmoor_platform_extra STATIC extra.c)\n"},
        "platform/extra/CMakeLists.txt:1: brenmoor_platform of platform/ (layer 1) links brenmoor_wyrcr of the "
        "higher wyrcr/ (layer 4)"),
    # Where the folder the variable names is configured is not known: it may be any not
    # entered by name.
    "upward link by link_libraries before an add_subdirectory the check cannot place": (
        {"CMakeLists.txt": top_lists().replace("add_subdirectory(kiv_core)\n", ""),
         "platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "link_libraries(brenmoor_wyrcr)\nadd_subdirectory(${family_dir} family)\n"},
        [f"platform/CMakeLists.txt:2: brenmoor_kiv_{name} of kiv_core/ (layer 3) links brenmoor_wyrcr of the higher "
         "wyrcr/ (layer 4)" for name in "abcd"]),
    # The top file enters none of the folders: where each lies in the configure run is not
    # known, so the folder's link counts for every target below it.
    "upward link by the LINK_LIBRARIES of the top folder, named by its variable": (
        {"CMakeLists.txt": "set(SEAM_LIBS brenmoor_platform)\n"
                           "set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY LINK_LIBRARIES brenmoor_kiv_a)\n"
                           "add_subdirectory(platform)\n"},
        ["CMakeLists.txt:2: brenmoor_layouts of tools_layouts/ (layer 2) links brenmoor_kiv_a of the higher "
         "kiv_core/ (layer 3)",
         "CMakeLists.txt:2: brenmoor_platform of platform/ (layer 1) links brenmoor_kiv_a of the higher kiv_core/ "
         "(layer 3)"]),
    "upward link by set_directory_properties": (
        {"platform/CMakeLists.txt": "set_directory_properties(PROPERTIES LINK_LIBRARIES brenmoor_tool)\n"
                                    "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"},
        "platform/CMakeLists.txt:1: brenmoor_platform of platform/ (layer 1) links brenmoor_tool of the higher "
        "tool/ (layer 5)"),
    "link_libraries in a function body": (
        {"cmake/links.cmake": "function(link_all)\n  link_libraries(brenmoor_tool)\nendfunction()\n"},
        "cmake/links.cmake:2: links libraries the check cannot follow: link_libraries() in the body of link_all() "
        "links the targets of whichever folder calls link_all()"),
    "LINK_LIBRARIES of a folder named through a variable": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "set_property(DIRECTORY ${seam_dir} PROPERTY LINK_LIBRARIES brenmoor_tool)\n"},
        "platform/CMakeLists.txt:2: links libraries the check cannot follow: set_property() names the folder "
        "${seam_dir}, which cannot be placed in the tree"),
    "APPEND_STRING to a target's LINK_LIBRARIES": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "set_property(TARGET brenmoor_platform APPEND_STRING PROPERTY LINK_LIBRARIES "
                                    '"_extra")\n'},
        "platform/CMakeLists.txt:2: links libraries the check cannot follow: set_property(APPEND_STRING) joins its "
        "text to the last library of LINK_LIBRARIES"),
    "upward link of a plain library target in a generator expression": (
        {"tools_layouts/CMakeLists.txt": "add_library(brenmoor_layouts STATIC lyx_to_c_utils.c)\n"
                                         "target_link_libraries(brenmoor_layouts PRIVATE "
                                         "$<$<BOOL:ON>:brenmoor_kiv_a>)\n"},
        "tools_layouts/CMakeLists.txt:2: brenmoor_layouts of tools_layouts/ (layer 2) links brenmoor_kiv_a of "
        "the higher kiv_core/ (layer 3)"),
    "upward link through a variable of the same file": (
        {"wyrcr/CMakeLists.txt": "set(access_libs brenmoor_platform)\nlist(APPEND access_libs brenmoor_tool)\n"
                                 "brenmoor_library(brenmoor_wyrcr ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                 "target_link_libraries(brenmoor_wyrcr PRIVATE ${access_libs})\n"},
        "wyrcr/CMakeLists.txt:4: brenmoor_wyrcr of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ "
        "(layer 5)"),
    "upward link through a variable of a parent folder, in DEPS": (
        {"CMakeLists.txt": "set(SEAM_LIBS brenmoor_platform)\nif(X)\n  set(SEAM_LIBS brenmoor_wyrcr)\nendif()\n"},
        "kiv_core/CMakeLists.txt:1: brenmoor_kiv_a of kiv_core/ (layer 3) links brenmoor_wyrcr of the higher "
        "wyrcr/ (layer 4)"),
    "upward link through a variable of an included file": (
        {"wyrcr/libs.cmake": "set(access_libs brenmoor_tool)\n",
         "wyrcr/CMakeLists.txt": "include(${CMAKE_CURRENT_SOURCE_DIR}/libs.cmake)\n"
                                 "brenmoor_library(brenmoor_wyrcr ${CMAKE_CURRENT_SOURCE_DIR} DEPS ${access_libs})\n"},
        "wyrcr/CMakeLists.txt:2: brenmoor_wyrcr of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ "
        "(layer 5)"),
    "upward link through a variable a subfolder sets for its parent": (
        {"wyrcr/handle/CMakeLists.txt": "set(handle_libs brenmoor_tool PARENT_SCOPE)\n",
         "wyrcr/CMakeLists.txt": "add_subdirectory(handle)\n"
                                 "brenmoor_library(brenmoor_wyrcr ${CMAKE_CURRENT_SOURCE_DIR} DEPS ${handle_libs})\n"},
        "wyrcr/CMakeLists.txt:2: brenmoor_wyrcr of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ "
        "(layer 5)"),
    "link through a variable that a function of the tree writes": (
        {"platform/CMakeLists.txt": "function(pick out)\n  set(${out} brenmoor_tool PARENT_SCOPE)\nendfunction()\n"
                                    "set(seam_libs)\npick(seam_libs)\n"
                                    "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR} DEPS ${seam_libs})\n"},
        "platform/CMakeLists.txt:6: brenmoor_platform of platform/ (layer 1) links ${seam_libs}, which the check "
        "cannot resolve: platform/CMakeLists.txt:5 sets seam_libs with pick(), which the check does not follow"),
    "link through a variable set nowhere": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "target_link_libraries(brenmoor_platform PRIVATE ${JSONCPP_LIBRARIES})\n"},
        "platform/CMakeLists.txt:2: brenmoor_platform of platform/ (layer 1) links ${JSONCPP_LIBRARIES}, which "
        "the check cannot resolve: no set(JSONCPP_LIBRARIES ...) in the file, what it includes or a parent "
        "folder's"),
    "link through a variable that a loop sets": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "set(extra)\nforeach(extra IN ITEMS brenmoor_tool)\n"
                                    "  target_link_libraries(brenmoor_platform PRIVATE ${extra})\nendforeach()\n"},
        "platform/CMakeLists.txt:4: brenmoor_platform of platform/ (layer 1) links ${extra}, which the check "
        "cannot resolve: platform/CMakeLists.txt:3 sets extra with foreach(), which the check does not follow"),
    "target_link_libraries of a target named by an unknown variable": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "target_link_libraries(${seam_target} PRIVATE brenmoor_tool)\n"},
        "platform/CMakeLists.txt:2: target_link_libraries(${seam_target} ...) names a target the check cannot "
        "resolve: no set(seam_target ...) in the file, what it includes or a parent folder's"),
    "LINK_LIBRARIES of a target named by an unknown variable": (
        {"platform/CMakeLists.txt": "brenmoor_library(brenmoor_platform ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                    "set_property(TARGET brenmoor_platform ${seam_target} PROPERTY "
                                    "INTERFACE_LINK_LIBRARIES dl)\n"},
        "platform/CMakeLists.txt:2: set_property(TARGET ${seam_target} ...) names a target the check cannot "
        "resolve: no set(seam_target ...) in the file, what it includes or a parent folder's"),
    "source no target builds": (
        {"kiv_core/newfam/New.cpp": '#include "kiv_core/a/A.h"\n'},
        "kiv_core/newfam/New.cpp:1: source of kiv_core/ (layer 3) that no library target builds"),
}


# Links of a folder that reach no target of a higher layer, as CMake links them: each must
# pass.
HARMLESS = {
    "a top folder's links after every add_subdirectory": {
        "CMakeLists.txt": top_lists(text="link_libraries(brenmoor_tool)\n"
                                         "set_property(DIRECTORY APPEND PROPERTY LINK_LIBRARIES brenmoor_sim)\n"
                                         "set_directory_properties(PROPERTIES LINK_LIBRARIES brenmoor_tool)\n")},
    "the LINK_LIBRARIES of a folder already configured": {
        "CMakeLists.txt": top_lists(text="set_property(DIRECTORY platform APPEND PROPERTY LINK_LIBRARIES "
                                         "brenmoor_tool)\n")},
    "link_libraries before targets with nothing of their own to build": {
        "kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "link_libraries(brenmoor_tool)\n"
                                                    "add_library(brenmoor_kiv_e INTERFACE)\n"
                                                    "add_library(brenmoor_kiv_f ALIAS brenmoor_kiv_a)\n"
                                                    "add_library(brenmoor_kiv_g STATIC IMPORTED)\n"},
}


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True,
                          timeout=120)
    return done.returncode, done.stdout + done.stderr


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_layers_test.")
        self.addCleanup(shutil.rmtree, self.root)
        write_tree(self.root, CLEAN)

    def test_clean_tree_passes(self):
        status, output = run_check(self.root)
        self.assertEqual(status, 0, output)
        self.assertIn("every include follows the layers", output)

    def check_planted(self, files):
        """The check's status and output on a copy of the clean tree with `files` written over it."""
        root = os.path.join(self.root, "copy")
        shutil.copytree(self.root, root, ignore=shutil.ignore_patterns("copy"))
        write_tree(root, files)
        try:
            return run_check(root)
        finally:
            shutil.rmtree(root)

    def test_each_offence_alone_is_reported(self):
        for kind, (files, message) in OFFENCES.items():
            with self.subTest(kind):
                status, output = self.check_planted(files)
                self.assertEqual(status, 1, output)
                lines = [line.strip() for line in output.splitlines()[1:]]
                self.assertEqual(lines, [message] if isinstance(message, str) else message, output)

    def test_each_harmless_folder_link_passes(self):
        for kind, files in HARMLESS.items():
            with self.subTest(kind):
                status, output = self.check_planted(files)
                self.assertEqual(status, 0, output)

    def test_real_tree_passes(self):
        status, output = run_check(TOP)
        self.assertEqual(status, 0, output)

    def test_unreadable_table_is_status_2(self):
        write_tree(self.root, {"HACKING.md": "# no table\n"})
        status, output = run_check(self.root)
        self.assertEqual(status, 2, output)
        self.assertIn('has no heading "## The layers, bottom up"', output)


if __name__ == "__main__":
    unittest.main()
