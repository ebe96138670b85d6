#!/usr/bin/env python3
# Ctrl-C during scripts/run-demo-pci, typed on the demo's own terminal while a brenmoor
# command holds the adapter's semaphore: brenmoor ends first, its FUSE server after it, so
# the command in flight keeps its device (no "Transport endpoint is not connected", no code
# 200); the demo ends with 130 and leaves no process behind.
#
# The point is placed by events, not by time: the FUSE server holds the group creation in
# the middle of its command (brenmoor holds the semaphore there) and says so through a
# FIFO; only then is Ctrl-C typed, and the server lets the command go on once the demo has
# said that it stops the command in flight (its line after handing the stop on to it).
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

SKIP = 77
# A guard against a run that never ends, not a bound on a slow one.
GUARD_S = 600
# The HART-group register: its first SET is the demo's "hart_group create".
HOLD_AT = "0xC012:1"
# The demo's line once a stop has been handed on to its running command: once by the demo,
# once by the script it runs in the namespace, which runs brenmoor.
STOPPING = b"Stopping: the running command ends first."


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def session_processes(session):
    """The pids of the processes of `session` (the demo's own: it leads a new one)."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(b")") + 2:].split()
        if len(fields) > 3 and int(fields[3]) == session:
            pids.append(int(name))
    return pids


def wait_until_gone(pids):
    """Waits for each process to end (pidfds: no polling); the ones still there after the
    guard are returned."""
    left = []
    for pid in pids:
        try:
            fd = os.pidfd_open(pid)
        except ProcessLookupError:
            continue
        try:
            if not select.select([fd], [], [], GUARD_S)[0]:
                left.append(pid)
        finally:
            os.close(fd)
    return left


class Terminal:
    """The demo on a pseudo-terminal of its own, as its controlling terminal; everything
    it prints is collected, and a waiter is woken at each chunk."""

    def __init__(self, argv, cwd, env):
        master, slave = pty.openpty()

        def take_terminal():
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, preexec_fn=take_terminal)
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


def read_hold(pipe):
    """Blocks until the server holds brenmoor; returns the held pid."""
    with open(pipe, "rb") as told:
        line = told.read()
    if not line.startswith(b"held pid "):
        raise AssertionError("the server said %r, not that it holds brenmoor" % line)
    return int(line.split()[2])


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_pci_interrupt_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if build != os.path.join(top, "build", "normal"):
        skip("the demo runs in %s/build/normal, this build is %s" % (top, build))
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.W_OK):
        skip("needs root (a private mount namespace) and a usable /dev/fuse")

    # The FIFO lies in the build folder: the namespace shows /tmp through an overlay.
    scratch = tempfile.mkdtemp(prefix="demo-interrupt-", dir=build)
    pipe = os.path.join(scratch, "hold")
    os.mkfifo(pipe)
    env = dict(os.environ, BRENMOOR_SIM_FUSE_OPTIONS="--hold-at-set %s %s" % (HOLD_AT, pipe))
    demo = Terminal(["bash", os.path.join(top, "scripts", "run-demo-pci")], top, env)
    session = demo.process.pid
    try:
        # A demo that ends before the hold leaves the FIFO without a writer: its end opens
        # it for writing once, so that this read ends too.
        threading.Thread(target=lambda: (demo.process.wait(), open(pipe, "wb").close()), daemon=True).start()
        held = read_hold(pipe)
        demo.type_ctrl_c()
        demo.wait_for_output(STOPPING, 2)
        # The server lets brenmoor go on once the FIFO is written and closed. A server that
        # the stop ended has no reader on it any more: the open would wait for ever, so it
        # waits aside, and the demo's end tells the rest.
        threading.Thread(target=lambda: open(pipe, "wb").close(), daemon=True).start()
        status, output = demo.finish()
    except BaseException:
        for pid in [session] + session_processes(session):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        print(bytes(demo.output).decode("utf-8", "replace"))
        raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print(output)
    failures = []
    if status != 130:
        failures.append("the demo ended with %s, not 130" % status)
    for text in ("Transport endpoint", "Error code: 200", "creation failed", "code: 200"):
        if text in output:
            failures.append("the output holds %r" % text)
    if held in session_processes(session) and wait_until_gone([held]):
        failures.append("the held brenmoor %d is left" % held)
    # What the demo started ends with it; one that is still exiting is waited for.
    left = wait_until_gone(session_processes(session))
    if left:
        failures.append("processes left: %s" % left)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
