#!/usr/bin/env python3
# A stop that comes while a demo starts a server or a command (scripts/lib/demo.sh,
# start_in_own_group and run_stoppable) is handled once the started pid is known, and one
# that comes as the command ends is handled too: the command ends first, then the server
# (which the script's EXIT trap stops), the stop line is printed once when a command was
# running, and the script ends with 130.
#
# The stop is placed by the shell's own events, not by time: a DEBUG trap of the script
# sends it SIGINT just before the N-th run of one statement of start_in_own_group, and a
# signal a shell sends itself is taken before the statement runs. The places, as a table:
# before a start, and after it but before the script knows the pid, of the server (the
# first start) and of the command (the second); there the command never ends by itself, so
# only the stop can end it. The last place is the command's end: the command sends the
# script SIGINT as its last act, which the script takes while it waits for the command,
# now before and now after the shell has collected the command's end; that row runs many
# times. The server never ends by itself.
#
#   demo_stop_at_start_test.py TOP
import os
import signal
import subprocess
import sys
import tempfile
import time

from session_processes import session_processes

# Guards against a run that never ends, not bounds on a slow one: one run, and all runs
# together, well inside the test's time-out (tests/CMakeLists.txt), so that a run that
# hangs is reported and its processes are killed. A row of many runs stops early, and
# says so, when a further run could no longer have its whole guard.
GUARD_S = 60
ALL_RUNS_GUARD_S = 230
STOPPING = "Stopping: the running command ends first."
BEFORE_START = '"$@" {demo_stderr}>&-'
BEFORE_PID = 'printf -v "$var" %s "$!"'
# name: (statement the stop comes before or None, which run of it, the command, runs, stop
# lines expected)
PLACES = {
    "before the server starts": (BEFORE_START, 1, "never_ends", 1, 0),
    "before the server's pid is known": (BEFORE_PID, 1, "never_ends", 1, 0),
    "before the command starts": (BEFORE_START, 2, "never_ends", 1, 1),
    "before the command's pid is known": (BEFORE_PID, 2, "never_ends", 1, 1),
    "as the command ends": (None, 0, "stops_the_script_and_ends", 100, 1),
}
SCRIPT = r'''
source "$1/scripts/lib/demo.sh"
place=$2
times=$3
command=$4
server_pid=
# What a demo's EXIT trap does: the server stopped by the pid the script knows. First it
# says whether the command (started last) still runs.
trap 'if [ "$!" != "$server_pid" ] && kill -0 "$!" 2>/dev/null; then
        echo "the command still runs as the server stops"
      fi
      if [ -n "$server_pid" ]; then
        end_groups "$server_pid"
        kill -0 "$server_pid" 2>/dev/null || echo "server stopped"
      else echo "the server is not known as the script ends"; fi' EXIT
set -o functrace
# In the script's own shell only: a child started in the background runs the trap too.
trap '[ "$BASHPID" = $$ ] && [ "$BASH_COMMAND" = "$place" ] && [ $((times -= 1)) = 0 ] &&
      { trap - DEBUG; kill -INT $$; }' DEBUG
never_ends() { exec python3 -c 'import signal; signal.pause()'; }
stops_the_script_and_ends() { kill -INT $$; }
start_in_own_group server_pid never_ends
run_stoppable "$command"
echo "the script went on after its command"
'''


def run(top, place, times, command, guard_s):
    """Runs the script with the stop at the `times`-th run of `place` (with no place, the command
    stops the script); returns its status, output and the processes of its session left
    behind (killed). The output goes to a file, which a command left behind cannot hold open
    as it would a pipe."""
    with tempfile.TemporaryFile() as output:
        script = subprocess.Popen(["bash", "-c", SCRIPT, "demo-stop", top, place or "", str(times), command],
                                  stdout=output, stderr=subprocess.STDOUT, start_new_session=True,
                                  preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        try:
            status = script.wait(timeout=guard_s)
        except subprocess.TimeoutExpired:
            status = "none: it did not end within the %.0f s guard" % guard_s
        # The script waits for its command before it ends: whatever is left has been left.
        left = session_processes(script.pid)
        for pid in left + [script.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        script.wait()
        output.seek(0)
        return status, output.read().decode("utf-8", "replace"), left


def check(name, status, output, left, stop_lines):
    """The faults of one run, as lines."""
    failures = []
    if status != 130:
        failures.append("%s: the script ended with %s, not 130" % (name, status))
    if output.count(STOPPING) != stop_lines:
        failures.append("%s: the stop line was printed %d times, not %d" % (name, output.count(STOPPING), stop_lines))
    for text in ("the command still runs as the server stops", "the server is not known", "the script went on"):
        if text in output:
            failures.append("%s: %r" % (name, text))
    if "server stopped" not in output:
        failures.append("%s: the EXIT trap did not stop the server" % name)
    if left:
        failures.append("%s: processes left: %s" % (name, left))
    return failures


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo_stop_at_start_test.py TOP")
    top = os.path.realpath(sys.argv[1])
    with open(os.path.join(top, "scripts", "lib", "demo.sh"), encoding="utf-8") as f:
        helper = f.read().splitlines()
    deadline = time.monotonic() + ALL_RUNS_GUARD_S
    failures = []
    for name, (place, times, command, runs, stop_lines) in PLACES.items():
        if place and not any(line.strip().startswith(place) for line in helper):
            failures.append("%s: start_in_own_group has no statement %s to place the stop at" % (name, place))
            continue
        for run_number in range(1, runs + 1):
            guard_s = min(GUARD_S, deadline - time.monotonic())
            if guard_s <= 0:
                failures.append("%s: not run, the %d s guard of all runs ran out" % (name, ALL_RUNS_GUARD_S))
                break
            if run_number > 1 and guard_s < GUARD_S:
                print("--- stop %s: %d of %d runs, as the machine is slow now" % (name, run_number - 1, runs))
                break
            status, output, left = run(top, place, times, command, guard_s)
            found = check(name if runs == 1 else "%s (run %d)" % (name, run_number), status, output, left, stop_lines)
            if found or run_number == runs:
                print("--- stop %s, run %d of %d: status %s\n%s" % (name, run_number, runs, status, output))
            if found:
                failures += found
                break
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
