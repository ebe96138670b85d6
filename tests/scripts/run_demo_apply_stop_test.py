#!/usr/bin/env python3
# A stop of scripts/run-demo in the middle of its `hart_group apply`, placed by the
# simulated-adapter server's events: when the server carries out the K-th SET of the
# HART-group register (the apply's destroys and creations) it stops brenmoor (SIGSTOP)
# before it answers; once brenmoor is seen stopped, the test stops the demo (a stop signal
# to its script or to its process group), whose stop reaches brenmoor, with the SIGCONT
# after it, inside that register command. The demo hands the stop on once, so brenmoor
# says "Interrupted" at most once (a second SIGTERM after the first would cut its restore
# short: "Interrupted again"), and the device holds either the groups it had before the
# apply or the file's, nothing between. The demo ends with 128 + the signal, prints its
# stop line once and no command after it, and leaves no process and no scratch file.
#
# The device is read after the demo from the server's state file, through the switch-OS
# road's stand-in libraries, which serve the simulated adapter of a state file.
#
#   run_demo_apply_stop_test.py TOP BUILD
#
# TOP is the tree, BUILD the build folder of this run; the demo builds and runs in
# TOP/build/normal, so in any other build folder the test skips (status 77), as it does
# without root (the read of the device runs brenmoor in a namespace of nsrun's). In
# TOP/build/normal the programs it runs must be built: there the test fails, with a
# message, when they are not.
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from script_verdict import exit_with, in_scratch
from session_processes import end_session, session_processes

SKIP = 77
# A guard against a run that never ends, not a bound on a slow one: each demo run, well
# inside ctest's time-out, so that a run that hangs is reported and its processes killed.
GUARD_S = 150
LEFT_AFTER_S = 5
PROGRAMS = ("tool/brenmoor", "sim/brenmoor_sim_server", "nsrun/nsrun",
            "sim/tarnvale_os/standard/libhollinreg_access.so.1", "sim/tarnvale_os/standard/libfenwick.so.1")
# The SETs of the HART-group register, in the demo's order: 1 is its `hart_group create`,
# 2 and 3 the apply's destroys of the two groups there, 4 and 5 its creations of the file's
# two (a stop there lets the apply finish); each with a stop of another form.
STOPS = ((2, "SIGTERM to the script"), (3, "SIGINT to the script"), (4, "SIGHUP to its group"),
         (5, "SIGTERM to its group"))
# The pauses of the waits for brenmoor's start and its stop, which poll /proc.
POLL_S = 0.05
STOPPING = "Stopping: the running command ends first."
APPLY_LINE = "$ brenmoor hart_group apply "
# A listing's group: its name and its HARTs.
GROUP = re.compile(r"HART group name: (.*), with id: \d+\.\nMember HARTs are:\n([\d,]*)")


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def groups_listed(text):
    """The groups of a `hart_group query` listing, as a set of (name, HARTs)."""
    return {(name, harts) for name, harts in GROUP.findall(re.sub(r"\x1b\[[0-9;]*m", "", text))}


def harts_of(ranges):
    """A range list ("8-11,20") as a listing shows it ("8,9,10,11,20")."""
    harts = []
    for piece in ranges.split(","):
        low, _, high = piece.partition("-")
        harts += range(int(low), int(high or low) + 1)
    return ",".join(str(h) for h in harts)


def device_groups(build, state):
    """The groups of the device kept in `state`, listed by brenmoor over the switch-OS road."""
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(build, "sim", "tarnvale_os", "standard"),
               HOLLIN_STANDIN_STATE=state)
    query = subprocess.run([os.path.join(build, "nsrun", "nsrun"), "--tmpfs", "/var/log", "--",
                            os.path.join(build, "tool", "brenmoor"), "hart_group", "query", "-d", "pexosw-0"],
                           env=env, capture_output=True, text=True, timeout=GUARD_S, check=False)
    if query.returncode != 0:
        return "unread (status %d): %s%s" % (query.returncode, query.stdout, query.stderr)
    return groups_listed(query.stdout)


def applying_brenmoor(session):
    """The pid of the demo's brenmoor that runs `hart_group apply`, or None."""
    for pid in session_processes(session):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words[0].endswith(b"/brenmoor") and words[1:3] == [b"hart_group", b"apply"]:
            return pid
    return None


def is_stopped(pid):
    """Process `pid` is stopped (False once it has ended)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rfind(b")") + 2:].split()[0] == b"T"


def wait_for(what, ends):
    """Polls `what` until it gives something but None or False; None once `ends` (monotonic)
    has passed."""
    while time.monotonic() < ends:
        found = what()
        if found:
            return found
        time.sleep(POLL_S)
    return None


def run_demo(top, build, scratch, set_number, form):
    """The demo, stopped in `form` while the server holds brenmoor at the SET `set_number`;
    the failures, in words."""
    where = "%s at the HART-group register's SET %d" % (form, set_number)
    name = form.split()[0]
    sig = getattr(signal, name)
    state, pid_file, report = (os.path.join(scratch, file) for file in ("state", "brenmoor.pid", "events"))
    env = dict(os.environ, TMPDIR=scratch,
               BRENMOOR_SIM_SERVER_OPTIONS="--state-file %s --event-at-set 0xC012:%d --on-event-signal STOP:%s "
               "--report %s" % (state, set_number, pid_file, report))
    failures = []
    with tempfile.TemporaryFile() as out:
        demo = subprocess.Popen(["bash", os.path.join(top, "scripts", "run-demo")], cwd=top, env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True,
                                preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                                    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)])
        ends = time.monotonic() + GUARD_S
        # The server waits for the file to hold brenmoor's pid: written whole, then named.
        brenmoor = wait_for(lambda: applying_brenmoor(demo.pid), ends)
        if brenmoor:
            with open(pid_file + ".new", "w", encoding="utf-8") as f:
                f.write("%d\n" % brenmoor)
            os.rename(pid_file + ".new", pid_file)
        if not brenmoor:
            failures.append("no brenmoor ran the apply")
        elif not wait_for(lambda: is_stopped(brenmoor) or demo.poll() is not None, ends) or not is_stopped(brenmoor):
            failures.append("the server did not stop brenmoor at its event")
        elif "to its group" in form:
            os.killpg(demo.pid, sig)
        else:
            os.kill(demo.pid, sig)
        status, _, left = end_session(demo, max(0, ends - time.monotonic()), GUARD_S, LEFT_AFTER_S)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    try:
        with open(report, encoding="utf-8") as f:
            events = f.read()
    except OSError:
        events = ""
    print("--- %s: status %s; the server's events:\n%s\n%s" % (where, status, events[:500], text))

    if status != 128 + sig:
        failures.append("the demo ended with %s, not %d" % (status, 128 + sig))
    apply_at = text.find(APPLY_LINE)
    stop_at = text.find(STOPPING)
    if apply_at < 0 or stop_at < apply_at:
        failures.append("the stop did not come during the apply")
    if text.count(STOPPING) != 1:
        failures.append("the stop line was printed %d times, not once" % text.count(STOPPING))
    if text.count("Interrupted") > 1:
        failures.append("brenmoor said %d times that it was interrupted" % text.count("Interrupted"))
    if text[max(apply_at, 0) + len(APPLY_LINE):].count("\n$ brenmoor "):
        failures.append("a command started after the apply")
    if left:
        failures.append("processes left: %s" % left)
    # The demo's scratch folder is gone; the test's own files stay.
    scratch_left = set(os.listdir(scratch)) - {"state", "brenmoor.pid", "events"}
    if scratch_left:
        failures.append("scratch files left: %s" % sorted(scratch_left))

    # The groups before the apply: the demo's last listing before it.
    before = groups_listed(text[:max(apply_at, 0)].rsplit("$ brenmoor hart_group query", 1)[-1])
    with open(os.path.join(top, "example.json"), encoding="utf-8") as f:
        applied = {(g["name"], harts_of(g["range"])) for g in json.load(f)["hart_groups"]}
    held = device_groups(build, state)
    if held not in (before, applied):
        failures.append("the device holds %s: neither the groups before the apply, %s, nor the file's, %s" %
                        (sorted(held) if isinstance(held, set) else held, sorted(before), sorted(applied)))
    return ["%s: %s" % (where, failure) for failure in failures]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_apply_stop_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if build != os.path.join(top, "build", "normal"):
        skip("the demo runs in %s/build/normal, this build is %s" % (top, build))
    if os.geteuid() != 0:
        skip("needs root (the device is read in a namespace of nsrun's)")
    # The demo would build what is missing, for minutes, inside this test's time-out.
    missing = [p for p in PROGRAMS if not os.access(os.path.join(build, p), os.R_OK)]
    if missing:
        print("FAILED: %s not built in %s" % (" and ".join(missing), build))
        sys.exit(1)
    failures = []
    for set_number, form in STOPS:
        failures += in_scratch(build, "demo-apply-stop-",
                               lambda scratch: run_demo(top, build, scratch, set_number, form))
    exit_with(failures)


if __name__ == "__main__":
    main()
