#!/usr/bin/env python3
# A stop of scripts/run-demo-pci while a brenmoor command holds the adapter's semaphore:
# Ctrl-C typed on the demo's own terminal, and SIGTERM and SIGHUP sent to the demo's script
# alone (a supervisor, a closing terminal). brenmoor ends first, its FUSE server after it,
# so the command in flight keeps its device (no "Transport endpoint is not connected", no
# code 200); the demo says once that it stops, and nothing follows that line (no shell's
# report of a job, no command's complaint); the stop's kill reaches brenmoor within a few
# seconds of its due time; the demo ends with 128 + the signal within a few seconds of the
# hold's release, no process of it is still there 5 s later, and its
# scratch folders are gone.
#
# The point is placed by events, not by time: the FUSE server holds the group creation in
# the middle of its command (brenmoor holds the semaphore there) and says so, naming the
# access, on a pipe it inherits; Ctrl-C is typed only then, once brenmoor is seen inside
# its access of the served file. The stop reaches brenmoor as a SIGTERM that it holds,
# pending, while it holds the semaphore. The server says when a signal has reached brenmoor (the
# kernel's interrupt request for the held access), and only then lets the command go on.
# brenmoor holds SIGINT and SIGTERM while it holds the semaphore, so the signal that gets
# through is the SIGKILL that the demo sends stop_kill_s (5 s) after its SIGTERM
# (scripts/lib/demo.sh). Pipes, not paths: they meet whatever the namespace shows of the
# folder they would lie in.
#
# The stop reaches every command of the demo, not only the process the demo started (a
# script in a namespace): once the stop line is out, no further command is started (none
# of its command lines is printed). The demo starts with the default action of every stop
# signal, whatever this test inherited (nohup, a background job): it must take them.
#
#   run_demo_pci_interrupt_test.py TOP BUILD
#
# TOP is the tree, BUILD the build folder of this run; the demo builds and runs in
# TOP/build/normal, so in any other build folder the test skips (status 77), as it does
# without root or /dev/fuse. In TOP/build/normal the programs it runs must be built: there
# the test fails, with a message, when they are not (ctest runs it only from that build).
# One deadline bounds the whole run, well inside ctest's time-out, so that a run that hangs
# still says what it waited for, and stops what it started and removes its scratch folder.
import os
import pty
import select
import signal
import subprocess
import sys
import threading
import time

from script_verdict import exit_with, in_scratch
from session_processes import session_processes, wait_until_gone

SKIP = 77
# A guard against a run that never ends, not a bound on a slow one: the whole run, from the
# demo's start to its end and the check that nothing is left, within ctest's time-out (900 s)
# with room for the clean-up after a failure.
DEADLINE_S = 600
CLEANUP_S = 60
# The programs the demo runs, in its build folder.
PROGRAMS = ("tool/brenmoor", "sim/brenmoor_sim_fuse", "nsrun/nsrun")
# The HART-group register: its first SET is the demo's "hart_group create".
HOLD_AT = "0xC012:1"
HELD_AT = b" at SET of register 0xC012 by server "
# The stop reaches the held brenmoor as the SIGKILL that the demo's script in the namespace
# sends 5 s after it hands the stop on, at once; the server must say so within a margin of
# that, which stays below the 8 s at which that script's budget would kill the command's
# group: a stop handed on late, or a kill that comes late, fails.
KILL_AFTER_S = 5
STOP_TO_PENDING_S = KILL_AFTER_S + 2
# After the hold is let go, the rest of the stop (the command's end, the server's, three
# shells') takes well under a second beside busy loops; this bound has a wide margin for a
# loaded machine, and fails a stop that waits out a time-out instead.
RELEASE_TO_END_S = 5
# What may still be there of the demo after it ended (a process being reaped), at most.
LEFT_AFTER_S = 5
# How each stop is sent, and the status it ends the demo with.
STOPS = {"Ctrl-C": (signal.SIGINT, 130), "SIGTERM to the script": (signal.SIGTERM, 143),
         "SIGHUP to the script": (signal.SIGHUP, 129)}
# The demo's line once a stop has been handed on to its running command.
STOPPING = b"Stopping: the running command ends first."
# How the demo prints a command line before it starts the command.
COMMAND_LINE = "\n$ brenmoor "


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


class Failure(Exception):
    """What went wrong, in words; the test stops everything and fails with it."""


class Deadline:
    """The time left of the whole run for each wait."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self, what):
        return Failure("%s within the test's %d s deadline" % (what, self.seconds))


class Terminal:
    """The demo on a pseudo-terminal of its own, as its controlling terminal; everything
    it prints is collected, and a waiter is woken at each chunk."""

    def __init__(self, argv, cwd, env, deadline, pass_fds=()):
        master, slave = pty.openpty()

        def take_terminal():
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(sig, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_SETMASK, [])

        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, preexec_fn=take_terminal,
                                        pass_fds=pass_fds)
        os.close(slave)
        self.master = master
        self.deadline = deadline
        self.output = bytearray()
        self.ended = False
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO once every holder of the terminal's other side is gone
                chunk = b""
            with self.changed:
                self.output += chunk
                self.ended = not chunk
                self.changed.notify_all()
            if not chunk:
                return

    def wait_for_output(self, text, count):
        """Waits until `text` was printed `count` times (woken by the reader, no polling)."""
        with self.changed:
            if not self.changed.wait_for(lambda: self.output.count(text) >= count or self.ended,
                                         self.deadline.left()):
                raise self.deadline.passed("the demo did not print %r" % text)
            if self.output.count(text) < count:
                raise Failure("the demo ended before it printed %r %d times" % (text, count))

    def type_ctrl_c(self):
        os.write(self.master, b"\x03")

    def wait(self):
        """The demo's status once it ended."""
        try:
            return self.process.wait(timeout=self.deadline.left())
        except subprocess.TimeoutExpired:
            raise self.deadline.passed("the demo did not end") from None

    def text(self, wait_s):
        """All it printed, once every holder of the terminal closed it (or `wait_s` passed)."""
        self.reader.join(timeout=wait_s)
        with self.changed:
            return bytes(self.output).decode("utf-8", "replace")

    def close(self):
        os.close(self.master)


class ServerPipe:
    """The lines the FUSE server writes on the pipe it inherits; a read ends with the line,
    or fails when the demo ended or the deadline passed, saying what it waited for."""

    def __init__(self, fd, demo, deadline):
        self.fd = fd
        self.demo = demo
        self.deadline = deadline
        self.pending = b""

    def line(self, waited_for):
        ended = os.pidfd_open(self.demo.process.pid)
        try:
            while b"\n" not in self.pending:
                ready = select.select([self.fd, ended], [], [], self.deadline.left())[0]
                if self.fd in ready:
                    chunk = os.read(self.fd, 4096)
                    if chunk:
                        self.pending += chunk
                        continue
                    raise Failure("the FUSE server's pipe closed before it said " + waited_for)
                if ended in ready:
                    raise Failure("the demo ended before the FUSE server said " + waited_for)
                raise self.deadline.passed("the FUSE server did not say " + waited_for)
        finally:
            os.close(ended)
        line, self.pending = self.pending.split(b"\n", 1)
        return line


def held_pid(line):
    """The pid of the held brenmoor from the server's line, which must name the group
    register's SET."""
    if not line.startswith(b"held pid ") or HELD_AT not in line:
        raise Failure("the server held %r, not the group register's SET" % line)
    return int(line.split()[2])


def assert_inside_access(pid):
    """brenmoor `pid` waits in a system call on the served configuration file."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        if len(fields) < 2 or fields[0] == "running":
            raise Failure("the held brenmoor %d is not in a system call: %s" % (pid, fields))
        target = os.readlink("/proc/%d/fd/%d" % (pid, int(fields[1], 16)))
    except OSError as error:
        raise Failure("the held brenmoor %d is not inside its access: %s" % (pid, error)) from None
    if not target.endswith("/config"):
        raise Failure("the held brenmoor %d waits on %s, not the served file" % (pid, target))


def assert_term_held(pid):
    """A SIGTERM reached brenmoor `pid` and waits there, pending and blocked, as brenmoor
    holds stop signals while it holds the semaphore."""
    term = 1 << (signal.SIGTERM - 1)
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError as error:
        raise Failure("the held brenmoor %d ended before the stop reached it: %s" % (pid, error)) from None
    if not (int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)) & term:
        raise Failure("no SIGTERM reached the held brenmoor %d" % pid)
    if not int(fields["SigBlk"], 16) & term:
        raise Failure("the held brenmoor %d does not hold SIGTERM while it holds the semaphore" % pid)


def stop_everything(demo, release):
    """After a failure: the hold let go, every process of the demo's session killed and
    waited for, so that its scratch folder can go."""
    if release:
        os.close(release.pop())
    # Listed again after each round: a process started meanwhile is killed in the next.
    killed = set()
    for _ in range(10):
        pids = set(session_processes(demo.process.pid)) - killed
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        killed |= pids
    demo.process.kill()
    left = wait_until_gone(sorted(killed), CLEANUP_S / (1 + len(killed)))
    demo.process.poll()
    if left:
        print("FAILED: processes left after SIGKILL: %s" % left)


def check_stop(output, status, expected, pending_s, took_s, left, scratch_left):
    """What the demo's run shows once it ended: the failures, in words."""
    failures = []
    if pending_s > STOP_TO_PENDING_S:
        failures.append("the stop reached the held brenmoor %.1f s after it was sent, more than %d s" %
                        (pending_s, STOP_TO_PENDING_S))
    if status != expected:
        failures.append("the demo ended with %s, not %d" % (status, expected))
    if output.count(STOPPING.decode()) != 1:
        failures.append("the stop line was printed %d times, not once" % output.count(STOPPING.decode()))
    for text in ("Transport endpoint", "Error code: 200", "creation failed", "code: 200"):
        if text in output:
            failures.append("the output holds %r" % text)
    # The stop reached every command: none started after it, and nothing followed the line.
    after_stop = output[output.find(STOPPING.decode()) + len(STOPPING):]
    if after_stop.count(COMMAND_LINE):
        failures.append("%d commands started after the stop" % after_stop.count(COMMAND_LINE))
    if after_stop.strip():
        failures.append("lines follow the stop line: %r" % after_stop.strip())
    if took_s > RELEASE_TO_END_S:
        failures.append("the demo ended %.1f s after the hold was let go, more than %d s" % (took_s, RELEASE_TO_END_S))
    if left:
        failures.append("processes still there %d s after the demo ended: %s" % (LEFT_AFTER_S, left))
    if scratch_left:
        failures.append("scratch files left: %s" % scratch_left)
    return failures


def files_in(folder):
    """Everything under `folder`."""
    return sorted(os.path.join(d, name) for d, dirs, files in os.walk(folder) for name in dirs + files)


def run_demo(top, scratch, stop, deadline):
    """Runs the demo with the stop (a name of STOPS) placed at the hold; returns the
    failures, in words."""
    sig, expected = STOPS[stop]
    told_r, told_w = os.pipe()
    release_r, release_w = os.pipe()
    env = dict(os.environ, TMPDIR=scratch,
               BRENMOOR_SIM_FUSE_OPTIONS="--hold-at-set %s %d %d" % (HOLD_AT, told_w, release_r))
    demo = Terminal(["bash", os.path.join(top, "scripts", "run-demo-pci")], top, env, deadline,
                    (told_w, release_r))
    os.close(told_w)
    os.close(release_r)
    release = [release_w]  # empty once closed
    server = ServerPipe(told_r, demo, deadline)
    try:
        held = held_pid(server.line("that it holds brenmoor"))
        assert_inside_access(held)
        stopped = time.monotonic()
        if sig == signal.SIGINT:
            demo.type_ctrl_c()
        else:
            os.kill(demo.process.pid, sig)
        demo.wait_for_output(STOPPING, 1)
        line = server.line("that the stop reached brenmoor")
        pending_s = time.monotonic() - stopped
        if line != b"signal pending for pid %d" % held:
            raise Failure("the server said %r, not that the held brenmoor got a signal" % line)
        assert_inside_access(held)
        assert_term_held(held)
        # The server lets brenmoor go on once the pipe reads its end.
        os.close(release.pop())
        released = time.monotonic()
        status = demo.wait()
        took_s = time.monotonic() - released
        # What the demo started ends with it; one that is still exiting (the held brenmoor,
        # killed by the stop's SIGKILL) is waited for, a little.
        left = [pid for pid in session_processes(demo.process.pid) if wait_until_gone([pid], LEFT_AFTER_S)]
        if left:
            stop_everything(demo, release)
        output = demo.text(deadline.left())
        scratch_left = files_in(scratch)
    except BaseException as error:
        stop_everything(demo, release)
        print(demo.text(CLEANUP_S))
        if isinstance(error, Failure):
            return ["%s: %s" % (stop, error)]
        raise
    finally:
        os.close(told_r)
        demo.close()
    print("--- %s: the stop reached brenmoor after %.2f s; status %s, %.2f s after the hold was let go:\n%s" %
          (stop, pending_s, status, took_s, output))
    return ["%s: %s" % (stop, failure)
            for failure in check_stop(output, status, expected, pending_s, took_s, left, scratch_left)]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_pci_interrupt_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if build != os.path.join(top, "build", "normal"):
        skip("the demo runs in %s/build/normal, this build is %s" % (top, build))
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.W_OK):
        skip("needs root (a private mount namespace) and a usable /dev/fuse")
    # The demo would build what is missing, for minutes, inside this test's deadline.
    missing = [p for p in PROGRAMS if not os.access(os.path.join(build, p), os.X_OK)]
    if missing:
        print("FAILED: %s not built in %s (cmake --build %s --target brenmoor brenmoor_sim_fuse nsrun)"
              % (" and ".join(missing), build, build))
        sys.exit(1)

    # The demo's scratch folders go under this test's own, removed whatever happens. One
    # deadline holds every run.
    deadline = Deadline(DEADLINE_S)
    failures = []
    for stop in STOPS:
        failures += in_scratch(build, "demo-interrupt-", lambda scratch: run_demo(top, scratch, stop, deadline))
    exit_with(failures)


if __name__ == "__main__":
    main()
