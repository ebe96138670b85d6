#!/usr/bin/env python3
# README's roads, read as a user types them: every road under "Roads to the device" whose
# commands run a program of the build (a path under build/normal/, or $B/) gives, before its
# first such command, the one build line of scripts/lib/build.sh with its targets; each path
# its commands run is built by one of those targets (a folder: holds one of their files),
# and each target named builds one of them. A brenmoor run on a device other than a remote
# one (every device object makes /var/log/kiv) goes through nsrun with --tmpfs /var/log,
# and one on a device that reads kiv.conf (in band, JTAG) shows its own as /etc/kiv, so
# that no command of the README writes into the machine's own. No road names a fixed path
# below /tmp: its state would stay there after it and be shared by every user of the
# machine, where a scratch folder of its own (mktemp -d) is removed at its end. Every other
# path of the README under the build is one the build makes.
#
# The programs the roads and the demos build (their build lines' and `demo_build` lines'
# targets) are programs of their own, not test support: a configure without the tests has
# each of them, with the same files.
#
# Targets and their files come from the configured build's ninja file (ninja -t query and
# ninja -t targets), without building anything. A table of small faulty READMEs checks that
# the checker names each fault.
#
#   readme_roads_test.py SOURCE_DIR BUILD_DIR NINJA CMAKE    (status 77 when BUILD_DIR is
#                                                              not a configured Ninja build)
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
BUILD_LINE = ("bash -c 'source scripts/lib/build.sh && configure_normal_build && "
              "build_in build/normal \"$@\"' - ")
# A path of the build: under build/normal/ from the top of the tree, or under $B/ (the
# in-band steps' absolute build/normal).
BUILD_PATH = re.compile(r"(?:(?<![\w.-])build/normal|\$B)/([^\s:`'\"()]*)")
REMOTE_NAME = re.compile(r"^[^,/\s]+:[^,\s]*,\S+$")
KIV_CONF_NAME = re.compile(r"^(lid-|ibdr-)|korjtag")
TOOL = "tool/brenmoor"
# The namespace runner, wherever the build puts it (the targets check where).
NSRUN = re.compile(r"/nsrun(\s|$)")
# A path below /tmp given whole, not one below a variable or another folder.
FIXED_TMP = re.compile(r"(?<![\w.$}/-])/tmp/[^\s`'\";:]+")

# A demo's build of its programs: demo_build CALLER TARGET... || ...
DEMO_BUILD = re.compile(r"^demo_build \S+ ([^|\n]+)", re.M)

SOURCE_DIR = BUILD_DIR = NINJA = CMAKE = None


def commands(text):
    """The commands of a piece of README, in order: each line of an indented code block
    (lines continued by a backslash joined) and each inline code span of the prose."""
    found = []
    prose_lines = []
    pending = None
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped and len(line) - len(line.lstrip(" ")) >= 4:
            pending = stripped if pending is None else pending + " " + stripped
            if pending.endswith("\\"):
                pending = pending[:-1].rstrip()
            else:
                found.append((len(prose_lines), pending))
                pending = None
            continue
        prose_lines.append(line)
    prose = "\n".join(prose_lines)
    for span in re.finditer(r"`([^`]+)`", prose):
        found.append((prose.count("\n", 0, span.start()), span.group(1).replace("\n", " ")))
    # A code line comes before the prose line it precedes (a stable sort keeps it first).
    return [command for _, command in sorted(found, key=lambda item: item[0])]


def sections(readme):
    """The roads: (title, text) of each "###" section under "## Roads to the device", and
    the README's text outside them."""
    part = re.search(r"^## Roads to the device\n(.*?)(?=^## )", readme, re.M | re.S)
    if not part:
        return [], readme
    roads = re.split(r"^### (.*)\n", part.group(1), flags=re.M)
    outside = readme[:part.start()] + roads[0] + readme[part.end():]
    return list(zip(roads[1::2], roads[2::2])), outside


def build_paths(command):
    return [match.group(1).rstrip(".,") for match in BUILD_PATH.finditer(command)
            if match.group(1).rstrip(".,/")]


def made_by(path, outputs):
    """Whether the outputs make the path: the file itself, or a file in the folder."""
    path = path.rstrip("/")
    return path in outputs or any(os.path.dirname(output) == path for output in outputs)


def brenmoor_faults(title, command):
    """A brenmoor run that could write into the machine's /var/log or read its /etc/kiv."""
    if TOOL not in command:
        return []
    device = re.search(r"(?:^|\s)(?:-d|--zva_device)\s+(\S+)", command)
    if not device or REMOTE_NAME.match(device.group(1)):
        return []
    before = command[:command.index(TOOL)]
    faults = []
    if not NSRUN.search(before) or not re.search(r"--tmpfs\s+/var/log(\s|$)", before):
        faults.append("%s: runs brenmoor on %s outside nsrun --tmpfs /var/log (it makes "
                      "/var/log/kiv): %s" % (title, device.group(1), command))
    elif KIV_CONF_NAME.search(device.group(1)) and not re.search(r"--replace\s+\S+:/etc/kiv(\s|$)",
                                                                 before):
        faults.append("%s: runs brenmoor on %s without a kiv.conf of its own shown as "
                      "/etc/kiv: %s" % (title, device.group(1), command))
    return faults


def is_mention(command):
    """A path named in the prose, not run: one word, the path alone."""
    return len(command.split()) == 1


def road_faults(readme, outputs_of, all_outputs):
    """Every fault of the README's roads, one line each. outputs_of(targets) gives each
    target's files (relative to the build) or raises LookupError naming an unknown one;
    all_outputs is every file the build makes."""
    faults = []
    roads, outside = sections(readme)
    for title, text in roads:
        found = commands(text)
        lines = [i for i, command in enumerate(found) if command.startswith(BUILD_LINE)]
        build_at = lines[0] if lines else len(found)
        targets = found[build_at][len(BUILD_LINE):].split() if lines else []
        try:
            outputs = outputs_of(targets)
        except LookupError as unknown:
            faults.append("%s: names a target the build does not have: %s" % (title, unknown))
            outputs = None
        files = [output for target_files in (outputs or {}).values() for output in target_files]
        used = []
        fixed = []
        for i, command in enumerate(found):
            if i in lines:
                continue
            faults += brenmoor_faults(title, command)
            fixed += FIXED_TMP.findall(command)
            paths = build_paths(command)
            if paths and i < build_at and not is_mention(command):
                faults.append("%s: runs %s before a build line names its targets" % (title, paths[0]))
            for path in paths:
                used.append(path)
                if outputs is not None and not made_by(path, files):
                    faults.append("%s: runs %s, which none of its targets (%s) builds"
                                  % (title, path, " ".join(targets) or "none"))
        if fixed:
            faults.append("%s: keeps its state in %s, a fixed path that stays after it and that every "
                          "user of the machine shares: make a scratch folder (mktemp -d) and remove it"
                          % (title, fixed[0]))
        for target, target_files in (outputs or {}).items():
            if not any(made_by(path, target_files) for path in used):
                faults.append("%s: builds %s, which none of its commands runs" % (title, target))
    for command in commands(outside):
        for path in build_paths(command):
            if not made_by(path, all_outputs):
                faults.append("outside the roads: %s is made by no target of the build" % path)
    return list(dict.fromkeys(faults))


def ninja(*arguments, build_dir=None):
    """ninja's answer on standard output; standard error (a preload's warning, say) apart."""
    return subprocess.run([NINJA, "-C", build_dir or BUILD_DIR, "-t", *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=False)


def build_outputs_of(targets, build_dir=None):
    """Each target's files, from the phony edge CMake writes for it (in BUILD_DIR unless
    another build is named)."""
    if not targets:
        return {}
    run = ninja("query", *targets, build_dir=build_dir)
    if run.returncode != 0:
        raise LookupError((run.stdout + run.stderr).strip())
    outputs = {}
    target = None
    state = None
    for line in run.stdout.splitlines():
        if not line.startswith(" "):
            target = line.rstrip(":")
            outputs[target] = []
        elif line.strip().startswith("input:"):
            state = "input"
        elif line.strip() == "outputs:":
            state = "outputs"
        elif state == "input":
            outputs[target].append(line.strip())
    return outputs


def build_all_outputs():
    run = ninja("targets", "all")
    if run.returncode != 0:
        raise RuntimeError(run.stdout + run.stderr)
    return [line.rsplit(": ", 1)[0] for line in run.stdout.splitlines() if ": " in line]


# Small READMEs, each with one fault, and a word of the line that must name it. The build
# they are checked against: two programs, a library in a folder of its own and nsrun.
FAKE_OUTPUTS = {"prog": ["tool/brenmoor"], "server": ["sim/server"],
                "lib": ["sim/libs/liblib.so.1"], "nsrun": ["nsrun/nsrun"]}
BUILD = "    " + BUILD_LINE
GOOD = ("## Roads to the device\n\n### Good\n\nIts library, `build/normal/sim/libs/`:\n\n" + BUILD + "prog server lib nsrun\n\n"
        "    LD_LIBRARY_PATH=$PWD/build/normal/sim/libs build/normal/sim/server &\n"
        "    build/normal/nsrun/nsrun --tmpfs /var/log -- build/normal/tool/brenmoor x -d ndc-0\n\n"
        "Then `build/normal/tool/brenmoor hart_group query -d 127.0.0.1:N,sim_dev` over TCP.\n\n"
        "## Next\n")
FAULTY = [
    ("no build line", GOOD.replace(BUILD + "prog server lib nsrun\n", ""), "before a build line"),
    ("a build line after the first command",
     GOOD.replace(BUILD + "prog server lib nsrun\n\n", "") .replace("## Next", BUILD + "prog server lib nsrun\n\n## Next"),
     "before a build line"),
    ("another build line's form", GOOD.replace(BUILD_LINE, "cmake --build build/normal --target "),
     "before a build line"),
    ("a program no named target builds", GOOD.replace("prog server lib", "prog lib"), "sim/server"),
    ("a folder no named target fills", GOOD.replace("server lib nsrun", "server nsrun"), "sim/libs"),
    ("a target the build lacks", GOOD.replace("lib nsrun", "lib nsrun other"), "other"),
    ("a target no command runs", GOOD.replace("sim/server &", "sim/libs &"), "builds server"),
    ("brenmoor outside nsrun",
     GOOD.replace("build/normal/nsrun/nsrun --tmpfs /var/log -- ", ""), "outside nsrun"),
    ("nsrun without a tmpfs on /var/log", GOOD.replace("--tmpfs /var/log", "--tmpfs /tmp"),
     "outside nsrun"),
    ("a device that reads kiv.conf without its own",
     GOOD.replace("-d ndc-0", "-d lid-1"), "/etc/kiv"),
    ("state in a fixed /tmp path", GOOD.replace("sim/server &", "sim/server --state /tmp/s.state &"),
     "/tmp/s.state"),
    ("a stale path outside the roads", "In `build/normal/tests/support/nsrun`.\n" + GOOD,
     "tests/support/nsrun"),
    ("$B paths too", GOOD.replace("build/normal/sim/server &", "$B/sim/other &"), "sim/other"),
]


def fake_outputs_of(targets):
    unknown = [target for target in targets if target not in FAKE_OUTPUTS]
    if unknown:
        raise LookupError("unknown target '%s'" % unknown[0])
    return {target: FAKE_OUTPUTS[target] for target in targets}


class CheckerTest(unittest.TestCase):
    def test_a_good_road_passes(self):
        all_outputs = [o for files in FAKE_OUTPUTS.values() for o in files]
        self.assertEqual(road_faults(GOOD, fake_outputs_of, all_outputs), [])

    def test_each_fault_is_named(self):
        all_outputs = [o for files in FAKE_OUTPUTS.values() for o in files]
        for name, readme, word in FAULTY:
            with self.subTest(name):
                faults = road_faults(readme, fake_outputs_of, all_outputs)
                self.assertTrue(any(word in fault for fault in faults), faults)


class ReadmeTest(unittest.TestCase):
    def test_every_road_builds_what_it_runs_and_writes_only_its_scratch(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        roads, _ = sections(text)
        self.assertGreaterEqual(len(roads), 8, "the roads' sections were not found")
        faults = road_faults(text, build_outputs_of, build_all_outputs())
        self.assertEqual(faults, [], "\n" + "\n".join(faults))


def roads_and_demos_targets(readme):
    """Every target a road's build line or a demo's `demo_build` line names."""
    targets = []
    for _, text in sections(readme)[0]:
        for command in commands(text):
            if command.startswith(BUILD_LINE):
                targets += command[len(BUILD_LINE):].split()
    for demo in sorted(glob.glob(os.path.join(SOURCE_DIR, "scripts", "run-demo-*"))):
        with open(demo, encoding="utf-8") as f:
            for line in DEMO_BUILD.findall(f.read()):
                targets += line.split()
    return list(dict.fromkeys(targets))


class WithoutTestsTest(unittest.TestCase):
    def test_the_roads_and_demos_programs_need_no_tests(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
            targets = roads_and_demos_targets(readme.read())
        for program in ("brenmoor_sim_fuse", "brenmoor_sim_ib_responder", "nsrun"):
            self.assertIn(program, targets, "the roads' and demos' build lines were not found")
        scratch = tempfile.mkdtemp(prefix="without-tests-", dir=BUILD_DIR)
        try:
            configure = subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", scratch, "-G", "Ninja",
                                        "-DCMAKE_MAKE_PROGRAM=" + NINJA, "-DBRENMOOR_TESTS=OFF"],
                                       capture_output=True, text=True, check=False)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            lacking = []
            for target in targets:
                try:
                    without_tests = build_outputs_of([target], build_dir=scratch)
                except LookupError:
                    lacking.append(target)
                    continue
                self.assertEqual(without_tests, build_outputs_of([target]), "the files of " + target)
            self.assertEqual(lacking, [], "targets a configure without the tests lacks")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def main():
    global SOURCE_DIR, BUILD_DIR, NINJA, CMAKE
    if len(sys.argv) != 5:
        sys.exit("usage: readme_roads_test.py SOURCE_DIR BUILD_DIR NINJA CMAKE")
    SOURCE_DIR, BUILD_DIR, NINJA, CMAKE = sys.argv[1:]
    if not os.path.exists(os.path.join(BUILD_DIR, "build.ninja")):
        print("%s is not a Ninja build: nothing to read the targets from" % BUILD_DIR)
        sys.exit(SKIP)
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
