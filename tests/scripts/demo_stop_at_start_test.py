#!/usr/bin/env python3
# A stop that comes while a demo starts a command (scripts/lib/demo.sh, run_stoppable) is
# handed on to that command: the command ends first, then what the script's EXIT trap
# stops (a demo's server), the stop line is printed once and the script ends with 130.
#
# The stop is placed by the shell's own events, not by time: a DEBUG trap of the script
# sends it SIGINT just before one statement of run_stoppable, and a signal a shell sends
# itself is taken before the statement runs. The places, as a table: before the command is
# started, and after it is started but before the script knows its pid. The command never
# ends by itself, so only the stop can end it.
#
#   demo_stop_at_start_test.py TOP
import os
import signal
import subprocess
import sys
import tempfile

from session_processes import session_processes

# A guard against a run that never ends, not a bound on a slow one.
GUARD_S = 120
STOPPING = "Stopping: the running command ends first."
# The statements of run_stoppable before which the stop comes.
PLACES = {
    "before the start": '"$@"',
    "before the pid is known": "stoppable_pid=$!",
}
SCRIPT = r'''
source "$1/scripts/lib/demo.sh"
place=$2
# What a demo's EXIT trap stops after the command: here it says whether the command has
# ended by then.
trap 'if kill -0 "$!" 2>/dev/null; then echo "the command still runs as the server stops"; fi
      echo "server stopped"' EXIT
set -o functrace
trap '[ "$BASH_COMMAND" = "$place" ] && { trap - DEBUG; kill -INT $$; }' DEBUG
run_stoppable python3 -c 'import signal; signal.pause()'
echo "the script went on after its command"
'''


def run(top, place):
    """Runs the script with the stop at `place`; returns its status, output and the
    processes of its session left behind (killed). The output goes to a file, which a
    command left behind cannot hold open as it would a pipe."""
    with tempfile.TemporaryFile() as output:
        script = subprocess.Popen(["bash", "-c", SCRIPT, "demo-stop", top, place], stdout=output,
                                  stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = script.wait(timeout=GUARD_S)
        except subprocess.TimeoutExpired:
            status = "none: it did not end within the %d s guard" % GUARD_S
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


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: demo_stop_at_start_test.py TOP")
    top = os.path.realpath(sys.argv[1])
    with open(os.path.join(top, "scripts", "lib", "demo.sh"), encoding="utf-8") as f:
        helper = f.read().splitlines()
    failures = []
    for name, place in PLACES.items():
        if not any(line.strip().startswith(place) for line in helper):
            failures.append("%s: run_stoppable has no statement %s to place the stop at" % (name, place))
            continue
        status, output, left = run(top, place)
        print("--- stop %s (%s): status %s\n%s" % (name, place, status, output))
        if status != 130:
            failures.append("%s: the script ended with %s, not 130" % (name, status))
        if output.count(STOPPING) != 1:
            failures.append("%s: the stop line was printed %d times, not once" % (name, output.count(STOPPING)))
        for text in ("the command still runs as the server stops", "the script went on"):
            if text in output:
                failures.append("%s: %r" % (name, text))
        if "server stopped" not in output:
            failures.append("%s: the EXIT trap did not run" % name)
        if left:
            failures.append("%s: processes left: %s" % (name, left))
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
