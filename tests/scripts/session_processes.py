"""The processes of a session that a script test started, and waiting for them to end."""

import os
import select
import signal
import subprocess
import time


def session_processes(session):
    """The pids of the processes of `session` (a test's script leads a new one) that still
    run. One that ended but was not collected yet is not counted: an orphan is collected by
    init, which on some machines takes a second or more."""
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
        if len(fields) > 3 and int(fields[3]) == session and fields[0] != b"Z":
            pids.append(int(name))
    return pids


def wait_until_gone(pids, guard_s):
    """Waits for each process to end (pidfds: no polling); the ones still there after the
    guard are returned."""
    left = []
    for pid in pids:
        try:
            fd = os.pidfd_open(pid)
        except ProcessLookupError:
            continue
        try:
            if not select.select([fd], [], [], guard_s)[0]:
                left.append(pid)
        finally:
            os.close(fd)
    return left


def end_session(leader, wait_s, guard_s, left_after_s):
    """Waits `wait_s` at most for `leader` (a Popen that leads a session a test started) to
    end, then kills what of its session is still there `left_after_s` after, and the leader.
    Returns its status (a text naming the `guard_s` guard when it did not end), the
    time.time() at its end, and the pids that were left."""
    try:
        status = leader.wait(timeout=wait_s)
    except subprocess.TimeoutExpired:
        status = "none: it did not end within the %.0f s guard" % guard_s
    ended = time.time()
    left = [pid for pid in session_processes(leader.pid) if wait_until_gone([pid], left_after_s)]
    for pid in left + [leader.pid]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    leader.wait()
    return status, ended, left
