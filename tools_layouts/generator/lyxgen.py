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
    try:
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                os.utime(path, None)
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(tmp, path)


def generate(path, out_dir):
    db = load(path)
    emitter = Emitter(db, os.path.basename(path))
    header = emitter.header()
    sources = emitter.sources()
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, db.name + "_layouts.h"), header)
    for part, source in enumerate(sources):
        suffix = "" if part == 0 else "_part%d" % (part + 1)
        write_if_changed(os.path.join(out_dir, db.name + "_layouts" + suffix + ".cpp"), source)
    write_if_changed(os.path.join(out_dir, db.name + "_layouts_info.h"), emitter.info_header())
    write_if_changed(os.path.join(out_dir, db.name + "_layouts_info.cpp"), emitter.info_source())


def main(argv):
    parser = argparse.ArgumentParser(description="layout generator")
    parser.add_argument("--out-dir")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--registry", action="store_true")
    parser.add_argument("--c-sizes", metavar="FILE")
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
