#!/usr/bin/env python3
# The namespace runner (the nsrun program), against a small tree of its own.
#
# Good uses, as a table of option orders and paths (with ':', ',', blanks and symbolic links
# in every position): the command writes a file into every replaced or emptied folder, and
# the file must arrive in the replacement's FROM on the disk and nowhere else (a tmpfs keeps
# it); nothing else in the tree changes, the scratch folder included. The command's standard
# error and exit status come through. nsrun's scratch folder lies in a folder that the
# overlays for missing targets cover.
#
# Writes beside a target, as a table: each setup runs once with its targets there and once
# without, and every write into what the tree held before (a folder, a file, a FIFO) must land
# in the same place on the disk both times.
#
# Wrong uses, as a table: each is refused with status 2 and its own "nsrun: " line before
# anything is made. TMPDIR then names a folder that does not exist, so that a check made only
# after the scratch folder would end in mktemp's failure instead. That is also why a run that
# failed to refuse a target right below / still would not create it in the machine's own root
# (where it would land, as an overlay of / is not seen); its name is unique to the run,
# checked to be absent before and after, and removed if made all the same. A wrong command
# line, as a table too, gets the reason, the usage's first line and where the rest is.
#
# Stops, as a table: HUP, INT or TERM sent to the process group, to nsrun's pid alone, typed
# as Ctrl-C at nsrun's terminal, or a hangup of the terminal whose session nsrun leads. The
# command runs in nsrun's place: it has nsrun's pid, counts the stops it gets (each must
# reach it once) and ends with a status of its own, which is nsrun's. A stop pending before
# nsrun starts, or sent as nsrun enters a system call of its set-up (by strace), ends nsrun
# with 128+N without the command and leaves no scratch folder; the command gets the signal
# mask, the ignored signals and the pending ones nsrun was started with. A command that
# cannot be run ends nsrun with 127 or 126 and its "nsrun: " line.
#
# The scratch folder, as a table of setups: it is gone from TMPDIR while the command runs
# (whatever covers its path in the namespace), and a SIGKILL to the pid of the run leaves
# nothing of it: no scratch folder, no process.
#
#   nsrun_test.py NSRUN     (status 77 without root or a usable mount namespace)
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

NSRUN = None
SKIP = 77
# A guard against runs that never end, shared by all of them, not a bound on a slow one.
GUARD_S = 150
deadline = None

WRITTEN = "written-by-nsrun"
STDERR = "the command's standard error\n"
STATUS = 7
# Writes into each folder named as an argument, says so on standard error, ends with 7.
WRITER = ["sh", "-c", 'for d; do echo x >"$d/%s" || exit 1; done; printf "%%s" "%s" >&2; exit %d'
          % (WRITTEN, STDERR, STATUS), "writer"]

# The fixture: {T} a folder of the disk with an existing folder, a file and the scratch
# folder (TMPDIR); {X} a folder holding {F}; {A}, {B}, {C} replacement folders ({A} with a
# folder "in"); {O} a folder whose name holds ':', ',' and a blank, holding {P}, a
# replacement folder named alike; {Q} a folder whose name ends in ':', so that "{Q}/..."
# holds ":/" (beside a folder named without the ':'); {U} a folder whose name ends in ':'
# too, with no folder named without it. Symbolic links: {T}/to-exists (relative) and {LT}
# (absolute) lead to {T}/exists and {T}; {LA} to {A}; {LO} to {O}; {LS} to /proc/self.
FOLDERS = ["cwd", "disk/T/exists", "disk/T/sub/old", "disk/T/scratch", "disk/X/F",
           "from/A/in", "from/B", "from/C", "disk/o d:1,2/p q:3,4", "disk/Q:/in",
           "disk/Q", "disk/U:/in"]
FILES = ["disk/T/file"]
KEYS = {"R": "", "T": "disk/T", "X": "disk/X", "F": "disk/X/F",
        "A": "from/A", "B": "from/B", "C": "from/C", "O": "disk/o d:1,2", "P": "disk/o d:1,2/p q:3,4",
        "Q": "disk/Q:", "U": "disk/U:", "LT": "links/T", "LA": "links/A", "LO": "links/o d:,", "LS": "links/self"}
# name: where it leads, relative to the link's folder or absolute ({...} filled in).
LINKS = {"disk/T/to-exists": "exists", "links/T": "{T}", "links/A": "{A}", "links/o d:,": "{O}",
         "links/self": "/proc/self"}
# {N}: a folder right below / that does not exist, unique to this run.
RIGHT_BELOW_ROOT = "/brenmoor-nsrun-test-made-on-the-machine.%d" % os.getpid()

# name: (options, {folder the command writes into: FROM where it must arrive, None for a tmpfs})
GOOD = {
    "an existing target, then a missing one beside it":
        (["--replace", "{A}:{T}/exists", "--replace", "{B}:{T}/new"],
         {"{T}/exists": "{A}", "{T}/new": "{B}"}),
    "a missing target, then an existing one beside it":
        (["--replace", "{B}:{T}/new", "--replace", "{A}:{T}/exists"],
         {"{T}/exists": "{A}", "{T}/new": "{B}"}),
    "missing targets beside each other and below a missing folder":
        (["--replace", "{A}:{T}/new1", "--replace", "{B}:{T}/new2", "--replace", "{C}:{T}/new3/deep"],
         {"{T}/new1": "{A}", "{T}/new2": "{B}", "{T}/new3/deep": "{C}"}),
    "an existing target deeper than the overlay for a missing one":
        (["--replace", "{A}:{T}/sub/old", "--replace", "{B}:{T}/new/deep"],
         {"{T}/sub/old": "{A}", "{T}/new/deep": "{B}"}),
    "missing targets in two folders, the scratch folder in the first":
        (["--replace", "{A}:{T}/new", "--replace", "{B}:{X}/new"],
         {"{T}/new": "{A}", "{X}/new": "{B}"}),
    "a FROM inside a folder overlaid for a missing target":
        (["--replace", "{B}:{X}/new", "--replace", "{F}:{T}/exists"],
         {"{T}/exists": "{F}", "{X}/new": "{B}"}),
    "a FROM that is another replacement's TO, mounted on before it":
        (["--replace", "{A}:{T}/exists", "--replace", "{T}/exists:{X}/F"],
         {"{T}/exists": "{A}", "{X}/F": "{T}/exists"}),
    "a FROM that is the folder overlaid to make its own missing TO":
        (["--replace", "{T}:{T}/new"],
         {"{T}/new": "{T}"}),
    "a target inside a missing one, named first":
        (["--replace", "{C}:{T}/new/in", "--replace", "{A}:{T}/new"],
         {"{T}/new": "{A}", "{T}/new/in": "{C}"}),
    "a replacement inside a missing tmpfs folder, a tmpfs, a target with .. and //":
        (["--replace", "{A}:{T}/new/x", "--tmpfs", "{T}/new", "--tmpfs", "{T}/exists",
          "--replace", "{B}:{T}/sub/../sub//old/"],
         {"{T}/new/x": "{A}", "{T}/new": None, "{T}/exists": None, "{T}/sub/old": "{B}"}),
    "':', ',' and blanks in a FROM, an existing TO and a missing TO's parent":
        (["--replace", "{P}:{O}/new", "--replace", "{B}:{P}", "--tmpfs", "{O}/t m:p,"],
         {"{O}/new": "{P}", "{P}": "{B}", "{O}/t m:p,": None}),
    "':', ',' and blanks in a missing TO itself, and a missing TO below it":
        (["--replace", "{A}:{T}/n e:w,1", "--replace", "{B}:{T}/n:2/d,3 x"],
         {"{T}/n e:w,1": "{A}", "{T}/n:2/d,3 x": "{B}"}),
    "a FROM:TO whose first \":/\" leaves no folder FROM, a later one does":
        (["--replace", "{U}/in:{T}/exists"],
         {"{T}/exists": "{U}/in"}),
    "\":/\" in a FROM and in a TO, given as two words":
        (["--replace-pair", "{Q}/in", "{T}/exists", "--replace-pair", "{A}", "{Q}/new"],
         {"{T}/exists": "{Q}/in", "{Q}/new": "{A}"}),
    "a symbolic link as a FROM, as an existing TO and in a missing TO's path":
        (["--replace", "{LA}:{T}/to-exists", "--replace", "{B}:{LT}/new", "--tmpfs", "{LO}/t"],
         {"{T}/to-exists": "{A}", "{T}/exists": "{A}", "{T}/new": "{B}", "{O}/t": None}),
    "a target inside another one named through a symbolic link":
        (["--tmpfs", "{LT}/new", "--replace", "{A}:{T}/new/x", "--replace", "{C}:{LT}/exists"],
         {"{T}/new": None, "{T}/new/x": "{A}", "{T}/exists": "{C}"}),
}

# name: (options, their targets, the folders and the files the command writes into beside
# them). Each runs with its targets there, then without.
BESIDE = {
    "a missing replacement beside the folders written":
        (["--replace", "{A}:{T}/lock"], ["{T}/lock"], ["{T}/exists", "{T}/sub/old", "{T}/scratch"], ["{T}/file"]),
    "a missing tmpfs folder below a missing folder":
        (["--tmpfs", "{T}/run/lock"], ["{T}/run/lock"], ["{T}/exists"], ["{T}/file"]),
    "missing targets in two folders, one inside the other":
        (["--replace", "{A}:{T}/lock", "--tmpfs", "{T}/sub/new"], ["{T}/lock", "{T}/sub/new"],
         ["{T}/sub/old", "{T}/exists"], ["{T}/file"]),
    "a missing target whose parent holds ':' and ','":
        (["--replace", "{A}:{O}/lock"], ["{O}/lock"], ["{P}"], []),
}

# name: (options, the line on standard error)
WRONG = {
    "a replacement without a colon":
        (["--replace", "{A}"], "--replace {A} is not FROM:TO"),
    "a replacement without a target":
        (["--replace", "{A}:"], "--replace {A}: is not FROM:TO"),
    "a replacement without a FROM":
        (["--replace", ":{T}/exists"], "--replace :{T}/exists is not FROM:TO"),
    "a good missing target, then a replacement without a colon":
        (["--replace", "{A}:{T}/new", "--replace", "{B}"], "--replace {B} is not FROM:TO"),
    "a relative missing target":
        (["--replace", "{A}:made/here"], "made/here is not an absolute path"),
    "a relative FROM":
        (["--replace", "from/A:{T}/exists"], "from/A is not an absolute path"),
    "a relative tmpfs folder":
        (["--tmpfs", "made"], "made is not an absolute path"),
    "an empty TO, given as two words":
        (["--replace-pair", "{A}", ""], "an empty path is not an absolute path"),
    "a target that is a file":
        (["--replace", "{A}:{T}/file"], "{T}/file is not a directory"),
    "a tmpfs folder that is a file":
        (["--tmpfs", "{T}/file"], "{T}/file is not a directory"),
    "a missing target below a file":
        (["--replace", "{A}:{T}/new", "--replace", "{B}:{T}/file/new"],
         "{T}/file/new cannot be made: {T}/file is not a directory"),
    "a FROM that does not exist":
        (["--replace", "{T}/none:{T}/exists"], "{T}/none is not a directory"),
    "a FROM that is a file":
        (["--replace", "{T}/file:{T}/exists"], "{T}/file is not a directory"),
    "a missing target right below /":
        (["--replace", "{A}:{N}"], "{N} cannot be made: an overlay of / is not seen"),
    "a good missing target, then a tmpfs folder whose nearest existing parent is /":
        (["--replace", "{B}:{T}/new", "--tmpfs", "{N}/deep"],
         "{N}/deep cannot be made: an overlay of / is not seen"),
    "a tmpfs on /":
        (["--tmpfs", "/"], "/ cannot be covered: a mount on it is not seen"),
    "a replacement of / (written with ..)":
        (["--replace", "{A}:/tmp/.."], "/ cannot be covered: a mount on it is not seen"),
    "a target named twice":
        (["--tmpfs", "{T}/new/", "--replace", "{A}:{T}/new"], "{T}/new is named twice"),
    "a target inside a replacement that lacks it":
        (["--replace", "{C}:{T}/new/in", "--replace", "{B}:{T}/new"],
         "{T}/new/in is inside {T}/new but {B}/in does not exist"),
    "a target named twice through a symbolic link":
        (["--tmpfs", "{T}/to-exists", "--replace", "{A}:{T}/exists"],
         "{T}/exists is named twice (as {T}/to-exists and {T}/exists)"),
    "a target named twice through a symbolic link to its folder":
        (["--replace", "{A}:{T}/exists", "--replace", "{B}:{LT}/exists"],
         "{T}/exists is named twice (as {T}/exists and {LT}/exists)"),
    "a target inside a replacement named through a symbolic link, which lacks it":
        (["--replace", "{C}:{LT}/exists/in", "--replace", "{B}:{T}/to-exists"],
         "{T}/exists/in is inside {T}/exists but {B}/in does not exist"),
    "a FROM:TO that splits in two ways":
        (["--replace", "{Q}/in:{T}/exists"],
         "--replace {Q}/in:{T}/exists splits into FROM:TO in more than one way: give --replace-pair FROM TO"),
    "a FROM with ':' that does not exist":
        (["--replace", "{O}/none:{T}/exists"], "{O}/none is not a directory"),
    "a missing target with ':' and ',' below a file":
        (["--replace", "{A}:{T}/file/n:e,w"], "{T}/file/n:e,w cannot be made: {T}/file is not a directory"),
    "a tmpfs on /proc/self":
        (["--tmpfs", "/proc/self"], "/proc/self is under /proc/self, which names nsrun's own process, not the command's"),
    "a good target, then a replacement under /proc/thread-self":
        (["--tmpfs", "{T}/exists", "--replace", "{A}:/proc/thread-self/fdinfo"],
         "/proc/thread-self/fdinfo is under /proc/self, which names nsrun's own process, not the command's"),
    "a tmpfs under /proc/self through a symbolic link":
        (["--tmpfs", "{LS}/fd"], "{LS}/fd is under /proc/self, which names nsrun's own process, not the command's"),
}

# The refusal of a wrong command line: its reason, then these lines.
SYNOPSIS = ("Usage: nsrun [--tmpfs DIR]... [--replace FROM:TO]... [--replace-pair FROM TO]... -- COMMAND [ARGS...]\n"
            "Try 'nsrun --help' for more.\n")
# name: (the whole command line, the reason); "{ran}" is a file the command would make.
USAGE = {
    "an unknown option":
        (["--tmpfs", "{T}/exists", "--tmpfss", "{T}/new", "--", "touch", "{ran}"], "unknown option --tmpfss"),
    "an unknown short option":
        (["-t", "{T}/exists", "--", "touch", "{ran}"], "unknown option -t"),
    "a replacement pair without its TO":
        (["--replace-pair", "{A}", "--", "touch", "{ran}"], "--replace-pair needs two values"),
    "a tmpfs folder missing at the end":
        (["--tmpfs"], "--tmpfs needs a value"),
    "a command without \"--\" before it":
        (["--tmpfs", "{T}/exists", "touch", "{ran}"], "touch is not an option: the command goes after --"),
    "no command after \"--\"":
        (["--tmpfs", "{T}/exists", "--"], "no command"),
}

# name: (the command, nsrun's status, its line on standard error); {T}/file is no program.
CANNOT_RUN = {
    "a command not found": (["brenmoor-nsrun-test-no-such-command"], 127,
                            "cannot run brenmoor-nsrun-test-no-such-command: No such file or directory"),
    "a path that does not exist": (["{T}/none"], 127, "cannot run {T}/none: No such file or directory"),
    "a file that cannot be run": (["{T}/file"], 126, "cannot run {T}/file: Permission denied"),
}

# name: (the system calls of nsrun's set-up, as a regular expression for strace, at whose
# first entry the stop comes, the stop).
STOPS_IN_SETUP = {
    "as the scratch folder is made": ("^mkdir(at)?$", signal.SIGHUP),
    "as the namespace is made": ("^unshare$", signal.SIGINT),
    "as the scratch tmpfs is taken off": ("^umount2$", signal.SIGTERM),
    "as the scratch folder is removed": ("^unlinkat$", signal.SIGTERM),
}

# name: the options; TMPDIR is {T}/scratch.
SCRATCH = {
    "no target": [],
    "a replacement of an existing folder": ["--replace", "{A}:{T}/exists"],
    "the folder of the scratch directory overlaid for a missing target": ["--replace", "{A}:{T}/new"],
    "the folder of the scratch directory covered by a tmpfs": ["--tmpfs", "{T}/scratch"],
}
# The command of the stops: with the stops blocked, it writes "ready:" and its pid into the
# pipe whose descriptor its first argument names, then takes the stops one by one, each a line
# there, until the marker (its second argument) came, then every stop still pending (sent
# before the marker); then it ends with a status of its own, not as a stop would end it.
COUNTED = 5
COUNTER = """
import os, signal, sys
stops = {signal.SIGHUP, signal.SIGINT, signal.SIGTERM}
signal.pthread_sigmask(signal.SIG_BLOCK, stops)
record = os.fdopen(int(sys.argv[1]), "w", buffering=1)
record.write("ready:%%d\\n" %% os.getpid())
marker, taken = int(sys.argv[2]), None
while taken != marker:
    taken = signal.sigwaitinfo(stops).si_signo
    record.write(signal.Signals(taken).name + "\\n")
while info := signal.sigtimedwait(stops, 0):
    record.write(signal.Signals(info.si_signo).name + "\\n")
sys.exit(%d)
""" % COUNTED
# name: (how the stop is sent, the stop, the marker sent to the pid once the command took the
# stop). "ctrl-c" and "hangup" run nsrun as the leader of a session whose terminal is a
# pseudo-terminal: Ctrl-C typed there reaches its foreground process group, nsrun's; its
# master side closed hangs it up, which the kernel tells the session's leader.
STOPS = {
    "HUP sent to the process group": ("group", signal.SIGHUP, signal.SIGTERM),
    "INT sent to the process group": ("group", signal.SIGINT, signal.SIGTERM),
    "TERM sent to the process group": ("group", signal.SIGTERM, signal.SIGHUP),
    "HUP sent to nsrun's pid alone": ("pid", signal.SIGHUP, signal.SIGTERM),
    "INT sent to nsrun's pid alone": ("pid", signal.SIGINT, signal.SIGTERM),
    "TERM sent to nsrun's pid alone": ("pid", signal.SIGTERM, signal.SIGHUP),
    "Ctrl-C typed at nsrun's terminal": ("ctrl-c", signal.SIGINT, signal.SIGTERM),
    "a hangup of the terminal whose session nsrun leads": ("hangup", signal.SIGHUP, signal.SIGTERM),
}


def tree(root):
    """Every folder and file below root, as relative paths (folders end with /)."""
    found = set()
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        found.update(os.path.join(rel, d) + "/" for d in dirs)
        found.update(os.path.join(rel, f) for f in files)
    return found


def time_left():
    left = deadline - time.monotonic()
    if left <= 0:
        raise AssertionError("the %d s guard for all runs ran out" % GUARD_S)
    return left


def start(args, cwd, tmpdir, stdin=subprocess.DEVNULL, pass_fds=()):
    """nsrun with args, in a process group of its own."""
    return subprocess.Popen([NSRUN] + args, cwd=cwd, env=dict(os.environ, TMPDIR=tmpdir),
                            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True, pass_fds=pass_fds)


def finish(process, args):
    """Waits for nsrun; returns (status, stdout, stderr). A run that outlives the shared guard
    is killed with its process group and reported."""
    try:
        out, err = process.communicate(timeout=time_left())
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise AssertionError("nsrun %s did not end within the %d s guard for all runs" % (args, GUARD_S))
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def start_in_terminal(args, cwd, tmpdir):
    """nsrun with args as the leader of a new session whose terminal is a pseudo-terminal;
    (nsrun's pid, the terminal's master side). Inheritable descriptors stay open in it."""
    argv, env = [NSRUN] + args, dict(os.environ, TMPDIR=tmpdir)
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execve(NSRUN, argv, env)
        finally:
            os._exit(127)
    return pid, master


def wait_for_child(pid):
    """Waits until child pid ends, as an event: SIGCHLD, blocked meanwhile so that an end
    between the look and the wait stays pending; its wait status. A wait that outlives the
    shared guard is reported."""
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGCHLD])
    try:
        while True:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                return status
            if signal.sigtimedwait([signal.SIGCHLD], time_left()) is None:
                time_left()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGCHLD])


def finish_in_terminal(pid):
    """Waits for nsrun started by start_in_terminal; its status. One that outlives the shared
    guard is reported (end_group kills it)."""
    return os.waitstatus_to_exitcode(wait_for_child(pid))


def end_group(pid, process):
    """Kills what is left of the process group that nsrun leads, and collects nsrun."""
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    if process:
        process.communicate()
    else:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


class Record:
    """The lines the command of the stops writes into a pipe, read as they come."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        os.set_inheritable(self.write_end, True)
        self.text = b""

    def given(self):
        """The write end, once the command has it: closed here, so that the pipe's end is its."""
        os.close(self.write_end)

    def close(self):
        os.close(self.read_end)

    def lines(self):
        return self.text.decode().split()

    def wait_for(self, what, count):
        """Reads until the command wrote `count` lines; reports a wait that outlives the
        shared guard or a command that ended before."""
        while len(self.lines()) < count:
            readable, _, _ = select.select([self.read_end], [], [], time_left())
            if not readable:
                time_left()
                continue
            got = os.read(self.read_end, 4096)
            if not got:
                raise AssertionError("%s: the command ended having written %r" % (what, self.lines()))
            self.text += got

    def read_to_end(self):
        while got := os.read(self.read_end, 4096):
            self.text += got
        return self.lines()


def run(args, cwd, tmpdir):
    time_left()
    return finish(start(args, cwd, tmpdir), args)


class Nsrun(unittest.TestCase):
    def make_tree(self):
        """A fresh fixture for one row, removed at the end of the test."""
        self.root = tempfile.mkdtemp(prefix="nsrun_test.")
        self.addCleanup(shutil.rmtree, self.root)
        for folder in FOLDERS:
            os.makedirs(os.path.join(self.root, folder))
        for name in FILES:
            open(os.path.join(self.root, name), "w").close()
        self.keys = {key: os.path.join(self.root, rel) for key, rel in KEYS.items()}
        self.keys["N"] = RIGHT_BELOW_ROOT
        os.makedirs(os.path.join(self.root, "links"))
        for name, leads_to in LINKS.items():
            os.symlink(self.fill(leads_to), os.path.join(self.root, name))

    def fill(self, text):
        return text.format(**self.keys)

    def test_good_uses_show_each_folder_whatever_the_order(self):
        for name, (options, writes) in GOOD.items():
            with self.subTest(name):
                self.make_tree()
                before = tree(self.root)
                status, out, err = run([self.fill(o) for o in options] + ["--"] + WRITER +
                                       [self.fill(target) for target in writes],
                                       self.fill("{R}/cwd"), self.fill("{T}/scratch"))
                self.assertEqual((status, out, err), (STATUS, "", STDERR))
                arrived = {os.path.relpath(os.path.join(self.fill(source), WRITTEN), self.root)
                           for source in writes.values() if source}
                self.assertEqual(tree(self.root) - before, arrived)
                self.assertEqual(before - tree(self.root), set())

    def test_writes_beside_a_target_land_alike_whether_it_existed(self):
        # Into each folder a new file, onto each file a line, and into a FIFO of the tree a
        # line for a reader outside the namespace (opened without waiting: a FIFO with no
        # reader, such as a copy of it, fails the write at once).
        script = ('printf "through\\n" | dd of="$1" oflag=nonblock status=none || exit 1; shift; for p; do '
                  'if [ -d "$p" ]; then echo x >"$p/%s"; else echo x >>"$p"; fi || exit 1; done' % WRITTEN)
        for name, (options, targets, folders, files) in BESIDE.items():
            for existed in (True, False):
                with self.subTest(name, targets_there=existed):
                    self.make_tree()
                    if existed:
                        for target in targets:
                            os.makedirs(self.fill(target))
                    fifo = self.fill("{T}/fifo")
                    os.mkfifo(fifo)
                    before = tree(self.root)
                    paths = [self.fill(p) for p in folders + files]
                    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                    try:
                        args = [self.fill(o) for o in options] + ["--", "sh", "-c", script, "sh", fifo] + paths
                        status, out, err = run(args, self.fill("{R}/cwd"), self.fill("{T}/scratch"))
                        through = os.read(reader, 4096)
                    finally:
                        os.close(reader)
                    self.assertEqual((status, out, err), (0, "", ""))
                    self.assertEqual(through, b"through\n")
                    arrived = {os.path.relpath(os.path.join(p, WRITTEN), self.root) for p in paths if os.path.isdir(p)}
                    self.assertEqual(tree(self.root) - before, arrived)
                    for path in paths:
                        if not os.path.isdir(path):
                            with open(path) as written:
                                self.assertEqual(written.read(), "x\n", path)

    def test_wrong_uses_are_refused_before_anything_is_made(self):
        self.assertFalse(os.path.lexists(RIGHT_BELOW_ROOT), "left by an earlier run?")
        self.addCleanup(remove_right_below_root)
        ran = "{R}/ran"
        cases = [(name, options + ["--", "touch", ran], message + "\n") for name, (options, message) in WRONG.items()]
        cases += [(name, args, message + "\n" + SYNOPSIS) for name, (args, message) in USAGE.items()]
        for name, args, message in cases:
            with self.subTest(name):
                self.make_tree()
                self.keys["ran"] = self.fill(ran)
                before = tree(self.root)
                status, out, err = run([self.fill(a) for a in args], self.fill("{R}/cwd"), self.fill("{R}/no-tmp"))
                self.assertEqual((status, out, err), (2, "", "nsrun: %s" % self.fill(message)))
                self.assertEqual(tree(self.root), before)
                self.assertFalse(os.path.lexists(RIGHT_BELOW_ROOT), "made in the machine's root")

    def test_a_command_that_cannot_be_run_gets_its_line_and_status(self):
        for name, (command, expected, message) in CANNOT_RUN.items():
            with self.subTest(name):
                self.make_tree()
                before = tree(self.root)
                args = ["--replace", self.fill("{A}:{T}/new"), "--"] + [self.fill(c) for c in command]
                status, out, err = run(args, self.fill("{R}/cwd"), self.fill("{T}/scratch"))
                self.assertEqual((status, out, err), (expected, "", "nsrun: %s\n" % self.fill(message)))
                self.assertEqual(tree(self.root), before)

    def test_each_stop_reaches_the_command_once(self):
        for name, (how, stop, marker) in STOPS.items():
            with self.subTest(name):
                self.make_tree()
                record = Record()
                self.addCleanup(record.close)
                args = ["--tmpfs", self.fill("{T}/exists"), "--", sys.executable, "-c", COUNTER,
                        str(record.write_end), str(int(marker))]
                cwd, tmpdir = self.fill("{R}/cwd"), self.fill("{T}/scratch")
                master = process = None
                if how in ("ctrl-c", "hangup"):
                    pid, master = start_in_terminal(args, cwd, tmpdir)
                else:
                    process = start(args, cwd, tmpdir, pass_fds=(record.write_end,))
                    pid = process.pid
                record.given()
                try:
                    record.wait_for("the command's start", 1)
                    if how == "group":
                        os.killpg(pid, stop)
                    elif how == "pid":
                        os.kill(pid, stop)
                    elif how == "ctrl-c":
                        os.write(master, b"\x03")
                    else:
                        os.close(master)
                        master = None
                    record.wait_for("the stop at the command", 2)
                    # After the stop, so that a second copy of it would be counted before.
                    os.kill(pid, marker)
                    if process:
                        status, out, err = finish(process, args)
                    else:
                        status, out, err = finish_in_terminal(pid), "", ""
                finally:
                    if master is not None:
                        os.close(master)
                    end_group(pid, process)
                self.assertEqual((status, out, err, record.read_to_end()),
                                 (COUNTED, "", "", ["ready:%d" % pid, signal.Signals(stop).name,
                                                    signal.Signals(marker).name]))

    def test_a_stop_before_the_command_starts_ends_nsrun_without_it(self):
        # The stop is pending from before nsrun's exec (blocked, so that it waits there for
        # nsrun's own look): the command must never start, nor anything stay behind. One
        # ignored where nsrun was started is no stop: the command runs, with it still pending.
        for stop, ignored in ((signal.SIGHUP, False), (signal.SIGINT, False), (signal.SIGTERM, False),
                              (signal.SIGTERM, True)):
            with self.subTest(signal.Signals(stop).name, ignored=ignored):
                def stop_pending():
                    signal.pthread_sigmask(signal.SIG_BLOCK, [stop])
                    if ignored:
                        signal.signal(stop, signal.SIG_IGN)
                    os.kill(os.getpid(), stop)

                self.make_tree()
                before = tree(self.root)
                ran = self.fill("{T}/exists/ran")
                args = ["--replace", self.fill("{A}:{T}/new"), "--", "touch", ran]
                process = subprocess.Popen([NSRUN] + args, cwd=self.fill("{R}/cwd"),
                                           env=dict(os.environ, TMPDIR=self.fill("{T}/scratch")),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           start_new_session=True, preexec_fn=stop_pending)
                status, out, err = finish(process, args)
                if ignored:
                    self.assertEqual((status, out, err), (0, "", ""))
                    self.assertEqual(tree(self.root) - before, {os.path.relpath(ran, self.root)})
                else:
                    self.assertEqual((status, out, err), (128 + stop, "", ""))
                    self.assertEqual(tree(self.root), before)

    def test_a_stop_while_nsrun_sets_up_ends_it_without_the_command(self):
        # strace sends the stop as nsrun enters a system call of its set-up: it must wait
        # until the scratch folder is gone, then end nsrun without the command.
        strace = shutil.which("strace")
        self.assertIsNotNone(strace, "strace is missing (scripts/setup installs it)")
        # The leak check of an nsrun of the sanitizer build cannot run under ptrace; its
        # other checks do.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        for name, (calls, stop) in STOPS_IN_SETUP.items():
            with self.subTest(name):
                self.make_tree()
                before = tree(self.root)
                args = ["--replace", self.fill("{A}:{T}/new"), "--", "touch", self.fill("{T}/exists/ran")]
                process = subprocess.Popen([strace, "-o", "/dev/null", "-e", "inject=/%s:signal=%d:when=1" % (calls, stop),
                                            NSRUN] + args, cwd=self.fill("{R}/cwd"),
                                           env=dict(os.environ, TMPDIR=self.fill("{T}/scratch"), ASAN_OPTIONS=asan),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           start_new_session=True)
                self.assertEqual(finish(process, args), (128 + stop, "", ""))
                self.assertEqual(tree(self.root), before)

    def test_the_command_gets_the_signal_state_nsrun_was_started_with(self):
        # Blocked, ignored and pending signals, stops among them, as the command sees them in
        # /proc, against the same command started without nsrun.
        def signal_state():
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGHUP, signal.SIGUSR1])
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGUSR2, signal.SIG_IGN)
            os.kill(os.getpid(), signal.SIGUSR1)

        self.make_tree()
        command = ["grep", "-E", "^(Sig(Blk|Ign)|ShdPnd):", "/proc/self/status"]
        seen = []
        for args in (command, [NSRUN, "--tmpfs", self.fill("{T}/exists"), "--"] + command):
            process = subprocess.Popen(args, cwd=self.fill("{R}/cwd"), env=dict(os.environ, TMPDIR=self.fill("{T}/scratch")),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True, preexec_fn=signal_state)
            seen.append(finish(process, args))
        direct, through_nsrun = seen
        self.assertEqual(direct[0], 0, direct)
        self.assertIn("ShdPnd:\t0000000000000200", direct[1])
        self.assertEqual(through_nsrun, direct)

    def test_scratch_folder_is_gone_while_the_command_runs_and_nothing_is_left_after_sigkill(self):
        for name, options in SCRATCH.items():
            with self.subTest(name):
                self.make_tree()
                before = tree(self.root)
                tmpdir = self.fill("{T}/scratch")
                # The command says it runs and its pid, then waits for an input that never comes.
                args = [self.fill(o) for o in options] + ["--", "sh", "-c", 'echo "runs as $$"; exec cat']
                process = start(args, self.fill("{R}/cwd"), tmpdir, stdin=subprocess.PIPE)
                try:
                    readable, _, _ = select.select([process.stdout], [], [], time_left())
                    line = os.read(process.stdout.fileno(), 4096) if readable else None
                    running = os.listdir(tmpdir)
                finally:
                    # nsrun's pid alone: what the run started in its group must end with it.
                    os.kill(process.pid, signal.SIGKILL)
                status, out, err = finish(process, args)
                left = processes_in_group(process.pid)
                if left:
                    os.killpg(process.pid, signal.SIGKILL)
                if line is None:
                    raise AssertionError("nsrun %s did not start the command within the %d s guard "
                                         "for all runs" % (args, GUARD_S))
                self.assertEqual((line, running, status, left),
                                 (b"runs as %d\n" % process.pid, [], -signal.SIGKILL, []), err)
                self.assertEqual(tree(self.root), before)


def processes_in_group(group):
    """The processes of process group `group`, as /proc shows them."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rpartition(")")[2].split()
        except OSError:
            continue
        if int(fields[2]) == group:
            found.append(int(entry))
    return found


def remove_right_below_root():
    """What a run that failed to refuse a target right below / left in the machine's root:
    empty folders only (the mounts on them were the namespace's)."""
    for path in (os.path.join(RIGHT_BELOW_ROOT, "deep"), RIGHT_BELOW_ROOT):
        try:
            os.rmdir(path)
        except FileNotFoundError:
            pass


def usable():
    """Why nsrun cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root"
    probe = subprocess.run([NSRUN, "--", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        return "cannot make a mount namespace here: %s" % probe.stderr.decode("utf-8", "replace").strip()
    return None


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: nsrun_test.py NSRUN")
    NSRUN = os.path.abspath(sys.argv.pop(1))
    reason = usable()
    if reason:
        print("skipped: nsrun %s" % reason)
        sys.exit(SKIP)
    deadline = time.monotonic() + GUARD_S
    unittest.main()
