"""The processes of a session that a script test started, and waiting for them to end."""

import os
import select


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
