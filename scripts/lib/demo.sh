# Pieces the demo scripts share (sourced, not run): the command line shown before each
# command, and commands run so that Ctrl-C (SIGINT) or SIGTERM stops the demo at once.
#
# A command started by `run_stoppable` runs in the background and the script waits for it,
# so a stop signal reaches the script's trap at once; the trap hands it on as SIGTERM to
# the command's process group (everything the command started), waits for the group to
# empty, and the script ends with 130 (SIGINT) or 143 (SIGTERM) after its EXIT trap cleaned
# up. Servers started by `start_in_own_group` have process groups of their own too, so that
# Ctrl-C does not reach them beside the command that uses them: the EXIT trap ends them
# after the command, with `end_groups`.
#
# No stop path uses bash's `wait`: a signal that comes just as a child ends can make bash
# collect the child's end without recording it, and a later `wait` for that child then
# waits for any child, a server that runs until stopped included. The stop paths poll
# instead, each for a bounded time, and kill what is left after it (run_stoppable says why
# its own wait is safe).

# Shows a command line as one would type it: words with blanks in double quotes.
show() {
  local line=\$ word
  for word in "$@"; do
    if [[ $word =~ [[:space:]] ]]; then line+=" \"$word\""; else line+=" $word"; fi
  done
  echo
  echo "$line"
}

stoppable_pid=
# Set while a command or a server is being started: a stop that comes then waits in
# stop_pending until the started pid is known, and is handled at once after.
starting=
stop_pending=
# Printed once a stop has been handed on to the running command; empty in a script that a
# demo runs, whose stop comes from the demo, which says so itself.
stop_line="Stopping: the running command ends first."
# The script's standard error, kept for the stop line: a stop can be handled while a
# command's redirections are in force (`run_stoppable cmd 2>file`). Closed in the children.
exec {demo_stderr}>&2
# How long a process group has after SIGTERM before it is killed.
stop_grace_s=10

# Starts "$@" in the background, in a process group of its own, and puts its pid into the
# variable named `var` before a stop that came meanwhile is handled: a stop typed at the
# terminal reaches the script alone, which ends what it started in order.
start_in_own_group() {
  local var=$1
  shift
  starting=1
  set -m
  "$@" {demo_stderr}>&- &
  printf -v "$var" %s "$!"
  set +m
  starting=
  [ -n "$stop_pending" ] && stop_demo "$stop_pending"
  return 0
}

# Runs "$@" in a process group of its own (so that the trap can stop everything it
# started), and waits for it; its status is the command's. The command is the group's
# leader itself, not a child of a shell that could tell its status otherwise: `timeout`,
# for one, moves into a group of its own unless it leads one already, where a stop would
# miss it. This is the one `wait` of the demos, and it cannot outlive a stop: a stop signal
# that comes meanwhile, as the command ends included, runs stop_demo, which never returns.
run_stoppable() {
  start_in_own_group stoppable_pid "$@"
  local status=0
  wait "$stoppable_pid" || status=$?
  stoppable_pid=
  return $status
}

# The trap of a stop signal: the running command is stopped and waited for, then the
# script exits with `code` (its EXIT trap still runs). A stop that comes while a command or a
# server is being started is noted, and handled once its pid is known.
stop_demo() {
  local code=$1
  if [ -n "$starting" ]; then
    stop_pending=$code
    return
  fi
  trap '' INT TERM
  if [ -n "$stoppable_pid" ]; then
    [ -n "$stop_line" ] && echo "$stop_line" >&"$demo_stderr"
    end_groups "$stoppable_pid"
  fi
  exit "$code"
}

# end_groups PID...: ends the process groups that the pids lead (each started by
# start_in_own_group): SIGTERM to every process of each, and SIGCONT for one that is stopped;
# then the groups are awaited as await_groups does.
end_groups() {
  local pid
  for pid in "$@"; do
    kill -TERM -- "-$pid" 2>/dev/null
    kill -CONT -- "-$pid" 2>/dev/null
  done
  await_groups "$@"
}

# group_runs PGID: a process of the group still runs. One that ended but was not collected
# yet does not count: the shell collects its own children as it polls, but an orphan (a
# command's child whose parent a stop ended first) is collected by init, which on some
# machines takes a second or more.
group_runs() {
  ps -A -o pgid= -o stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# await_groups PID...: waits until no process runs in the process groups that the pids
# lead, stop_grace_s seconds at most, then kills every process still there. Polled: the
# shell collects the ended leaders meanwhile (see the top of this file for why not `wait`).
await_groups() {
  local pid deadline=$((${EPOCHREALTIME/[.,]/} + stop_grace_s * 1000000))
  for pid in "$@"; do
    while group_runs "$pid"; do
      if ((${EPOCHREALTIME/[.,]/} >= deadline)); then
        kill -KILL -- "-$pid" 2>/dev/null
        break
      fi
      sleep 0.05
    done
  done
}
trap 'stop_demo 130' INT
trap 'stop_demo 143' TERM

# Refuses any argument but -h/--help, which prints the script's purpose ($1) and exits.
demo_arguments() {
  local purpose=$1
  shift
  case "${1:-}" in
    "") return 0 ;;
    -h | --help) echo "$purpose"; exit 0 ;;
    *) echo "$(basename "$0"): unknown argument '$1'" >&2; echo "$purpose" >&2; exit 2 ;;
  esac
}
