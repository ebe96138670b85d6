#!/usr/bin/env python3
# Ctrl-C during scripts/run-demo-pci, typed on the demo's own terminal while a brenmoor
# command holds the adapter's semaphore: brenmoor ends first, its FUSE server after it, so
# the command in flight keeps its device (no "Transport endpoint is not connected", no code
# 200); the demo says once that it stops, ends with 130 and leaves no process and no
# scratch file behind.
#
# The point is placed by events, not by time: the FUSE server holds the group creation in
# the middle of its command (brenmoor holds the semaphore there) and says so, naming the
# access, on a pipe it inherits; Ctrl-C is typed only then, once brenmoor is seen inside
# its access of the served file. The server says when the stop has reached brenmoor (the
# kernel's interrupt request for the held access), and only then lets the command go on.
# Pipes, not paths: they meet whatever the namespace shows of the folder they would lie in.
#
#   run_demo_pci_interrupt_test.py TOP BUILD
#
# TOP is the tree, BUILD the build folder of this run; the demo builds and runs in
# TOP/build/normal, so in any other build folder the test skips (status 77), as it does
# without root or /dev/fuse.
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

from session_processes import session_processes, wait_until_gone

SKIP = 77
# A guard against a run that never ends, not a bound on a slow one; within ctest's time-out.
GUARD_S = 300
# The HART-group register: its first SET is the demo's "hart_group create".
HOLD_AT = "0xC012:1"
HELD_AT = b" at SET of register 0xC012 by server "
# The demo's line once a stop has been handed on to its running command.
STOPPING = b"Stopping: the running command ends first."


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


class Terminal:
    """The demo on a pseudo-terminal of its own, as its controlling terminal; everything
    it prints is collected, and a waiter is woken at each chunk."""

    def __init__(self, argv, cwd, env, pass_fds=()):
        master, slave = pty.openpty()

        def take_terminal():
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, preexec_fn=take_terminal,
                                        pass_fds=pass_fds)
        os.close(slave)
        self.master = master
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
            if not self.changed.wait_for(lambda: self.output.count(text) >= count or self.ended, GUARD_S):
                raise AssertionError("never printed: %r" % text)
            if self.output.count(text) < count:
                raise AssertionError("the demo ended before it printed %r %d times" % (text, count))

    def type_ctrl_c(self):
        os.write(self.master, b"\x03")

    def finish(self):
        status = self.process.wait(timeout=GUARD_S)
        self.reader.join(timeout=GUARD_S)
        os.close(self.master)
        return status, self.output.decode("utf-8", "replace")


class ServerPipe:
    """The lines the FUSE server writes on the pipe it inherits; a read ends with the line,
    or fails when the demo ended or the guard ran out, saying what it waited for."""

    def __init__(self, fd, demo):
        self.fd = fd
        self.demo = demo
        self.pending = b""

    def line(self, waited_for):
        ended = os.pidfd_open(self.demo.process.pid)
        try:
            while b"\n" not in self.pending:
                ready = select.select([self.fd, ended], [], [], GUARD_S)[0]
                if self.fd in ready:
                    chunk = os.read(self.fd, 4096)
                    if chunk:
                        self.pending += chunk
                        continue
                    raise AssertionError("the FUSE server's pipe closed before it said " + waited_for)
                if ended in ready:
                    raise AssertionError("the demo ended before the FUSE server said " + waited_for)
                raise AssertionError("the FUSE server did not say %s within the %d s guard" % (waited_for, GUARD_S))
        finally:
            os.close(ended)
        line, self.pending = self.pending.split(b"\n", 1)
        return line


def held_pid(line):
    """The pid of the held brenmoor from the server's line, which must name the group
    register's SET."""
    if not line.startswith(b"held pid ") or HELD_AT not in line:
        raise AssertionError("the server held %r, not the group register's SET" % line)
    return int(line.split()[2])


def assert_inside_access(pid):
    """brenmoor `pid` waits in a system call on the served configuration file."""
    with open("/proc/%d/syscall" % pid) as f:
        fields = f.read().split()
    if len(fields) < 2 or fields[0] == "running":
        raise AssertionError("the held brenmoor %d is not in a system call: %s" % (pid, fields))
    target = os.readlink("/proc/%d/fd/%d" % (pid, int(fields[1], 16)))
    if not target.endswith("/config"):
        raise AssertionError("the held brenmoor %d waits on %s, not the served file" % (pid, target))


def stop_everything(session, release):
    """After a failure: the hold let go, every process of the demo's session killed and
    waited for, so that its scratch folder can go."""
    if release:
        os.close(release.pop())
    pids = [session] + session_processes(session)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_until_gone(pids, GUARD_S)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_pci_interrupt_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if build != os.path.join(top, "build", "normal"):
        skip("the demo runs in %s/build/normal, this build is %s" % (top, build))
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.W_OK):
        skip("needs root (a private mount namespace) and a usable /dev/fuse")

    # The demo's scratch folders go under this test's own, removed whatever happens.
    scratch = tempfile.mkdtemp(prefix="demo-interrupt-", dir=build)
    told_r, told_w = os.pipe()
    release_r, release_w = os.pipe()
    env = dict(os.environ, TMPDIR=scratch,
               BRENMOOR_SIM_FUSE_OPTIONS="--hold-at-set %s %d %d" % (HOLD_AT, told_w, release_r))
    demo = Terminal(["bash", os.path.join(top, "scripts", "run-demo-pci")], top, env, (told_w, release_r))
    os.close(told_w)
    os.close(release_r)
    release = [release_w]  # empty once closed
    session = demo.process.pid
    server = ServerPipe(told_r, demo)
    try:
        held = held_pid(server.line("that it holds brenmoor"))
        assert_inside_access(held)
        demo.type_ctrl_c()
        demo.wait_for_output(STOPPING, 1)
        line = server.line("that the stop reached brenmoor")
        if line != b"signal pending for pid %d" % held:
            raise AssertionError("the server said %r, not that the held brenmoor got a signal" % line)
        assert_inside_access(held)
        # The server lets brenmoor go on once the pipe reads its end.
        os.close(release.pop())
        status, output = demo.finish()
    except BaseException:
        stop_everything(session, release)
        print(bytes(demo.output).decode("utf-8", "replace"))
        raise
    finally:
        os.close(told_r)
        shutil.rmtree(scratch, ignore_errors=True)

    print(output)
    failures = []
    if status != 130:
        failures.append("the demo ended with %s, not 130" % status)
    if output.count(STOPPING.decode()) != 1:
        failures.append("the stop line was printed %d times, not once" % output.count(STOPPING.decode()))
    for text in ("Transport endpoint", "Error code: 200", "creation failed", "code: 200"):
        if text in output:
            failures.append("the output holds %r" % text)
    if held in session_processes(session) and wait_until_gone([held], GUARD_S):
        failures.append("the held brenmoor %d is left" % held)
    # What the demo started ends with it; one that is still exiting is waited for.
    left = wait_until_gone(session_processes(session), GUARD_S)
    if left:
        failures.append("processes left: %s" % left)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
