#!/usr/bin/env python3
# The layer check against two small trees of its own, each configured once with the build's
# own cmake/ helpers: the clean tree passes, and one tree holding every kind of offence, each
# on a file, object or target of its own, is reported line by line with status 1 (and its
# build, configured past the offences for the check, does not build). All runs share one
# deadline below the ctest time-out; the scratch folder lies in the build folder and is
# removed at the end, and at the next start after a run that was killed.
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from scratch_tree import write_tree

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(TOP, "scripts", "check-layers")
# Below the 300 s of the ctest entry, with room to report and clean up.
DEADLINE_SECONDS = 240
STARTED = time.monotonic()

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
| beside | `cmake/` | the build's helpers |
"""

GUARDED = '#ifndef BRENMOOR_INSIDE_{0}\n#error "internal"\n#endif\n'
TEST_HALF_HEADER = '#ifndef BRENMOOR_LINKS_PLATFORM_TEST\n#error "test half"\n#endif\nint seam_root(void);\n'

# Every name other than the read ones that g++ or clang++ compiles as C or C++ (case counts).
OTHER_COMPILED_NAMES = (".C", ".CC", ".CPP", ".CXX", ".c++", ".C++", ".cp", ".cppm", ".H", ".HPP", ".hp", ".h++",
                        ".tcc", ".i", ".ii")
REFUSAL = "C or C++ file by a name the checks do not read: name it .c, .cc, .cpp, .cxx, .h, .hh, .hpp, .hxx or .inc"


def top_lists(before="", after=""):
    return ("cmake_minimum_required(VERSION 3.25)\nproject(scratch LANGUAGES C CXX)\n"
            "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\ninclude(cmake/Brenmoor.cmake)\nset(SEAM_LIBS brenmoor_platform)\n"
            + before
            + "".join(f"add_subdirectory({folder})\n"
                      for folder in ("platform", "tools_layouts", "kiv_core", "wyrcr", "tool", "sim"))
            + after + "brenmoor_check_layers()\n")


PLATFORM_LISTS = (
    # A host of the precompiled headers, made in the first library's folder as the
    # build's helpers make it there in a clang build.
    "add_library(brenmoor_library_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)\n"
    'brenmoor_library(brenmoor_platform . EXCLUDE "/platform_test[^/]*\\\\.cpp$")\n'
    'brenmoor_library(brenmoor_platform_test . TEST_HALF ONLY "/platform_test[^/]*\\\\.cpp$" '
    "DEPS brenmoor_platform)\n")
KIV_CORE_LISTS = (
    "brenmoor_library(brenmoor_kiv_a a DEPS ${SEAM_LIBS} ${CMAKE_DL_LIBS})\n"
    "brenmoor_library(brenmoor_kiv_b b DEPS brenmoor_kiv_a)\n"
    "brenmoor_library(brenmoor_kiv_c c)\n"
    "brenmoor_library(brenmoor_kiv_d d)\n"
    "set(family_libs brenmoor_kiv_a)\n"
    'list(APPEND family_libs "brenmoor_kiv_c;brenmoor_layouts")\n'
    "target_link_libraries(brenmoor_kiv_d\n"
    "  PUBLIC ${family_libs} dl pthread ${CMAKE_DL_LIBS}\n"
    "  PRIVATE $<$<CONFIG:Debug>:m>\n"
    "  INTERFACE $<LINK_ONLY:brenmoor_platform>)\n")
WYRCR_LISTS = "brenmoor_library(brenmoor_wyrcr . DEPS brenmoor_platform brenmoor_layouts)\n"
TOOL_LISTS = ('brenmoor_library(brenmoor_tool . DEPS brenmoor_wyrcr EXCLUDE "/main\\\\.cpp$")\n'
              "add_executable(brenmoor main.cpp)\ntarget_link_libraries(brenmoor PRIVATE brenmoor_tool)\n")

CLEAN = {
    "HACKING.md": HACKING,
    # Links that reach no target: a folder's after its targets are made, and a top folder's
    # after every add_subdirectory.
    "CMakeLists.txt": top_lists(after="link_libraries(brenmoor_sim)\n"),
    "platform/CMakeLists.txt": PLATFORM_LISTS,
    "platform/seam.h": "int seam(void);\n",
    "platform/seam.cpp": '#include "platform/seam.h"\n',
    # The empty source a precompiled header's host compiles, among the build's helpers.
    "cmake/empty.cpp": "",
    # The test half's header, taken by the test half itself.
    "platform/platform_test.h": TEST_HALF_HEADER,
    "platform/platform_test.cpp": '#include "platform/platform_test.h"\n#include "platform/seam.h"\n',
    # The runtime is a target of its own, not a brenmoor_library.
    "tools_layouts/CMakeLists.txt": "add_library(brenmoor_layouts STATIC lyx_to_c_utils.c)\n"
                                    "link_libraries(brenmoor_kiv_a)\n",
    "tools_layouts/lyx_to_c_utils.c": '#include "platform/seam.h"\n',
    # Every name the checks read C and C++ files by; includes the check must read.
    "platform/seam.hh": '#  include "platform/seam.h"\n',
    "platform/seam.hxx": '#include <platform/seam.h>\n',
    "platform/seam.inc": '#include_next "platform/seam.h"\n#import "platform/seam.h"\n',
    # Links that are no offence: keywords, system libraries, generator expressions, and
    # libraries of the same or a lower layer named through variables.
    "kiv_core/CMakeLists.txt": KIV_CORE_LISTS,
    "kiv_core/a/A.h": "struct A {};\n",
    "kiv_core/a/A.cpp": '#include "kiv_core/a/A.h"\n',
    "kiv_core/b/B.cpp": '#include "kiv_core/a/A.h"\n',
    "kiv_core/c/C.h": "struct C {};\n",
    "kiv_core/c/C.cpp": '#include "kiv_core/c/C.h"\n',
    # Linked by target_link_libraries alone.
    "kiv_core/d/D.cpp": '#include "kiv_core/c/C.h"\n',
    "wyrcr/CMakeLists.txt": WYRCR_LISTS,
    "wyrcr/wyrcr.h": "int access(void);\n",
    "wyrcr/handle/handle_internal.h": GUARDED.format("WYRCR") + "int inner(void);\n",
    "wyrcr/handle/handle.cpp": '#include "wyrcr/handle/handle_internal.h"\n#include "platform/seam.h"\n',
    "tool/CMakeLists.txt": TOOL_LISTS,
    "tool/main.cpp": '#include "wyrcr/wyrcr.h"\n',
    "tool/command.cpp": '#include "wyrcr/wyrcr.h"\n',
    "sim/CMakeLists.txt": "brenmoor_library(brenmoor_sim . DEPS brenmoor_tool brenmoor_platform_test)\n",
    "sim/device.h": '#include "wyrcr/handle/handle_internal.h"\n#include "platform/platform_test.h"\n',
    "tests/any_test.cpp": '#include "sim/device.h"\n#include "wyrcr/handle/handle_internal.h"\n',
    # A build folder, wherever it lies, is not part of the tree.
    "build-asan/CMakeCache.txt": "",
    "build-asan/generated/layouts.cpp": '#include "tool/anything.h"\n',
    "wyrcr/build-x/CMakeCache.txt": "",
    "wyrcr/build-x/stray.cpp": '#include "tool/anything.h"\n',
}

UPWARD = "includes a header of the higher"
OWN_HEADERS = "a target of a layer takes project headers from the tree's root and the build folder only"


class Link(str):
    """A symbolic link among a tree's files, to the path it holds."""


def object_offence(source, target, layer, how):
    return f"{source}, an object of {target} of {layer}, takes headers {how}: {OWN_HEADERS}"

# Every kind of offence, each on files and targets of its own: what it writes over the clean
# tree, and the lines it must give.
OFFENCES = {
    # Includes.
    "upward include": (
        {"wyrcr/wyrcr.h": '#include "tool/command.h"\n', "tool/command.h": ""},
        ['wyrcr/wyrcr.h:1: #include "tool/command.h": wyrcr/ (layer 4) ' + UPWARD + " tool/ (layer 5)"]),
    "upward include in a .hpp file": (
        {"wyrcr/extra.hpp": '\n#include "tool/command.h"\n'},
        ['wyrcr/extra.hpp:2: #include "tool/command.h": wyrcr/ (layer 4) ' + UPWARD + " tool/ (layer 5)"]),
    "upward include in .hh and .hxx files": (
        {"platform/extra.hh": '#include "wyrcr/wyrcr.h"\n', "platform/extra.hxx": '#include "wyrcr/wyrcr.h"\n'},
        [f'platform/extra.{name}:1: #include "wyrcr/wyrcr.h": platform/ (layer 1) ' + UPWARD + " wyrcr/ (layer 4)"
         for name in ("hh", "hxx")]),
    # A library target builds only the .c and .cpp files of its folder.
    "upward include in a .cc file": (
        {"wyrcr/planted.cc": '#include "tool/command.h"\n'},
        ["wyrcr/planted.cc:1: source of wyrcr/ (layer 4) that no target builds",
         'wyrcr/planted.cc:1: #include "tool/command.h": wyrcr/ (layer 4) ' + UPWARD + " tool/ (layer 5)"]),
    "upward include in a .inc file": (
        {"kiv_core/a/table.inc": '#include "tool/command.h"\n'},
        ['kiv_core/a/table.inc:1: #include "tool/command.h": kiv_core/ (layer 3) ' + UPWARD + " tool/ (layer 5)"]),
    "upward #include_next and #import": (
        {"wyrcr/next.h": '#include_next "tool/command.h"\n# import <tool/command.h>\n'},
        ['wyrcr/next.h:1: #include_next "tool/command.h": wyrcr/ (layer 4) ' + UPWARD + " tool/ (layer 5)",
         'wyrcr/next.h:2: #import "tool/command.h": wyrcr/ (layer 4) ' + UPWARD + " tool/ (layer 5)"]),
    "includes that name no header on their own line": (
        {"wyrcr/named.h": '#include SEAM_HEADER\n#include \\\n  "tool/command.h"\n#include_next\n'},
        ['wyrcr/named.h:1: #include SEAM_HEADER: wyrcr/ (layer 4) names each header in "" or <> on the line of '
         "its #include",
         'wyrcr/named.h:2: #include \\: wyrcr/ (layer 4) names each header in "" or <> on the line of its #include',
         'wyrcr/named.h:4: #include_next: wyrcr/ (layer 4) names each header in "" or <> on the line of its '
         "#include_next"]),
    "C++ source by another name a compiler takes": (
        {"wyrcr/planted.c++": '#include "tool/command.h"\n'},
        [f"wyrcr/planted.c++:1: {REFUSAL}"]),
    "every other name a compiler takes as C or C++, case counting": (
        {f"platform/planted{name}": "" for name in OTHER_COMPILED_NAMES},
        [f"platform/planted{name}:1: {REFUSAL}" for name in OTHER_COMPILED_NAMES]),
    "include of a sim/ header": (
        {"tool/sim_user.cpp": '#include "sim/device.h"\n'},
        ['tool/sim_user.cpp:1: #include "sim/device.h": tool/ (layer 5) includes a header of sim/ (beside)']),
    "another library's internal header": (
        {"tool/inner_user.cpp": '#include "wyrcr/handle/handle_internal.h"\n'},
        ['tool/inner_user.cpp:1: #include "wyrcr/handle/handle_internal.h": tool/ (layer 5) includes an internal '
         "header of wyrcr/ (layer 4): it checks BRENMOOR_INSIDE_WYRCR, which brenmoor_tool does not define"]),
    "the test half's header in the product": (
        {"tool/seam_user.cpp": '#include "platform/platform_test.h"\n',
         "platform/seam_test_user.cpp": '#include "platform/platform_test.h"\n'},
        ['platform/seam_test_user.cpp:1: #include "platform/platform_test.h": platform/ (layer 1) includes the '
         "header of the test half brenmoor_platform_test, which brenmoor_platform does not link",
         'tool/seam_user.cpp:1: #include "platform/platform_test.h": tool/ (layer 5) includes the header of the '
         "test half brenmoor_platform_test, which brenmoor_tool does not link"]),
    "internal header without its guard": (
        {"wyrcr/handle/open.h": "int open_it(void);\n"},
        ["wyrcr/handle/open.h:1: internal header of wyrcr/ (layer 4) without its guard (BRENMOOR_INSIDE_WYRCR)"]),
    "another library's guard": (
        {"tool/tool_internal.h": GUARDED.format("WYRCR")},
        ["tool/tool_internal.h:1: checks BRENMOOR_INSIDE_WYRCR, not the guard of its own library "
         "(BRENMOOR_INSIDE_TOOL)"]),
    "header of a target not linked": (
        {"kiv_core/b/B.cpp": '#include "kiv_core/c/C.h"\n'},
        ['kiv_core/b/B.cpp:1: #include "kiv_core/c/C.h": kiv_core/ (layer 3): brenmoor_kiv_b includes a header '
         "of brenmoor_kiv_c, which it does not link"]),
    "file in no folder of the table": (
        {"extra/loose.cpp": ""},
        ["extra/loose.cpp:1: lies in no folder of the layer table"]),
    # A row of the table that names no layer is named as such (the files of its folder lie in
    # no folder of the table).
    "rows of the table whose layer or folder cell is malformed": (
        {"HACKING.md": HACKING + "| 6x | `extra/` | misnumbered |\n| 7 | extra/ | unquoted |\n"},
        [f'HACKING.md\'s layer table: the row "{row}" names no layer (its first cells read '
         '"| <number or beside> | `<folder>/` |")' for row in ("| 6x | `extra/` |", "| 7 | extra/ |")]),
    "source no target builds": (
        {"kiv_core/newfam/New.cpp": '#include "kiv_core/a/A.h"\n'},
        ["kiv_core/newfam/New.cpp:1: source of kiv_core/ (layer 3) that no target builds"]),
    # The include folders of every object, as compile_commands.json holds them.
    "include folder of a higher layer, for each object of a target": (
        {"wyrcr/CMakeLists.txt": WYRCR_LISTS + "brenmoor_library(brenmoor_wyrcr_short short)\n"
                                 "target_include_directories(brenmoor_wyrcr_short PRIVATE\n"
                                 "  ${CMAKE_CURRENT_LIST_DIR}/../tool)\n",
         "wyrcr/short/short_name.cpp": '#include "command.h"\n', "wyrcr/short/other.cpp": ""},
        ["brenmoor_wyrcr_short of wyrcr/ (layer 4) takes headers by -I from tool/ in each of its 2 objects: "
         + OWN_HEADERS]),
    "include folders by -I: another folder of the tree and one that holds the tree": (
        {"platform/CMakeLists.txt": PLATFORM_LISTS + "brenmoor_library(brenmoor_platform_flags flags)\n"
                                    "target_compile_options(brenmoor_platform_flags PUBLIC\n"
                                    "  -I${PROJECT_SOURCE_DIR}/wyrcr/handle -I${PROJECT_SOURCE_DIR}/..)\n",
         "platform/flags/flags.c": ""},
        [object_offence("platform/flags/flags.c", "brenmoor_platform_flags", "platform/ (layer 1)", how)
         for how in ("by -I from wyrcr/handle/", "by -I from {parent}, which holds {root}")]),
    # CMake gives an imported target's include folders by -isystem.
    "include folder given by a linked target of no layer": (
        {"platform/CMakeLists.txt": PLATFORM_LISTS + "add_library(outside_headers INTERFACE IMPORTED GLOBAL)\n"
                                    "set_target_properties(outside_headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "
                                    "${PROJECT_SOURCE_DIR}/sim)\n"
                                    "brenmoor_library(brenmoor_platform_outside outside DEPS outside_headers)\n",
         "platform/outside/outside.c": ""},
        [object_offence("platform/outside/outside.c", "brenmoor_platform_outside", "platform/ (layer 1)",
                        "by -isystem from sim/")]),
    "include folders of one source, by its INCLUDE_DIRECTORIES and by -I in its COMPILE_OPTIONS": (
        {"wyrcr/CMakeLists.txt": WYRCR_LISTS + "set_source_files_properties(handle/mclose.cpp PROPERTIES\n"
                                 "  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/../tool)\n"
                                 "set_source_files_properties(handle/mopen.cpp PROPERTIES\n"
                                 '  COMPILE_OPTIONS "-I;${PROJECT_SOURCE_DIR}/tool")\n',
         "wyrcr/handle/mclose.cpp": '#include "group_read.h"\n', "wyrcr/handle/mopen.cpp": ""},
        [object_offence(f"wyrcr/handle/{name}.cpp", "brenmoor_wyrcr", "wyrcr/ (layer 4)", "by -I from tool/")
         for name in ("mclose", "mopen")]),
    "include folders by -isystem, for a target and for one source": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "brenmoor_library(brenmoor_kiv_sys sys)\n"
                                    "target_include_directories(brenmoor_kiv_sys SYSTEM PRIVATE "
                                    "${PROJECT_SOURCE_DIR}/wyrcr)\n"
                                    "set_source_files_properties(sys/one.cpp PROPERTIES\n"
                                    "  COMPILE_OPTIONS -isystem${PROJECT_SOURCE_DIR}/tool)\n",
         "kiv_core/sys/one.cpp": "", "kiv_core/sys/two.cpp": ""},
        [f"brenmoor_kiv_sys of kiv_core/ (layer 3) takes headers by -isystem from wyrcr/ in each of its 2 objects: "
         + OWN_HEADERS,
         object_offence("kiv_core/sys/one.cpp", "brenmoor_kiv_sys", "kiv_core/ (layer 3)", "by -isystem from tool/")]),
    "include folders by -iquote and -idirafter, separate and joined": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "set_source_files_properties(quote.cpp PROPERTIES\n"
                                "  COMPILE_OPTIONS \"-iquote;${PROJECT_SOURCE_DIR}/sim\")\n"
                                "set_source_files_properties(after.cpp PROPERTIES\n"
                                "  COMPILE_OPTIONS -idirafter${PROJECT_SOURCE_DIR}/sim)\n",
         "tool/quote.cpp": "", "tool/after.cpp": ""},
        [object_offence(f"tool/{name}.cpp", "brenmoor_tool", "tool/ (layer 5)", f"by {option} from sim/")
         for name, option in (("quote", "-iquote"), ("after", "-idirafter"))]),
    "include folders by the preprocessor's options, prefixes, long names, quoted and in response files": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "set_source_files_properties(passed.cpp PROPERTIES\n"
                                "  COMPILE_OPTIONS \"-Wp,-I${PROJECT_SOURCE_DIR}/sim;-Xpreprocessor;-iquote;"
                                "-Xpreprocessor;${PROJECT_SOURCE_DIR}/wyrcr\")\n"
                                "set_source_files_properties(prefixed.cpp PROPERTIES\n"
                                "  COMPILE_OPTIONS \"-iprefix;${PROJECT_SOURCE_DIR}/;-iwithprefix;sim;"
                                "--include-directory=${PROJECT_SOURCE_DIR}/wyrcr;-I${PROJECT_SOURCE_DIR}/sim/a b\")\n"
                                "set_source_files_properties(responded.cpp PROPERTIES\n"
                                "  COMPILE_OPTIONS \"@${PROJECT_SOURCE_DIR}/tool/options.rsp;"
                                "@${PROJECT_SOURCE_DIR}/tool/missing.rsp\")\n",
         "tool/passed.cpp": "", "tool/prefixed.cpp": "", "tool/responded.cpp": "",
         # Read as the compiler reads it, from the folder it runs in (the build folder).
         "tool/options.rsp": "-I ../../sim\n"},
        [object_offence("tool/passed.cpp", "brenmoor_tool", "tool/ (layer 5)", how)
         for how in ("by -I from sim/", "by -iquote from wyrcr/")]
        + [object_offence("tool/prefixed.cpp", "brenmoor_tool", "tool/ (layer 5)", how)
           for how in ("by -iwithprefix from sim/", "by --include-directory from wyrcr/", "by -I from sim/a b/")]
        + [object_offence("tool/responded.cpp", "brenmoor_tool", "tool/ (layer 5)", how)
           for how in ("by -I from sim/",
                       "by @{root}/tool/missing.rsp (a response file the check cannot read before the build)")]),
    "include folders by a folder's CMAKE_CXX_FLAGS": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "add_subdirectory(flags)\n",
         "tool/flags/CMakeLists.txt": 'string(APPEND CMAKE_CXX_FLAGS " -I${PROJECT_SOURCE_DIR}/sim")\n'
                                      "add_library(brenmoor_tool_flags STATIC flags.cpp)\n",
         "tool/flags/flags.cpp": ""},
        [object_offence("tool/flags/flags.cpp", "brenmoor_tool_flags", "tool/ (layer 5)", "by -I from sim/")]),
    "headers by their short names from the target's own folders": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "add_subdirectory(e)\n",
         "kiv_core/e/CMakeLists.txt": "set(CMAKE_INCLUDE_CURRENT_DIR ON)\nadd_library(brenmoor_kiv_e STATIC E.c)\n",
         "kiv_core/e/E.c": ""},
        [object_offence("kiv_core/e/E.c", "brenmoor_kiv_e", "kiv_core/ (layer 3)", how)
         for how in ("by -I from kiv_core/e/", "by -I from the build folder's kiv_core/e/")]),
    # A link inside the tree: what is included and compiled through it lies where it leads.
    "a header, a source and an include folder of a higher layer through links": (
        {"wyrcr/toolview": Link("../tool"), "tool/group_read.h": "",
         "wyrcr/viewer.h": '#include "wyrcr/toolview/group_read.h"\n',
         # A link beside the tree, named from the tree.
         "../planted_tool": Link("planted/tool"), "wyrcr/linked.cpp": "",
         "wyrcr/CMakeLists.txt": WYRCR_LISTS + "target_sources(brenmoor_wyrcr PRIVATE toolview/command.cpp)\n"
                                 "set_source_files_properties(linked.cpp PROPERTIES\n"
                                 "  COMPILE_OPTIONS -I${PROJECT_SOURCE_DIR}/../planted_tool)\n"},
        ['wyrcr/viewer.h:1: #include "wyrcr/toolview/group_read.h" (tool/group_read.h by its links): wyrcr/ '
         "(layer 4) " + UPWARD + " tool/ (layer 5)",
         "brenmoor_wyrcr of wyrcr/ (layer 4) compiles tool/command.cpp, outside its own folder wyrcr/ (a target of a "
         "layer compiles its folder's sources and generated ones only)",
         object_offence("wyrcr/linked.cpp", "brenmoor_wyrcr", "wyrcr/ (layer 4)",
                        "by -I {root}/../planted_tool from tool/")]),
    "objects left out of compile_commands.json": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "brenmoor_library(brenmoor_kiv_hidden hidden)\n"
                                    "set_target_properties(brenmoor_kiv_hidden PROPERTIES\n"
                                    "  EXPORT_COMPILE_COMMANDS OFF)\n",
         "kiv_core/hidden/H.c": ""},
        ["brenmoor_kiv_hidden of kiv_core/ (layer 3) leaves its objects out of compile_commands.json "
         "(EXPORT_COMPILE_COMMANDS is off): the check cannot read their include folders"]),
    "link to an imported target that only its own folder sees": (
        {"platform/CMakeLists.txt": PLATFORM_LISTS + "add_library(local_headers INTERFACE IMPORTED)\n"
                                    "brenmoor_library(brenmoor_platform_local none DEPS local_headers)\n"},
        ["brenmoor_platform_local of platform/ (layer 1) links local_headers, an imported target that only its own "
         "folder sees: the check cannot follow its links (import it GLOBAL)"]),
    "sources of another folder, named plainly and in a generator expression": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "target_sources(brenmoor_kiv_c PRIVATE\n"
                                    "  ${CMAKE_CURRENT_LIST_DIR}/../tool/command.cpp\n"
                                    "  $<$<BOOL:ON>:${PROJECT_SOURCE_DIR}/tool/main.cpp>)\n"},
        [f"brenmoor_kiv_c of kiv_core/ (layer 3) compiles tool/{name}, outside its own folder kiv_core/ (a target "
         "of a layer compiles its folder's sources and generated ones only)" for name in ("command.cpp", "main.cpp")]),
    # Links, as CMake resolved them; each on a target of its own.
    "upward link by DEPS": (
        {"platform/CMakeLists.txt": PLATFORM_LISTS + "brenmoor_library(brenmoor_platform_up up DEPS brenmoor_wyrcr)\n"},
        ["brenmoor_platform_up of platform/ (layer 1) links brenmoor_wyrcr of the higher wyrcr/ (layer 4)"]),
    "the test half linking the product": (
        {"platform/CMakeLists.txt": PLATFORM_LISTS + "target_link_libraries(brenmoor_platform_test PUBLIC dl "
                                                     "brenmoor_tool)\n"},
        ["brenmoor_platform_test of platform/ (layer 1) links brenmoor_tool of the higher tool/ (layer 5)"]),
    "link to sim/": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "brenmoor_library(brenmoor_tool_sim none DEPS brenmoor_sim)\n"},
        ["brenmoor_tool_sim of tool/ (layer 5) links brenmoor_sim of the sim/ (beside)"]),
    "the test half linked by the product": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "target_link_libraries(brenmoor PRIVATE brenmoor_platform_test)\n",
         "wyrcr/CMakeLists.txt": WYRCR_LISTS + "brenmoor_library(brenmoor_wyrcr_seam none "
                                               "DEPS brenmoor_platform_test)\n"},
        [f"{name} of {folder} links brenmoor_platform_test, a test half, which only tests/, sim/ and fuzz "
         "targets link" for name, folder in (("brenmoor", "tool/ (layer 5)"),
                                             ("brenmoor_wyrcr_seam", "wyrcr/ (layer 4)"))]),
    "upward link by link_libraries, to the targets created after it there and below": (
        {"tools_layouts/CMakeLists.txt": "add_library(brenmoor_layouts STATIC lyx_to_c_utils.c)\n"
                                         "link_libraries(brenmoor_kiv_a)\nadd_subdirectory(extra)\n",
         "tools_layouts/extra/CMakeLists.txt": "add_library(brenmoor_layouts_extra STATIC extra.c)\n",
         "tools_layouts/extra/extra.c": ""},
        ["brenmoor_layouts_extra of tools_layouts/ (layer 2) links brenmoor_kiv_a of the higher kiv_core/ "
         "(layer 3)"]),
    "upward link by a folder entered in a function body": (
        {"tool/CMakeLists.txt": TOOL_LISTS + "function(enter_inner)\n  add_subdirectory(inner)\nendfunction()\n"
                                             "enter_inner()\n",
         "tool/inner/CMakeLists.txt": "link_libraries(brenmoor_sim)\nadd_library(brenmoor_tool_inner STATIC "
                                      "inner.c)\n",
         "tool/inner/inner.c": ""},
        ["brenmoor_tool_inner of tool/ (layer 5) links brenmoor_sim of the sim/ (beside)"]),
    "upward link by set_property and set_target_properties": (
        {"kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "add_library(brenmoor_kiv_p INTERFACE)\n"
                                    "set_property(TARGET brenmoor_kiv_p APPEND\n  PROPERTY INTERFACE_LINK_LIBRARIES "
                                    "dl brenmoor_wyrcr)\nadd_library(brenmoor_kiv_q INTERFACE)\n"
                                    "set_target_properties(brenmoor_kiv_q PROPERTIES INTERFACE_LINK_LIBRARIES "
                                    '"dl;$<$<BOOL:ON>:brenmoor_tool>")\n'},
        ["brenmoor_kiv_p of kiv_core/ (layer 3) links brenmoor_wyrcr of the higher wyrcr/ (layer 4)",
         "brenmoor_kiv_q of kiv_core/ (layer 3) links brenmoor_tool of the higher tool/ (layer 5)"]),
    "upward link through a variable set by a file included through its own folder's name": (
        {"cmake/links.cmake": "include(${CMAKE_CURRENT_LIST_DIR}/more_links.cmake)\n",
         "cmake/more_links.cmake": "set(family_extra brenmoor_tool)\n",
         "wyrcr/CMakeLists.txt": WYRCR_LISTS + "include(${PROJECT_SOURCE_DIR}/cmake/links.cmake)\n"
                                 "brenmoor_library(brenmoor_wyrcr_extra none DEPS ${family_extra})\n"},
        ["brenmoor_wyrcr_extra of wyrcr/ (layer 4) links brenmoor_tool of the higher tool/ (layer 5)"]),
    "upward link through an alias and a target of no layer": (
        {"CMakeLists.txt": top_lists(before="add_library(brenmoor_bundle INTERFACE)\n"
                                            "target_link_libraries(brenmoor_bundle INTERFACE brenmoor::tool)\n",
                                     after="link_libraries(brenmoor_sim)\n"),
         "tool/CMakeLists.txt": TOOL_LISTS + "add_library(brenmoor::tool ALIAS brenmoor_tool)\n",
         "kiv_core/CMakeLists.txt": KIV_CORE_LISTS + "brenmoor_library(brenmoor_kiv_bundled none "
                                                     "DEPS brenmoor_bundle)\n"},
        ["brenmoor_kiv_bundled of kiv_core/ (layer 3) links brenmoor_tool of the higher tool/ (layer 5)"]),
}


def planted_tree():
    """The clean tree with every offence written over it (no two write one file)."""
    tree = dict(CLEAN)
    written = {}
    for kind, (files, _) in OFFENCES.items():
        for path, text in files.items():
            if path in written:
                # Two offences on one CMake file: both texts extend the clean one.
                clean = CLEAN[path]
                assert text.startswith(clean), (kind, written[path])
                text = tree[path] + text[len(clean):]
            written[path] = kind
            tree[path] = text
    return tree


def build_folder():
    """The build folder this test runs in (ctest runs it in build/*/tests), else None."""
    here = os.getcwd()
    while here != os.path.dirname(here):
        if os.path.isfile(os.path.join(here, "CMakeCache.txt")):
            return here
        here = os.path.dirname(here)
    return None


def run(what, command):
    """Runs a command within what is left of the shared deadline; status and output."""
    left = DEADLINE_SECONDS - (time.monotonic() - STARTED)
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=max(left, 1),
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"stopped at {what}: the shared deadline of {DEADLINE_SECONDS} s ran out")
    return done.returncode, done.stdout + done.stderr


def configure(what, root, *environment):
    """A build folder of its own for the tree, configured once; the configure's status and
    output (a link against the layers stops it, after its walk has written what it found)."""
    for name in ("Brenmoor.cmake", "BrenmoorLayers.cmake", "BrenmoorGtestEntries.cmake"):
        shutil.copy(os.path.join(TOP, "cmake", name), os.path.join(root, "cmake", name))
    build = os.path.join(root, "build", "normal")
    status, output = run(f"{what}: configure", ["env", *environment, "cmake", "-S", root, "-B", build, "-G", "Ninja",
                                                  "-DBRENMOOR_LIBRARY_PCH=OFF"])
    return build, status, output


def check(what, root, build, *options):
    return run(f"{what}: check-layers", [sys.executable, CHECK, "--root", root, "--build", build, *options])


class CheckLayersTest(unittest.TestCase):
    work = None

    @classmethod
    def setUpClass(cls):
        # In the build folder, not /tmp: what a killed run leaves is removed at the next.
        place = build_folder() or os.path.join(TOP, "build")
        # By its real path, as the check names the folders it reads.
        cls.work = os.path.join(os.path.realpath(place), "check_layers_test.work")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)

    def tree(self, name, files):
        root = os.path.join(self.work, name)
        os.makedirs(os.path.join(root, "cmake"))
        write_tree(root, {path: text for path, text in files.items() if not isinstance(text, Link)})
        for path, target in files.items():
            if isinstance(target, Link):
                os.symlink(target, os.path.join(root, path))
        return root

    def test_clean_tree_passes_and_an_unreadable_table_is_status_2(self):
        root = self.tree("clean", CLEAN)
        build, status, output = configure("the clean tree", root)
        self.assertEqual(status, 0, output)
        status, output = check("the clean tree", root, build)
        self.assertEqual(status, 0, output)
        self.assertRegex(output, r"the links of \d+ targets, the include folders of 12 objects and 22 files' 16 "
                                 "includes of project headers follow")
        # The table is read at every configure, and the next build configures again after an
        # edit of it.
        status, output = run("the clean tree: its build's inputs", ["ninja", "-C", build, "-t", "query", "build.ninja"])
        self.assertEqual(status, 0, output)
        self.assertIn(os.path.join(root, "HACKING.md"), output.split())
        # One offence, read from what the configure wrote.
        write_tree(root, {"platform/seam.h": '#include "wyrcr/wyrcr.h"\n'})
        status, output = check("the clean tree with one offence", root, build, "--configured")
        self.assertEqual(status, 1, output)
        self.assertIn("check-layers: 1 offence against the layers in 22 files:\n", output)
        write_tree(root, {"HACKING.md": "# no table\n"})
        status, output = check("a tree without its table", root, build)
        self.assertEqual(status, 2, output)
        self.assertIn('HACKING.md has no heading "## The layers, bottom up"', output)

    def test_every_offence_is_reported(self):
        root = self.tree("planted", planted_tree())
        # Configured as the check configures: past the offences of the walk, to the objects'
        # compile commands.
        build, status, output = configure("the planted tree", root, "BRENMOOR_LAYERS_REPORT=1")
        self.assertEqual(status, 0, output)
        self.assertIn("layer check: 18 offences, which scripts/check-layers reports", output)
        status, output = check("the planted tree", root, build, "--configured")
        self.assertEqual(status, 1, output)
        reported = [line.strip() for line in output.splitlines()[1:]]
        places = {"root": root, "parent": os.path.dirname(root)}
        for kind, (_, lines) in OFFENCES.items():
            with self.subTest(kind):
                for line in lines:
                    self.assertIn(line.format(**places), reported)
        expected = sorted(line.format(**places) for _, lines in OFFENCES.values() for line in lines)
        self.assertEqual(sorted(reported), expected)
        # The build so configured does not build: it configures again, and stops at the
        # walk's offences; the objects' include folders are then not read from what an
        # earlier configure wrote.
        status, output = run("the planted tree: its build", ["ninja", "-C", build, "build.ninja"])
        self.assertNotEqual(status, 0, output)
        self.assertIn("layer check: 18 offences against the layers", output)
        status, output = check("the planted tree, configured again", root, build, "--configured")
        self.assertEqual(status, 1, output)
        self.assertIn(f"{build}/compile_commands.json is older than the last configure", output)
        self.assertNotIn(", an object of ", output)

    def test_real_tree_passes(self):
        build = build_folder()
        if build is None or not os.path.isfile(os.path.join(build, "brenmoor_layers.txt")):
            self.skipTest("not run in a configured build folder of the tree")
        # The build's own configure ran the link half; the include half reads what it wrote.
        status, output = run("the real tree", [sys.executable, CHECK, "--root", TOP, "--build", build,
                                               "--configured"])
        self.assertEqual(status, 0, output)


def stop(signal_number, _):
    # A stop (ctest's, a user's) removes the scratch folder too.
    shutil.rmtree(CheckLayersTest.work, ignore_errors=True)
    os._exit(128 + signal_number)


if __name__ == "__main__":
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop)
    unittest.main()
