#!/usr/bin/env python3
# Ctrl-C during scripts/run-demo-pci, typed on the demo's own terminal while a brenmoor
# command holds the adapter's semaphore: brenmoor ends first, its FUSE server after it, so
# the command in flight keeps its device (no "Transport endpoint is not connected", no code
# 200); the demo ends with 130 and leaves no process behind.
#
# The point is placed by events, not by time: the first brenmoor seen holding its stop
# signals (the device library holds them while it holds the semaphore) is stopped with
# SIGSTOP and looked at again while stopped; only then is Ctrl-C typed, and the command is
# let go on once the demo's trap has handed the stop on to it (a SIGTERM pending on it) or
# something else woke it.
#
#   run_demo_pci_interrupt_test.py TOP BUILD
#
# TOP is the tree, BUILD the build folder of this run; the demo builds and runs in
# TOP/build/normal, so in any other build folder the test skips (status 77), as it does
# without root or /dev/fuse.
import os
import pty
import signal
import subprocess
import sys
import threading
import time

SKIP = 77
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Guards against a run that never ends, not bounds on a slow one.
GUARD_S = 600
POLL_S = 0.002


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def read_proc(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as f:
            return f.read()
    except OSError:
        return b""


def stat_fields(pid):
    """The fields of /proc/<pid>/stat after the name: state first; [] when gone."""
    text = read_proc(pid, "stat")
    close = text.rfind(b")")
    return text[close + 2:].split() if close >= 0 else []


def status_mask(pid, key):
    """A signal mask of /proc/<pid>/status ("SigBlk", "SigPnd", "ShdPnd"), 0 when gone."""
    for line in read_proc(pid, "status").splitlines():
        if line.startswith(key.encode() + b":"):
            return int(line.split()[1], 16)
    return 0


def has(mask, signal_number):
    return bool(mask & (1 << (signal_number - 1)))


def session_processes(session):
    """The pids of the processes of `session` (the demo's own: it leads a new one)."""
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = stat_fields(int(name))
            if len(fields) > 3 and int(fields[3]) == session:
                pids.append(int(name))
    return pids


def find_brenmoor(session, program):
    for pid in session_processes(session):
        try:
            if os.readlink("/proc/%d/exe" % pid) == program:
                return pid
        except OSError:
            pass
    return None


def holds_stop_signals(pid):
    blocked = status_mask(pid, "SigBlk")
    return all(has(blocked, s) for s in STOP_SIGNALS)


def wait_for(condition, what):
    end = time.monotonic() + GUARD_S
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("never happened: " + what)
        time.sleep(POLL_S)


class Terminal:
    """The demo on a pseudo-terminal of its own, as its controlling terminal; everything
    it prints is collected."""

    def __init__(self, argv, cwd):
        master, slave = pty.openpty()

        def take_terminal():
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        self.master = master
        self.output = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO once every holder of the terminal's other side is gone
                return
            if not chunk:
                return
            self.output += chunk

    def type_ctrl_c(self):
        os.write(self.master, b"\x03")

    def finish(self):
        status = self.process.wait(timeout=GUARD_S)
        self.reader.join(timeout=GUARD_S)
        os.close(self.master)
        return status, self.output.decode("utf-8", "replace")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_pci_interrupt_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if build != os.path.join(top, "build", "normal"):
        skip("the demo runs in %s/build/normal, this build is %s" % (top, build))
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.W_OK):
        skip("needs root (a private mount namespace) and a usable /dev/fuse")
    brenmoor = os.path.join(build, "tool", "brenmoor")

    demo = Terminal(["bash", os.path.join(top, "scripts", "run-demo-pci")], top)
    session = demo.process.pid
    try:
        # The first brenmoor caught holding its stop signals, stopped there.
        held = None
        end = time.monotonic() + GUARD_S
        while held is None:
            if demo.process.poll() is not None or time.monotonic() > end:
                raise AssertionError("no brenmoor was caught holding the semaphore")
            pid = find_brenmoor(session, brenmoor)
            if pid is None or not holds_stop_signals(pid):
                time.sleep(POLL_S)
                continue
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                continue  # it ended meanwhile: the next brenmoor
            wait_for(lambda: stat_fields(pid)[:1] in ([b"T"], []), "brenmoor stopped")
            if find_brenmoor(session, brenmoor) == pid and holds_stop_signals(pid):
                held = pid
            else:
                try:
                    os.kill(pid, signal.SIGCONT)  # it had let go meanwhile: the next hold
                except ProcessLookupError:
                    pass
        demo.type_ctrl_c()
        wait_for(lambda: has(status_mask(held, "SigPnd") | status_mask(held, "ShdPnd"), signal.SIGTERM)
                 or stat_fields(held)[:1] != [b"T"], "the stop handed on to brenmoor")
        try:
            os.kill(held, signal.SIGCONT)
        except ProcessLookupError:
            pass
        status, output = demo.finish()
    except BaseException:
        for pid in [session] + session_processes(session):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        print(bytes(demo.output).decode("utf-8", "replace"))
        raise

    print(output)
    failures = []
    if status != 130:
        failures.append("the demo ended with %s, not 130" % status)
    for text in ("Transport endpoint", "Error code: 200", "creation failed", "code: 200"):
        if text in output:
            failures.append("the output holds %r" % text)
    # What the demo started ends with it; one that is still exiting gets the guard's time.
    try:
        wait_for(lambda: not session_processes(session), "the demo's processes gone")
    except AssertionError:
        failures.append("processes left: %s" % session_processes(session))
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
