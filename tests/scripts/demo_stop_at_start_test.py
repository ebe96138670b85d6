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
# the stop up; a second stop while the first waits is ignored, and one that comes while the
# first waits for a command's start does not change the status; run_stoppable's status is
# its command's; a script that exits while its command runs ends the command first; a stop
# between two commands prints no stop line; and the two servers end the last started
# first. Each run is timed from its stop to its end, against the script's budget and a
# margin: a stop that is handed on late, or a command killed late, fails it.
#
# The loop row sends SIGINT and SIGTERM, in turn, to the process group of a script that
# starts commands in a loop, many times, at moments spread over its loop: nothing but the
# stop line may follow, and the script must end with the stop's status. It is the row for a
# subshell on a path a stop can interrupt: bash 5.2 can take such a stop for a line of the
# script cut short, and run on or hang, though only about one such stop in two hundred.
# The subshell row finds one at once: a script takes demo.sh's paths (a start, a command's
# wait and status, an output read back, a stop with a command running, the servers' end,
# one of them a group whose leader has gone) with a DEBUG trap that every subshell inherits
# and that reports each statement a subshell runs in the script's own process group.
#
# The stop is placed by the shell's own events, not by time: a DEBUG trap of the script
# sends it the signal just before the N-th run of one statement of start_in_own_group, and a
# signal a shell sends itself is taken before the statement runs: before a start, and after
# it but before the script knows the pid, of the server (the first start) and of the command
# (the second); there the command never ends by itself, so only the stop can end it. In the
# other rows the command sends the signal itself once it is in place; as its last act, the
# script takes it while it waits for the command, now before and now after the shell has
# collected the command's end: those rows run many times. The servers never end by
# themselves.
#
#   demo_stop_at_start_test.py TOP [ROW...]
#
# runs every row, or the rows named.
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Optional, Tuple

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
# A stop ends within the script's budget; this margin covers the start of the processes
# that measure it, beside busy loops. The rows give small budgets where the command ends at
# once, so that a stop handed on late fails them; demo.sh's own budget where it does not.
MARGIN_S = 3
OWN_BUDGET_S = 12
# The loop row: its runs; run N sends SIGINT when N is even, SIGTERM when it is odd, as the
# script starts its command for the (N % LOOP_STARTS + 1)-th time, as the script itself
# tells it, and then up to LOOP_SPREAD_S later (one pause of the command's wait), so that
# the stops fall all over the loop.
LOOP_RUNS = 200
LOOP_STARTS = 2
LOOP_SPREAD_S = 0.05
STOPPING = "Stopping: the running command ends first."
BEFORE_START = ('"$@" 2>&"$demo_job_stderr" {demo_job_stderr}>&- {demo_stderr}>&- {demo_pause_fd}>&- '
                '{demo_output_fd}>&- {demo_jobs_fd}>&-')
BEFORE_PID = 'printf -v "$var" %s "$!"'
BETWEEN_COMMANDS = 'echo "the command ended with status $?"'
# A stop's status, and the status of the script's own `exit 7` on SIGUSR1.
STATUS = {"INT": 130, "TERM": 143, "HUP": 129, "USR1": 7}
# The budget and the servers' share, in seconds, of a row whose command ends at once.
QUICK = (4, 1)
@dataclass(frozen=True)
class Row:
    """One case of the stop. A row of one run starts two servers; one of many runs only the
    first, which makes each run cheaper (the order of two servers' ends is checked by the
    others)."""
    command: str  # a function of SCRIPT
    stop: Optional[str]  # the signal (a key of STATUS), or None for no stop
    place: Optional[str] = None  # the statement the stop comes before; None: the command sends it
    times: int = 0  # which run of `place` (the first two starts are the servers', the third the command's)
    second: Optional[str] = None  # a second signal, sent at the statement after the first one's
    runs: int = 1
    stop_lines: int = 0
    budget: Optional[Tuple[int, int]] = QUICK  # the budget and the servers' share in seconds; None: demo.sh's
    line: Optional[str] = None  # a line the run must print


ROWS = {
    "SIGINT before the server starts": Row("never_ends", "INT", BEFORE_START, 1),
    "SIGINT before the server's pid is known": Row("never_ends", "INT", BEFORE_PID, 1),
    "SIGTERM before the second server's pid is known": Row("never_ends", "TERM", BEFORE_PID, 2),
    "SIGINT before the command starts": Row("never_ends", "INT", BEFORE_START, 3, stop_lines=1),
    "SIGINT before the command's pid is known": Row("never_ends", "INT", BEFORE_PID, 3, stop_lines=1),
    "SIGHUP before the command starts": Row("never_ends", "HUP", BEFORE_START, 3, stop_lines=1),
    "SIGTERM before the command's pid is known": Row("never_ends", "TERM", BEFORE_PID, 3, stop_lines=1),
    "SIGTERM, then SIGINT, while the command starts": Row("never_ends", "TERM", BEFORE_START, 3, second="INT",
                                                          stop_lines=1),
    "a stop between two commands": Row("fails_with_3", "INT", BETWEEN_COMMANDS, 1),
    "a command that ignores SIGTERM": Row("ignores_term", "INT", stop_lines=1, budget=(2, 1)),
    "a command that ignores SIGTERM, demo.sh's own budget": Row("ignores_term", "TERM", stop_lines=1, budget=None),
    "a command that cleans up for half a second": Row("cleans_up_slowly", "TERM", stop_lines=1, budget=None,
                                                      line="the command cleaned up"),
    "a member of the command's group ended, uncollected": Row("leaves_a_zombie", "HUP", stop_lines=1,
                                                              budget=(1000, 3)),
    "a second stop while the first waits": Row("stops_the_script_again", "INT", stop_lines=1,
                                               line="the command sent a second stop"),
    "a command that fails, no stop": Row("fails_with_3", None, line="the command ended with status 3"),
    "the script exits while its command runs": Row("exits_the_script", "USR1"),
    "SIGHUP as the command ends": Row("stops_the_script_and_ends", "HUP", runs=30, stop_lines=1),
    "SIGTERM as the command ends": Row("stops_the_script_and_ends", "TERM", runs=30, stop_lines=1),
    "SIGINT as the command ends": Row("stops_the_script_and_ends", "INT", runs=100, stop_lines=1),
}

SCRIPT = r'''
source "$1/scripts/lib/demo.sh"
place=$2
times=$3
command=$4
stop=$5
marker=$6/command-runs
[ -z "$7" ] || { stop_budget_s=$7; stop_server_s=$8; }
second=$9
servers=${10}
server_pid=
second_pid=
scratch=$6/scratch
mkdir "$scratch"
# After the EXIT trap ended the command and the servers: the scratch folder removed, as a
# demo does, and is a server still there? A stop before a server's start leaves it unknown.
demo_cleanup() {
  rm -rf "$scratch"
  local pid
  for pid in "$server_pid" "$second_pid"; do
    [ -n "$pid" ] && process_runs_in "$pid" "$pid" && echo "a server still runs as the script ends"
  done
  [ -n "$server_pid" ] && echo "servers stopped"
}
set -o functrace
# In the script's own shell only: a child started in the background runs the trap too. The
# second signal, if any, comes before the statement after the first one's.
again=
trap 'if [ "$BASHPID" = $$ ]; then
        if [ -n "$again" ]; then trap - DEBUG; kill -"$again" $$
        elif [ "$BASH_COMMAND" = "$place" ] && [ $((times -= 1)) = 0 ]; then
          if [ -n "$second" ]; then again=$second; else trap - DEBUG; fi
          echo "stop sent at $EPOCHREALTIME"; kill -"$stop" $$
        fi
      fi' DEBUG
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
def send_stop():
    print('stop sent at %.6f' % time.time(), flush=True)
    os.kill(os.getppid(), stop)
woken, wake = os.pipe()
os.set_blocking(wake, False)
signal.set_wakeup_fd(wake)
$1
while True:
    select.select([woken], [], [])
    os.read(woken, 64)" "$stop" "$marker"; }
# The first server says whether the command, or the second server (its pid in a file once
# the script knows it), still runs as it is stopped. The second one is a plain `sleep`.
server() { py 'def told(*_):
    if os.path.exists(marker):
        print("the command still runs as the server stops", flush=True)
    try:
        with open(os.path.join(os.path.dirname(marker), "second-server")) as f:
            pid = int(f.read())
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                print("the second server still runs as the first stops", flush=True)
    except (OSError, ValueError):
        pass
    os._exit(0)
signal.signal(signal.SIGTERM, told)'; }
never_ends() { py 'signal.signal(signal.SIGTERM, leave)
open(marker, "w").close()'; }
stops_the_script_and_ends() { echo "stop sent at $EPOCHREALTIME"; kill -"$stop" $$; }
ignores_term() { py 'signal.signal(signal.SIGTERM, signal.SIG_IGN)
send_stop()'; }
# Its half second is the clean-up's own work, which the stop must wait for, not a bound the
# test holds: the stop gives the command 9 s before its SIGKILL, and a clean-up that the
# stop cut short (a budget of 0 or 10 ms) never prints its line, however loaded the machine.
cleans_up_slowly() { py 'def clean_up(*_):
    time.sleep(0.5)
    print("the command cleaned up", flush=True)
    leave()
signal.signal(signal.SIGTERM, clean_up)
open(marker, "w").close()
send_stop()'; }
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
send_stop()'; }
stops_the_script_again() { py 'def again(*_):
    print("the command sent a second stop", flush=True)
    os.kill(os.getppid(), signal.SIGHUP)
    leave()
signal.signal(signal.SIGTERM, again)
open(marker, "w").close()
send_stop()'; }
fails_with_3() { exit 3; }
# The script's own trap of another signal ends it while the command runs.
trap 'exit 7' USR1
exits_the_script() { py 'signal.signal(signal.SIGTERM, leave)
open(marker, "w").close()
send_stop()'; }
start_in_own_group server_pid server
if [ "$servers" = 2 ]; then
  start_in_own_group second_pid sleep 1000
  echo "$second_pid" >"$6/second-server"
fi
run_stoppable "$command" 2>/dev/null
echo "the command ended with status $?"
run_stoppable true
'''


LOOP_SCRIPT = r"""
source "$1/scripts/lib/demo.sh"
demo_cleanup() {
  process_runs_in "$server_pid" "$server_pid" && echo "a server still runs as the script ends"
  echo "servers stopped"
}
server_pid=
start_in_own_group server_pid sleep 1000 3>&-
echo ready
while :; do echo >&3; run_stoppable true; done
"""


# The subshell row's script. A command runs in a process group of its own; a subshell of the
# script's own shell (a substitution, a pipeline) stays in the script's.
SUBSHELL_SCRIPT = r"""
source "$1/scripts/lib/demo.sh"
exec {report}>&1
set -o functrace
trap '[ "$BASHPID" = $$ ] || { read -r traced_stat </proc/$BASHPID/stat
                               read -r _ _ traced_group _ <<<"${traced_stat##*) }"
                               [ "$traced_group" != $$ ] || echo "a subshell ran: $BASH_COMMAND" >&"$report"; }' DEBUG
demo_cleanup() { echo "servers stopped"; }
start_in_own_group server_pid sleep 1000
start_in_own_group orphan_pid sh -c 'sleep 1000 & exit 0'
read_output line echo the output read back
echo "$line"
run_stoppable false || echo "the command failed with status $?"
run_stoppable sh -c 'kill -TERM $PPID; exec sleep 1000'
"""


def subshell_row(top, deadline, failures):
    """SUBSHELL_SCRIPT, once: no subshell of the script's own shell, the stop taken."""
    name = "no subshell on demo.sh's paths"
    for _, guard_s in runs_of(name, 1, deadline, failures):
        status, _, out, err, left = finish_script(*start_script(["bash", "-c", SUBSHELL_SCRIPT, "demo-subshell",
                                                                 top]), guard_s)
        print("--- %s: status %s\n%s%s" % (name, status, out, err))
        expected = "the output read back\nthe command failed with status 1\nservers stopped\n"
        if out != expected:
            failures.append("%s: the script printed %r, not %r" % (name, out, expected))
        # The stop's time is the loop row's and the others' to check.
        failures += check(name, "TERM", status, out, err, left, 1, None, 0, OWN_BUDGET_S)


def start_script(argv, pass_fds=()):
    """Starts `argv` in a session of its own, the stop signals at their default action, its
    output into files, which a command left behind cannot hold open as it would a pipe."""
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    script = subprocess.Popen(argv, stdout=out, stderr=err, start_new_session=True, pass_fds=pass_fds,
                              preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL)
                                                  for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)])
    return script, out, err


def finish_script(script, out, err, guard_s):
    """Waits for the script (`guard_s` at most); returns its status, the time.time() at its
    end, its standard output and error, and the processes of its session still there
    LEFT_AFTER_S after its end (killed)."""
    try:
        status = script.wait(timeout=guard_s)
    except subprocess.TimeoutExpired:
        status = "none: it did not end within the %.0f s guard" % guard_s
    ended = time.time()
    left = [pid for pid in session_processes(script.pid) if wait_until_gone([pid], LEFT_AFTER_S)]
    for pid in left + [script.pid]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    script.wait()
    texts = []
    for f in (out, err):
        f.seek(0)
        texts.append(f.read().decode("utf-8", "replace"))
        f.close()
    return status, ended, texts[0], texts[1], left


def run(top, place, times, command, stop, second, budget, servers, guard_s):
    """Runs the script, with `servers` servers, with the stop at the `times`-th run of `place`
    (with no place, the command stops the script); returns what finish_script does."""
    with tempfile.TemporaryDirectory() as scratch:
        argv = ["bash", "-c", SCRIPT, "demo-stop", top, place or "", str(times), command, stop or "", scratch]
        argv += [str(b) for b in budget] if budget else ["", ""]
        argv += [second or "", str(servers)]
        return finish_script(*start_script(argv), guard_s)


def stop_took(out, ended):
    """Seconds from the first stop the run printed that it sent to its end, or None."""
    for text in out.splitlines():
        if text.startswith("stop sent at "):
            return ended - float(text[len("stop sent at "):].replace(",", "."))
    return None


def check(name, stop, status, out, err, left, stop_lines, line, took, budget_s):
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
    for text in ("the command still runs as the server stops", "the second server still runs as the first stops",
                 "a server still runs as the script ends"):
        if text in out:
            failures.append("%s: %r" % (name, text))
    if stop and "the command ended with" in out:
        failures.append("%s: the script went on after its command" % name)
    for text in ("servers stopped", line):
        if text and text not in out:
            failures.append("%s: %r not printed" % (name, text))
    if stop and took is None:
        failures.append("%s: the run did not say when the stop was sent" % name)
    elif took is not None and took > budget_s + MARGIN_S:
        failures.append("%s: the stop took %.1f s, more than its %d s budget and %d s" % (name, took, budget_s, MARGIN_S))
    if left:
        failures.append("%s: processes left: %s" % (name, left))
    return failures


def runs_of(name, runs, deadline, failures):
    """The runs of a row, as (run number, its guard in seconds): the first whenever some of
    the all-runs guard is left (else a failure: the row was not run), a further one only
    while what is left could hold a whole run (else the row stops there, and says so)."""
    for run_number in range(1, runs + 1):
        guard_s = min(GUARD_S, deadline - time.monotonic())
        if guard_s <= 0:
            failures.append("%s: not run, the %d s guard of all runs ran out" % (name, ALL_RUNS_GUARD_S))
            return
        if run_number > 1 and guard_s < GUARD_S:
            print("--- %s: %d of %d runs, as the machine is slow now" % (name, run_number - 1, runs))
            return
        yield run_number, guard_s


def starts_told(starts, count, guard_s):
    """Reads the script's line a start from the pipe `starts` until `count` came; False when
    the script ended or the guard ran out first."""
    ends = time.monotonic() + guard_s
    while count > 0:
        readable, _, _ = select.select([starts], [], [], max(0, ends - time.monotonic()))
        if not readable:
            return False
        told = os.read(starts, 4096)
        if not told:
            return False
        count -= told.count(b"\n")
    return True


def loop_row(top, deadline, failures):
    """SIGINT and SIGTERM, in turn, to the process group of a script that starts commands in
    a loop, LOOP_RUNS times, each as the script starts one of its first commands (it writes
    a line into a pipe right before each start) and up to LOOP_SPREAD_S later; the failures
    of the first run that fails."""
    name = "SIGINT and SIGTERM to the group of a script that starts commands in a loop"
    spread = random.Random(LOOP_RUNS)
    for run_number, guard_s in runs_of(name, LOOP_RUNS, deadline, failures):
        stop = "INT" if run_number % 2 == 0 else "TERM"
        starts, told = os.pipe()
        try:
            # The pipe is the script's descriptor 3.
            script, out, err = start_script(["bash", "-c", "exec 3>&%d %d>&-\n%s" % (told, told, LOOP_SCRIPT),
                                             "demo-loop", top], pass_fds=(told,))
            os.close(told)
            told = None
            starts_told(starts, run_number % LOOP_STARTS + 1, guard_s)
            time.sleep(spread.uniform(0, LOOP_SPREAD_S))
            sent = time.time()
            try:
                os.killpg(script.pid, getattr(signal, "SIG" + stop))
            except ProcessLookupError:
                pass
            status, ended, text, errors, left = finish_script(script, out, err, guard_s)
        finally:
            os.close(starts)
            if told is not None:
                os.close(told)
        # A stop between two commands prints no stop line, one while a command runs prints it.
        found = check("%s (run %d, SIG%s)" % (name, run_number, stop), stop, status, text, errors, left,
                      min(errors.count(STOPPING), 1), None, ended - sent, OWN_BUDGET_S)
        if text != "ready\nservers stopped\n":
            found.append("%s (run %d): the script printed %r" % (name, run_number, text))
        if found or run_number == LOOP_RUNS:
            print("--- %s, run %d of %d: SIG%s, status %s\n%s%s" % (name, run_number, LOOP_RUNS, stop, status, text,
                                                                  errors))
        if found:
            failures += found
            return


def main():
    loop, subshell = "loop", "subshell"
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= set(ROWS) | {subshell, loop}:
        sys.exit("usage: demo_stop_at_start_test.py TOP [ROW...]; rows: " + ", ".join(list(ROWS) + [subshell, loop]))
    top = os.path.realpath(sys.argv[1])
    names = sys.argv[2:]
    # The statements of demo.sh and SCRIPT as the DEBUG trap sees them: a line continued on
    # the next is one, its blanks one each.
    with open(os.path.join(top, "scripts", "lib", "demo.sh"), encoding="utf-8") as f:
        text = (f.read() + SCRIPT).replace("\\\n", " ")
    statements = [" ".join(line.split()) for line in text.splitlines()]
    deadline = time.monotonic() + ALL_RUNS_GUARD_S
    failures = []
    for name, row in ROWS.items():
        if names and name not in names:
            continue
        if row.place and not any(statement.startswith(row.place) for statement in statements):
            failures.append("%s: no statement %s to place the stop at" % (name, row.place))
            continue
        budget_s = row.budget[0] if row.budget else OWN_BUDGET_S
        for run_number, guard_s in runs_of(name, row.runs, deadline, failures):
            status, ended, out, err, left = run(top, row.place, row.times, row.command, row.stop, row.second,
                                                row.budget, 1 if row.runs > 1 else 2, guard_s)
            found = check(name if row.runs == 1 else "%s (run %d)" % (name, run_number), row.stop, status, out, err,
                          left, row.stop_lines, row.line, stop_took(out, ended), budget_s)
            if found or run_number == row.runs:
                print("--- %s, run %d of %d: status %s\n%s%s" % (name, run_number, row.runs, status, out, err))
            if found:
                failures += found
                break
    if not names or subshell in names:
        subshell_row(top, deadline, failures)
    if not names or loop in names:
        loop_row(top, deadline, failures)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
