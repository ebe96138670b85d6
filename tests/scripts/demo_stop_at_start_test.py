#!/usr/bin/env python3
# The stop of a demo script (scripts/lib/demo.sh), case by case, in a small script that
# starts a server and runs one command as a demo runs brenmoor (run_limited). A stop
# (SIGINT, SIGTERM or SIGHUP to the script alone) that comes while a server or a command is
# being started is handled once the started pid is known, and one that comes as the command
# ends is handled too: the command ends first, then the server (the script's EXIT trap), the
# stop line is printed once on the script's own standard error (the command's is redirected
# away) when a command was running, nothing else follows it there, no process is left, and
# the script ends with 128 + the signal. Besides: a command that ignores SIGTERM is killed
# once its share of the budget is out; one that takes half a second to clean up gets the
# time; a process of the command's group that ended but that its parent (outside the group)
# has not collected does not hold the stop up; a second stop while the first waits is
# ignored, and one that comes while the first waits for a command's start does not change
# the status; run_stoppable's status is its command's; a script that exits while its
# command runs ends the command first; a stop between two commands prints no stop line; and
# the two servers end the last started first. Each run is timed from its stop to its end,
# against the script's budget and a margin: a stop that is handed on late, or a command
# killed late, fails it.
#
# The count rows run, as a demo runs brenmoor, a command that counts the stop signals it
# gets and holds on after them, on a pseudo-terminal of the script's own, and stop the
# script once the command is in place, in each form a stop takes (Ctrl-C typed on the
# terminal, SIGTERM or SIGHUP to the script alone or to its process group): the command
# gets one SIGTERM, and no other signal but the SIGKILL that ends it. So does a command
# that runs out of its time limit, and one that a stop meets after its limit's SIGTERM.
# Each runs a few times: two SIGTERMs that come before the command takes the first are
# one to it, so a run can miss a second one that was sent.
#
# The loop row sends SIGINT and SIGTERM, in turn, to the process group of a script that
# starts commands in a loop, many times, at moments spread over its loop: nothing but the
# stop line may follow, and the script must end with the stop's status. It is the row for a
# subshell on a path a stop can interrupt: bash 5.2 can take such a stop for a line of the
# script cut short, and run on or hang, though only about one such stop in two hundred.
# The subshell row finds one at once: a script takes demo.sh's paths (a start, a command's
# wait and status, an output read back, a command past its time limit, a stop with a
# command running, the servers' end, one of them a group whose leader has gone) with a
# DEBUG trap that every subshell inherits and that reports each statement a subshell runs
# in the script's own process group.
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
import pty
import random
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass
from typing import Optional, Tuple

from script_verdict import exit_with
from session_processes import end_session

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

@dataclass(frozen=True)
class CountRow:
    """One form of a stop sent to COUNT_SCRIPT once its command is in place."""
    send: Optional[str]  # a key of SENDS, or None for no stop
    status: int  # the script's
    stop_lines: int  # on its terminal
    limit_s: int = 60  # the command's time limit, as the demos give brenmoor's
    after_term: bool = False  # the stop is sent once the command got its first SIGTERM
    kill_s: int = 1  # from the command's SIGTERM to its SIGKILL (stop_kill_s), unless the stop's budget ends first
    lines: Tuple[str, ...] = ()  # what the script prints besides the stop line


# How a count row sends its stop: a signal to the script, to its process group, or typed.
SENDS = {
    "Ctrl-C": lambda script, master: os.write(master, b"\x03"),
    "SIGTERM to the script": lambda script, master: os.kill(script, signal.SIGTERM),
    "SIGHUP to the script": lambda script, master: os.kill(script, signal.SIGHUP),
    "SIGTERM to its group": lambda script, master: os.killpg(script, signal.SIGTERM),
    "SIGHUP to its group": lambda script, master: os.killpg(script, signal.SIGHUP),
}
# A count row's runs. Its command holds on after its SIGTERMs, so that it counts every one
# sent; the SIGKILL ends it, a second after its SIGTERM, or two after a stop (the stop's
# budget of 3 s, 1 s of it the servers'). A stop after the limit's SIGTERM leaves the
# command to the stop's budget, however slowly the test sends it. The limit rows' limit
# leaves the command time to take its handlers first, beside busy loops too (Python's start
# has taken more than a second there).
COUNT_RUNS = 3
LIMIT_S = 5
RAN_OUT = "(the command ran for its limit of %d s: stopped)" % LIMIT_S
COUNT_ROWS = {
    "a count of the stops: Ctrl-C": CountRow("Ctrl-C", 130, 1),
    "a count of the stops: SIGTERM to the script": CountRow("SIGTERM to the script", 143, 1),
    "a count of the stops: SIGHUP to the script": CountRow("SIGHUP to the script", 129, 1),
    "a count of the stops: SIGTERM to its group": CountRow("SIGTERM to its group", 143, 1),
    "a count of the stops: SIGHUP to its group": CountRow("SIGHUP to its group", 129, 1),
    "a count of the stops: the command's time limit": CountRow(None, 0, 0, limit_s=LIMIT_S,
                                                               lines=(RAN_OUT, "the command ended with status 124")),
    "a count of the stops: SIGTERM to the script after the limit's": CountRow("SIGTERM to the script", 143, 1,
                                                                              limit_s=LIMIT_S, after_term=True,
                                                                              kill_s=GUARD_S, lines=(RAN_OUT,)),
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
# test holds: the stop gives the command 5 s before its SIGKILL, and a clean-up that the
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
run_limited 60 "$command" 2>/dev/null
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


# The count rows' script: the counting command (COUNTER, in the file $4) under run_limited,
# as a demo runs brenmoor.
COUNT_SCRIPT = r"""
source "$1/scripts/lib/demo.sh"
stop_budget_s=3
stop_server_s=1
stop_kill_s=$2
run_limited "$3" python3 "$4"
echo "the command ended with status $?"
"""
# It tells the test on descriptor 3 when it is in place and each stop signal it gets, one
# line each, and holds on. The wakeup descriptor gets one byte a signal as the kernel hands
# each over, however many came before Python runs its handlers.
COUNTER = r"""import os, signal
woken, wake = os.pipe()
os.set_blocking(wake, False)
for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(stop, lambda *_: None)
signal.set_wakeup_fd(wake)
os.write(3, b"ready\n")
while True:
    for number in os.read(woken, 64):
        os.write(3, signal.Signals(number).name.encode() + b"\n")
"""


# The subshell row's script. A command runs in a process group of its own; a subshell of the
# script's own shell (a substitution, a pipeline) stays in the script's. The cores a build
# uses (build.sh, which the demos source before demo.sh) are counted on the same path.
SUBSHELL_SCRIPT = r"""
source "$1/scripts/lib/build.sh"
source "$1/scripts/lib/demo.sh"
stop_kill_s=1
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
usable_cores
echo "$cores cores"
run_stoppable false || echo "the command failed with status $?"
run_limited 1 sh -c 'trap "" TERM; exec sleep 1000' 2>/dev/null || echo "the limit ended the command: status $?"
run_stoppable sh -c 'kill -TERM $PPID; exec sleep 1000'
"""


def subshell_row(top, deadline, failures):
    """SUBSHELL_SCRIPT, once: no subshell of the script's own shell, the stop taken."""
    name = "no subshell on demo.sh's paths"
    for _, guard_s in runs_of(name, 1, deadline, failures):
        status, _, out, err, left = finish_script(*start_script(["bash", "-c", SUBSHELL_SCRIPT, "demo-subshell",
                                                                 top]), guard_s)
        print("--- %s: status %s\n%s%s" % (name, status, out, err))
        expected = ("the output read back\n%d cores\nthe command failed with status 1\n"
                    "the limit ended the command: status 124\nservers stopped\n" % len(os.sched_getaffinity(0)))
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
    status, ended, left = end_session(script, guard_s, guard_s, LEFT_AFTER_S)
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


def read_terminal(master):
    """What the script printed on its terminal, once every holder of the other side closed
    it; carriage returns dropped."""
    chunks = []
    while select.select([master], [], [], 0)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO once every holder of the other side is gone
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks).decode("utf-8", "replace").replace("\r", "")


def count_run(top, row, counter, guard_s):
    """One run of a count row: the script on a terminal of its own, its command in place,
    then the stop. Returns the script's status, what it printed, the signals the command
    counted and the processes left."""
    master, slave = pty.openpty()
    # No echo: a typed Ctrl-C is not shown as "^C", and the terminal holds only what the
    # script printed.
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    told_r, told_w = os.pipe()

    def take_terminal():
        import fcntl
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(stop, signal.SIG_DFL)

    script = subprocess.Popen(["bash", "-c", "exec 3>&%d %d>&-\n%s" % (told_w, told_w, COUNT_SCRIPT), "demo-count",
                               top, str(row.kill_s), str(row.limit_s), counter],
                              stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                              preexec_fn=take_terminal, pass_fds=(told_w,))
    os.close(slave)
    os.close(told_w)
    told = b""
    try:
        ends = time.monotonic() + guard_s

        def wait_for(line):
            nonlocal told
            while line not in told.split(b"\n")[:-1]:
                if not select.select([told_r], [], [], max(0, ends - time.monotonic()))[0]:
                    return
                chunk = os.read(told_r, 4096)
                if not chunk:
                    return
                told += chunk

        wait_for(b"ready")
        if row.after_term:
            wait_for(b"SIGTERM")
        if row.send:
            SENDS[row.send](script.pid, master)
        status, _, left = end_session(script, max(0, ends - time.monotonic()), guard_s, LEFT_AFTER_S)
        # Every writer of the pipe has ended: the rest of what the command told.
        while select.select([told_r], [], [], 0)[0]:
            chunk = os.read(told_r, 4096)
            if not chunk:
                break
            told += chunk
        text = read_terminal(master)
    finally:
        os.close(told_r)
        os.close(master)
    counted = [line for line in told.decode().split("\n") if line and line != "ready"]
    return status, text, counted, left


def count_rows(top, names, deadline, failures):
    """The count rows named (all when none is): each stop reaches the command once."""
    with tempfile.TemporaryDirectory() as scratch:
        counter = os.path.join(scratch, "counter.py")
        with open(counter, "w", encoding="utf-8") as f:
            f.write(COUNTER)
        for name, row in COUNT_ROWS.items():
            if names and name not in names:
                continue
            for run_number, guard_s in runs_of(name, COUNT_RUNS, deadline, failures):
                status, text, counted, left = count_run(top, row, counter, guard_s)
                where = "%s (run %d)" % (name, run_number)
                found = []
                if status != row.status:
                    found.append("%s: the script ended with %s, not %d" % (where, status, row.status))
                if counted != ["SIGTERM"]:
                    found.append("%s: the command got %s, not one SIGTERM" % (where, counted or "no signal"))
                expected = [STOPPING] * row.stop_lines + list(row.lines)
                if sorted(text.splitlines()) != sorted(expected):
                    found.append("%s: the script printed %r, not %r" % (where, text, expected))
                if left:
                    found.append("%s: processes left: %s" % (where, left))
                if found or run_number == COUNT_RUNS:
                    print("--- %s, run %d of %d: status %s, the command got %s\n%s" %
                          (name, run_number, COUNT_RUNS, status, counted, text))
                if found:
                    failures += found
                    break


def main():
    loop, subshell = "loop", "subshell"
    rows = list(ROWS) + list(COUNT_ROWS) + [subshell, loop]
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= set(rows):
        sys.exit("usage: demo_stop_at_start_test.py TOP [ROW...]; rows: " + ", ".join(rows))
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
    count_rows(top, names, deadline, failures)
    if not names or subshell in names:
        subshell_row(top, deadline, failures)
    if not names or loop in names:
        loop_row(top, deadline, failures)
    exit_with(failures)


if __name__ == "__main__":
    main()
