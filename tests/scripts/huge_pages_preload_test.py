#!/usr/bin/env python3
# The normal build's compiler launcher (configure_normal_build in scripts/lib/build.sh): it
# preloads the library huge_pages_preload builds, and a program run as the launcher runs a
# compiler gets each private, writable, anonymous mapping of 2 MiB or more advised onto
# transparent huge pages ("hg" among the mapping's flags), and smaller ones left as they
# are. Skips where the system gives no huge pages on request.
#
#   huge_pages_preload_test.py TOP
import os
import shutil
import subprocess
import sys

from script_verdict import exit_with, in_scratch

# Maps private anonymous memory of each size given, and prints, for each, whether the
# mapping that holds it has "hg" among its flags.
PROBE = r"""import ctypes, mmap, sys
sizes = [int(size) for size in sys.argv[1:]]
maps = [mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS) for size in sizes]
starts = [ctypes.addressof(ctypes.c_char.from_buffer(m)) for m in maps]
ranges = []
with open("/proc/self/smaps") as smaps:
    for line in smaps:
        field = line.split()[0]
        if field == "VmFlags:":
            ranges[-1][2] = line.split()[1:]
        elif not field.endswith(":"):
            ranges.append([int(end, 16) for end in field.split("-")] + [[]])
for size, at in zip(sizes, starts):
    print(size, any(low <= at < high and "hg" in flags for low, high, flags in ranges))
"""


def launcher(top, scratch):
    """The compiler launcher configure_normal_build gives, with configure_build in its place
    printing its arguments, in a copy of the scripts under `scratch`."""
    for name in ("scripts/lib/build.sh", "cmake/huge_pages_preload.c"):
        os.makedirs(os.path.join(scratch, os.path.dirname(name)), exist_ok=True)
        shutil.copy(os.path.join(top, name), os.path.join(scratch, name))
    shown = subprocess.run(["bash", "-c", "source scripts/lib/build.sh\nconfigure_build() { printf '%s\\n' \"$@\"; }\n"
                            "configure_normal_build"], cwd=scratch, capture_output=True, text=True, check=True)
    for argument in shown.stdout.splitlines():
        if argument.startswith("-DCMAKE_CXX_COMPILER_LAUNCHER="):
            return argument.split("=", 1)[1]
    return None


def check(top, scratch):
    failures = []
    words = launcher(top, scratch)
    if not words:
        return ["configure_normal_build gives no compiler launcher"]
    sizes = [str(2 << 20), str(8 << 20), str(1 << 20)]
    probe = subprocess.run(words.split(";") + [sys.executable, "-c", PROBE] + sizes, capture_output=True, text=True)
    got = dict(line.split() for line in probe.stdout.splitlines())
    expected = {sizes[0]: "True", sizes[1]: "True", sizes[2]: "False"}
    if probe.returncode != 0 or got != expected:
        failures.append("a program under the launcher %r: huge pages %s, not %s (%s)" %
                        (words, got, expected, probe.stderr.strip()))
    return failures


def main():
    top = os.path.realpath(sys.argv[1])
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            modes = f.read()
    except OSError:
        modes = ""
    if "[always]" not in modes and "[madvise]" not in modes:
        print("skipped: no transparent huge pages on request here")
        sys.exit(77)
    exit_with(in_scratch(None, "huge-pages-", lambda scratch: check(top, scratch)))


if __name__ == "__main__":
    main()
