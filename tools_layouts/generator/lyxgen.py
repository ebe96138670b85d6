#!/usr/bin/env python3
"""Layout generator: reads a layout description (.lyd), checks it and writes
<out-dir>/<database>_layouts.h, <out-dir>/<database>_layouts.cpp and _part2.cpp .. _part4.cpp
(structures and operations), and <out-dir>/<database>_layouts_info.h/.cpp (the layout table
that generic tests walk; the product does not link it).

  lyxgen.py --out-dir DIR DESCRIPTION     check and generate one database
  lyxgen.py --check DESCRIPTION...        check only
  lyxgen.py --registry --out-dir DIR DB.. write layout_registry.h/.cpp listing the databases
  lyxgen.py --c-sizes FILE DESCRIPTION... write a C source comparing sizeof in C with the
                                          layout tables
  --stamp FILE                            with any of the above: write FILE after success

An output whose content is unchanged is not written again (its time stays as it was).

Exits with status 1 and one message per problem on standard error when a description is
not sound; nothing is written then.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from lyx_check import check_database  # noqa: E402
from lyx_emit import Emitter, emit_c_sizes, emit_registry  # noqa: E402
from lyx_parse import DescriptionError, parse_description  # noqa: E402


def load(path):
    """Parses and checks a description; raises DescriptionError with every problem."""
    db = parse_description(path)
    errors = check_database(db, path)
    if not db.layouts:
        errors.append("%s: the database describes no layout" % path)
    if errors:
        raise DescriptionError(errors)
    return db


def write_if_changed(path, text):
    """Writes the file only when its content differs, and otherwise leaves it untouched, so
    that what is compiled from it is not compiled again (the build's stamp file records
    that the generation ran)."""
    try:
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(tmp, path)


def generate(path, out_dir):
    """Every output is made in memory first, so a description refused at any step leaves
    the output directory as it was."""
    db = load(path)
    emitter = Emitter(db, os.path.basename(path))
    outputs = [(db.name + "_layouts.h", emitter.header())]
    for part, source in enumerate(emitter.sources()):
        suffix = "" if part == 0 else "_part%d" % (part + 1)
        outputs.append((db.name + "_layouts" + suffix + ".cpp", source))
    outputs.append((db.name + "_layouts_info.h", emitter.info_header()))
    outputs.append((db.name + "_layouts_info.cpp", emitter.info_source()))
    os.makedirs(out_dir, exist_ok=True)
    for name, text in outputs:
        write_if_changed(os.path.join(out_dir, name), text)


def main(argv):
    parser = argparse.ArgumentParser(description="layout generator")
    parser.add_argument("--out-dir")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--registry", action="store_true")
    parser.add_argument("--c-sizes", metavar="FILE")
    parser.add_argument("--stamp", metavar="FILE",
                        help="written after a successful generation, whatever changed")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args(argv)
    try:
        if args.registry:
            if not args.out_dir:
                parser.error("--registry needs --out-dir")
            header, source = emit_registry(args.inputs)
            os.makedirs(args.out_dir, exist_ok=True)
            write_if_changed(os.path.join(args.out_dir, "layout_registry.h"), header)
            write_if_changed(os.path.join(args.out_dir, "layout_registry.cpp"), source)
        elif args.c_sizes:
            text = emit_c_sizes([load(path) for path in args.inputs])
            os.makedirs(os.path.dirname(os.path.abspath(args.c_sizes)), exist_ok=True)
            write_if_changed(args.c_sizes, text)
        elif args.check:
            for path in args.inputs:
                load(path)
        else:
            if not args.out_dir or len(args.inputs) != 1:
                parser.error("give --out-dir and one description")
            generate(args.inputs[0], args.out_dir)
        if args.stamp:
            with open(args.stamp, "w", encoding="utf-8") as handle:
                handle.write("generated\n")
    except DescriptionError as exc:
        for message in exc.messages:
            print("error: " + message, file=sys.stderr)
        return 1
    except OSError as exc:
        print("error: %s" % exc, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
