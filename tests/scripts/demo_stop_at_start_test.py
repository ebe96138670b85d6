#!/usr/bin/env python3
# The stop of a demo script (scripts/lib/demo.sh), case by case, in a small script that
# starts a server and runs one command as a demo does. A stop (SIGINT, SIGTERM or SIGHUP to
# the script alone) that comes while a server or a command is being started is handled once
# the started pid is known, and one that comes as the command ends is handled too: the
# command ends first, then the server (the script's EXIT trap), the stop line is printed once
# on the script's own standard error (the command's is redirected away) when a command was
# running, nothing else follows it there, no process is left, and the script ends with 128 +
# the signal. Besides: a command that ignores SIGTERM is killed once its share of the budget
# is out; one that takes half a second to clean up gets the time; a process of the command's
# group that ended but that its parent (outside the group) has not collected does not hold
# the stop up; a second stop while the first waits is ignored; run_stoppable's status is
# its command's; and a script that exits while its command runs ends the command first.
#
# The stop is placed by the shell's own events, not by time: a DEBUG trap of the script
# sends it the signal just before the N-th run of one statement of start_in_own_group, and a
# signal a shell sends itself is taken before the statement runs: before a start, and after
# it but before the script knows the pid, of the server (the first start) and of the command
# (the second); there the command never ends by itself, so only the stop can end it. In the
# other rows the command sends the signal itself once it is in place; as its last act, the
# script takes it while it waits for the command, now before and now after the shell has
# collected the command's end: those rows run many times. The server never ends by itself.
#
#   demo_stop_at_start_test.py TOP [ROW...]
#
# runs every row, or the rows named.
import os
import signal
import subprocess
import sys
import tempfile
import time

from session_processes import session_processes, wait_until_gone

# Guards against a run that never ends, not bounds on a slow one: one run, and all runs
# together, well inside the test's time-out (tests/CMakeLists.txt), so that a run that
# hangs is reported and its processes are killed. A row of many runs stops early, and
# says so, when a further run could no longer have its whole guard.
GUARD_S = 60
ALL_RUNS_GUARD_S = 500
# What the script may leave for a moment after its end (the command of the "uncollected"
# row holds its child until the script has ended), counted as left after this.
LEFT_AFTER_S = 5
STOPPING = "Stopping: the running command ends first."
BEFORE_START = '"$@" {demo_stderr}>&- {demo_pause_fd}>&-'
BEFORE_PID = 'printf -v "$var" %s "$!"'
# A stop's status, and the status of the script's own `exit 7` on SIGUSR1.
STATUS = {"INT": 130, "TERM": 143, "HUP": 129, "USR1": 7}
# name: (statement the stop comes before or None, which run of it, the command, the signal
# or None for no stop, runs, stop lines expected, the budget and the servers' share in
# seconds or None for the script's own, a line the run must print)
ROWS = {
    "SIGINT before the server starts": (BEFORE_START, 1, "never_ends", "INT", 1, 0, None, None),
    "SIGINT before the server's pid is known": (BEFORE_PID, 1, "never_ends", "INT", 1, 0, None, None),
    "SIGINT before the command starts": (BEFORE_START, 2, "never_ends", "INT", 1, 1, None, None),
    "SIGINT before the command's pid is known": (BEFORE_PID, 2, "never_ends", "INT", 1, 1, None, None),
    "SIGHUP before the command starts": (BEFORE_START, 2, "never_ends", "HUP", 1, 1, None, None),
    "SIGTERM before the command's pid is known": (BEFORE_PID, 2, "never_ends", "TERM", 1, 1, None, None),
    "a command that ignores SIGTERM": (None, 0, "ignores_term", "INT", 1, 1, (2, 1), None),
    "a command that cleans up for half a second": (None, 0, "cleans_up_slowly", "TERM", 1, 1, None,
                                                   "the command cleaned up"),
    "a member of the command's group ended, uncollected": (None, 0, "leaves_a_zombie", "HUP", 1, 1, (1000, 3), None),
    "a second stop while the first waits": (None, 0, "stops_the_script_again", "INT", 1, 1, None,
                                            "the command sent a second stop"),
    "a command that fails, no stop": (None, 0, "fails_with_3", None, 1, 0, None, "the command ended with status 3"),
    "the script exits while its command runs": (None, 0, "exits_the_script", "USR1", 1, 0, None, None),
    "SIGHUP as the command ends": (None, 0, "stops_the_script_and_ends", "HUP", 30, 1, None, None),
    "SIGTERM as the command ends": (None, 0, "stops_the_script_and_ends", "TERM", 30, 1, None, None),
    "SIGINT as the command ends": (None, 0, "stops_the_script_and_ends", "INT", 100, 1, None, None),
}
SCRIPT = r'''
source "$1/scripts/lib/demo.sh"
place=$2
times=$3
command=$4
stop=$5
marker=$6/command-runs
[ -z "$7" ] || { stop_budget_s=$7; stop_server_s=$8; }
server_pid=
scratch=$6/scratch
mkdir "$scratch"
# After the EXIT trap ended the command and the server: the scratch folder removed, as a
# demo does, and is the server still there?
demo_cleanup() {
  rm -rf "$scratch"
  if [ -z "$server_pid" ]; then echo "the server is not known as the script ends"
  elif process_runs_in "$server_pid" "$server_pid"; then echo "the server still runs as the script ends"
  else echo "server stopped"; fi
}
set -o functrace
# In the script's own shell only: a child started in the background runs the trap too.
trap '[ "$BASHPID" = $$ ] && [ "$BASH_COMMAND" = "$place" ] && [ $((times -= 1)) = 0 ] &&
      { trap - DEBUG; kill -"$stop" $$; }' DEBUG
# Python commands: $stop and the marker file that a command keeps while it runs. They wait
# on the wakeup descriptor of Python's signal handling, not in signal.pause(): Python runs a
# handler between statements, so a signal that came after the last of them and before
# pause() began would leave pause() waiting for another one; the descriptor holds a byte for
# it, so the wait returns and the handler runs.
py() { exec python3 -c "import os, select, signal, sys, time
stop = getattr(signal, 'SIG' + sys.argv[1]) if sys.argv[1] else None
marker = sys.argv[2]
def leave(*_):
    try:
        os.unlink(marker)
    except OSError:
        pass
    os._exit(0)
woken, wake = os.pipe()
os.set_blocking(wake, False)
signal.set_wakeup_fd(wake)
$1
while True:
    select.select([woken], [], [])
    os.read(woken, 64)" "$stop" "$marker"; }
# The server says whether the command still runs as the server is stopped.
server() { py 'def told(*_):
    if os.path.exists(marker):
        print("the command still runs as the server stops", flush=True)
    os._exit(0)
signal.signal(signal.SIGTERM, told)'; }
never_ends() { py 'signal.signal(signal.SIGTERM, leave)
open(marker, "w").close()'; }
stops_the_script_and_ends() { kill -"$stop" $$; }
ignores_term() { py 'signal.signal(signal.SIGTERM, signal.SIG_IGN)
os.kill(os.getppid(), stop)'; }
# Its half second is the clean-up's own work, which the stop must wait for, not a bound the
# test holds: the stop gives the command 9 s before its SIGKILL, and a clean-up that the
# stop cut short (a budget of 0 or 10 ms) never prints its line, however loaded the machine.
cleans_up_slowly() { py 'def clean_up(*_):
    time.sleep(0.5)
    print("the command cleaned up", flush=True)
    leave()
signal.signal(signal.SIGTERM, clean_up)
open(marker, "w").close()
os.kill(os.getppid(), stop)'; }
# A child outside the command's group starts one in it that ends at once, and does not
# collect it until the script has ended.
leaves_a_zombie() { py 'import select
signal.signal(signal.SIGTERM, leave)
leader, script = os.getpid(), os.getppid()
placed_r, placed_w = os.pipe()
if os.fork() == 0:
    os.setpgid(0, 0)
    child = os.fork()
    if child == 0:
        os.setpgid(0, leader)
        os._exit(0)
    os.waitid(os.P_PID, child, os.WEXITED | os.WNOWAIT)
    os.write(placed_w, b"x")
    select.select([os.pidfd_open(script)], [], [])
    os._exit(0)
os.read(placed_r, 1)
open(marker, "w").close()
os.kill(script, stop)'; }
stops_the_script_again() { py 'def again(*_):
    print("the command sent a second stop", flush=True)
    os.kill(os.getppid(), signal.SIGHUP)
    leave()
signal.signal(signal.SIGTERM, again)
open(marker, "w").close()
os.kill(os.getppid(), stop)'; }
fails_with_3() { exit 3; }
# The script's own trap of another signal ends it while the command runs.
trap 'exit 7' USR1
exits_the_script() { py 'signal.signal(signal.SIGTERM, leave)
open(marker, "w").close()
os.kill(os.getppid(), stop)'; }
start_in_own_group server_pid server
run_stoppable "$command" 2>/dev/null
echo "the command ended with status $?"
'''


def run(top, place, times, command, stop, budget, guard_s):
    """Runs the script with the stop at the `times`-th run of `place` (with no place, the command
    stops the script); returns its status, standard output and error, and the processes of
    its session still there LEFT_AFTER_S after its end (killed). The output goes to files,
    which a command left behind cannot hold open as it would a pipe."""
    with tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        argv = ["bash", "-c", SCRIPT, "demo-stop", top, place or "", str(times), command, stop or "", scratch]
        argv += [str(b) for b in budget] if budget else ["", ""]
        script = subprocess.Popen(argv, stdout=out, stderr=err, start_new_session=True,
                                  preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                                      for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)])
        try:
            status = script.wait(timeout=guard_s)
        except subprocess.TimeoutExpired:
            status = "none: it did not end within the %.0f s guard" % guard_s
        left = [pid for pid in session_processes(script.pid) if wait_until_gone([pid], LEFT_AFTER_S)]
        for pid in left + [script.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        script.wait()
        out.seek(0)
        err.seek(0)
        return status, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"), left


def check(name, stop, status, out, err, left, stop_lines, line):
    """The faults of one run, as lines."""
    failures = []
    expected = STATUS[stop] if stop else 0
    if status != expected:
        failures.append("%s: the script ended with %s, not %d" % (name, status, expected))
    if err.count(STOPPING) != stop_lines:
        failures.append("%s: the stop line was printed %d times on standard error, not %d" %
                        (name, err.count(STOPPING), stop_lines))
    if STOPPING in out:
        failures.append("%s: the stop line was printed on standard output" % name)
    if err.replace(STOPPING, "").strip():
        failures.append("%s: standard error holds more than the stop line: %r" % (name, err))
    for text in ("the command still runs as the server stops", "the server is not known", "the server still runs"):
        if text in out:
            failures.append("%s: %r" % (name, text))
    if stop and "the command ended with" in out:
        failures.append("%s: the script went on after its command" % name)
    for text in ("server stopped", line):
        if text and text not in out:
            failures.append("%s: %r not printed" % (name, text))
    if left:
        failures.append("%s: processes left: %s" % (name, left))
    return failures


def main():
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= set(ROWS):
        sys.exit("usage: demo_stop_at_start_test.py TOP [ROW...]; rows: " + ", ".join(ROWS))
    top = os.path.realpath(sys.argv[1])
    with open(os.path.join(top, "scripts", "lib", "demo.sh"), encoding="utf-8") as f:
        helper = f.read().splitlines()
    deadline = time.monotonic() + ALL_RUNS_GUARD_S
    failures = []
    for name, (place, times, command, stop, runs, stop_lines, budget, line) in ROWS.items():
        if sys.argv[2:] and name not in sys.argv[2:]:
            continue
        if place and not any(text.strip().startswith(place) for text in helper):
            failures.append("%s: start_in_own_group has no statement %s to place the stop at" % (name, place))
            continue
        for run_number in range(1, runs + 1):
            guard_s = min(GUARD_S, deadline - time.monotonic())
            if guard_s <= 0:
                failures.append("%s: not run, the %d s guard of all runs ran out" % (name, ALL_RUNS_GUARD_S))
                break
            if run_number > 1 and guard_s < GUARD_S:
                print("--- %s: %d of %d runs, as the machine is slow now" % (name, run_number - 1, runs))
                break
            status, out, err, left = run(top, place, times, command, stop, budget, guard_s)
            found = check(name if runs == 1 else "%s (run %d)" % (name, run_number), stop, status, out, err, left,
                          stop_lines, line)
            if found or run_number == runs:
                print("--- %s, run %d of %d: status %s\n%s%s" % (name, run_number, runs, status, out, err))
            if found:
                failures += found
                break
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
