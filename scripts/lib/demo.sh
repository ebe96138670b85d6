# Pieces the demo scripts share (sourced, not run): the command line shown before each
# command, and commands and servers run so that a stop signal stops the demo at once, in
# order, within one bound. The rules of a demo's stop, stated here once (the stop test,
# tests/scripts/demo_stop_at_start_test.py, checks them row by row):
#
# - A stop is SIGINT (Ctrl-C), SIGTERM or SIGHUP (a closing terminal), sent to the script's
#   process group or to the script alone. The script ends with 128 + the signal: 130, 143,
#   129. The first stop decides the status; later ones are ignored.
# - A command started by `run_stoppable` or `run_limited` (short steps such as `cat` and
#   `mkdir` too) and a server started by `start_in_own_group` run in process groups of their
#   own, so that Ctrl-C reaches the script alone. A stop hands SIGTERM on to the running
#   command's group (everything the command started) and waits until none of it runs; then
#   the EXIT trap (demo_exit) ends the servers the same way, the last started first, as each
#   may use the ones started before it, and runs the script's own `demo_cleanup` (its
#   scratch folder removed). The EXIT trap ends a command still running first too, however
#   the script ends; no command starts after a stop.
# - Each stop reaches the command once, whatever its form: the script alone sends it, once,
#   and nothing in the command's group hands it on again (a `timeout` there would get the
#   group's SIGTERM too and send its own). The only other signal the command gets is SIGKILL
#   when it still runs stop_kill_s seconds later, or sooner when only stop_server_s seconds
#   of the stop's budget are left; the stop waits on for the killed processes until then, as
#   one killed inside a FUSE access ends only once its server has answered. `run_limited`
#   bounds a command's time the same way: at its limit SIGTERM, once (a stop that comes later
#   sends no other), then SIGKILL stop_kill_s seconds later.
# - A stop that comes while a command or a server is being started waits until its pid is
#   known and is handled then, and one that comes while a command is given its SIGTERM at
#   its limit waits until that is noted. A child that the stop reached before it left the
#   script's group is disowned first, and bash's standard error is /dev/null while job
#   control is on for a start, so that bash reports no job of it.
# - A stop that finds a command running prints "Stopping: the running command ends first."
#   once, on the script's own standard error whatever the command's redirections, and
#   nothing follows it (no report of a job: a group the stop ends is disowned first). A stop
#   between two commands prints nothing. A script that a demo runs as its command leaves the
#   line to the demo (`stop_line=`).
# - One budget bounds the whole stop: stop_budget_s seconds from the stop (or the script's
#   end) to the end of its EXIT trap. The command's group is killed as above, and each
#   server's group when none of the budget is left. A script that runs another such script
#   as its command gives that one a smaller budget, which then ends inside its own.
# - No wait blocks in bash's `wait` (run_stoppable reads only a status bash kept): a signal
#   that comes just as a child ends can make bash collect that end unrecorded, and a later
#   `wait` for the child then waits for any child, a server that runs until stopped
#   included. The command's wait, the readiness loops and the stop paths poll instead,
#   starting no process while a group is plainly there (the builtin `kill -0`, and /proc read
#   with builtins only when the group's leader is gone: an orphan that ended is collected by
#   init, on some machines a second or more late, and does not count), and pause with a
#   builtin `read -t`, which a stop signal interrupts at once.
# - Once the traps are set (as this file is sourced), the script's own shell runs no command
#   substitution, process substitution, pipeline or other subshell: bash 5.2 can take a
#   trap that comes while it runs one for a line of the script's text cut short ("unexpected
#   EOF while looking for matching `)'"), and then runs on as if no stop came, or hangs. A
#   step's output that the script needs goes into a pipe the script owns and is read back
#   with `read` (read_output, and the job table in run_stoppable). The demos find their
#   tree and the libraries their programs with builtins too, and source the libraries
#   before this file.
# - Bash takes no SIGINT sent to the script alone while it waits for a program in the
#   foreground or in a substitution: after the traps every program the script runs is run
#   under run_stoppable (only demo_cleanup runs one in the foreground, with stops ignored).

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
# When the running command's group gets SIGKILL if it still runs, in microseconds of
# EPOCHREALTIME; empty until the group has had its SIGTERM (at a stop or at its limit).
stoppable_kill_at=
# The servers' pids, in the order they were started.
demo_servers=()
# Set while the script takes a step that a stop must not cut in two (a start, until the
# started pid is known; a command's SIGTERM at its limit, until it is noted): a stop that
# comes then waits in stop_pending, and is handled at once after.
stops_held=
stop_pending=
# Printed once a stop has been handed on to the running command; empty in a script that a
# demo runs, whose stop comes from the demo, which says so itself.
stop_line="Stopping: the running command ends first."
# The script's standard error, kept for the stop line: a stop can be handled while a
# command's redirections are in force (`run_stoppable cmd 2>file`). Closed in the children.
exec {demo_stderr}>&2
# A pipe that nothing writes to: reading it with a time-out is a pause that starts no
# process and that a signal interrupts. Closed in the children.
exec {demo_pause_fd}<> <(:)
# Pipes that the script writes output it needs into and reads back (take_output): a
# command's (read_output), and the job table (run_stoppable), which run_stoppable reads
# while read_output's command's output waits in the other. Closed in the children.
exec {demo_output_fd}<> <(:)
exec {demo_jobs_fd}<> <(:)
# The line that ends what take_output reads back.
demo_output_end=$'\1end of output\1'
# The whole stop's budget, and the part of it kept for the servers after the command.
stop_budget_s=12
stop_server_s=3
# How long a command that got its SIGTERM has before its group is killed.
stop_kill_s=5
# When the stop that began ends, in microseconds of EPOCHREALTIME; empty before.
stop_deadline=

# pause SECONDS: waits that long (a fraction allowed), or less when a trapped signal comes.
pause() {
  read -r -t "$1" -u "$demo_pause_fd" _
  return 0
}

# The time now, in microseconds.
now_us() {
  now=${EPOCHREALTIME/[.,]/}
}

# take_output FD ARRAY: the lines written into the pipe FD (one of the two above) since the
# last call, into ARRAY (a last line without its end included, and an empty one after a
# last line with it).
take_output() {
  local fd=$1 line
  local -n lines_=$2
  lines_=()
  printf '\n%s\n' "$demo_output_end" >&"$fd"
  while IFS= read -r line <&"$fd" && [ "$line" != "$demo_output_end" ]; do
    lines_+=("$line")
  done
}

# read_output VAR COMMAND...: runs COMMAND under run_stoppable and puts the first line of its
# standard output into VAR (empty when it printed none); its status is the command's. The
# output goes through a pipe, which holds 64 KiB: for short output only.
read_output() {
  local var=$1 status=0 lines
  shift
  run_stoppable "$@" >&"$demo_output_fd" || status=$?
  take_output "$demo_output_fd" lines
  printf -v "$var" %s "${lines[0]}"
  return $status
}

# Starts "$@" in the background, in a process group of its own, and puts its pid into the
# variable named `var` before a stop that came meanwhile is handled: a stop typed at the
# terminal reaches the script alone, which ends what it started in order. Every group but
# the command's (run_stoppable) is a server, which the EXIT trap ends.
start_in_own_group() {
  local var=$1
  shift
  stops_held=1
  # Bash reports a job's end ("Done", "Terminated") on its standard error while job control
  # is on, for a child that a stop reached before it left the script's group too: that is
  # /dev/null while job control is on, and the child gets the script's own.
  exec {demo_job_stderr}>&2 2>/dev/null
  set -m
  "$@" 2>&"$demo_job_stderr" {demo_job_stderr}>&- {demo_stderr}>&- {demo_pause_fd}>&- \
    {demo_output_fd}>&- {demo_jobs_fd}>&- &
  set +m
  exec 2>&"$demo_job_stderr" {demo_job_stderr}>&-
  printf -v "$var" %s "$!"
  [ "$var" = stoppable_pid ] || demo_servers+=("$!")
  stops_held=
  if [ -n "$stop_pending" ]; then
    # The stop may have reached the child before it left the script's group: bash would
    # report that death ("Terminated") once job control is on again, so it is disowned now.
    disown "$!" 2>/dev/null
    stop_demo "$stop_pending"
  fi
  return 0
}

# Runs "$@" in a process group of its own (so that the trap can stop everything it
# started), and waits for it; its status is the command's. The command is the group's
# leader itself, not a child of a shell that could tell its status otherwise. The wait is a
# poll like the stop's (a stop signal interrupts its pause): bash's `wait` for a child
# whose end a signal let it collect unrecorded would wait for any child, a server included.
# Once the command is gone, `wait` only reads the status bash kept, and is called only then
# and only while bash no longer counts the command as running (its job table, read back
# through the output pipe); else its status is lost, and the command is taken as failed
# (255) rather than waited for for ever.
run_stoppable() {
  run_limited "" "$@"
}

# run_limited LIMIT_S COMMAND...: run_stoppable with a time limit (none when empty): a
# command that still runs LIMIT_S seconds after its start gets SIGTERM, and SIGKILL
# stop_kill_s seconds later, as at a stop; a line says so, and the status is 124.
run_limited() {
  local limit_s=$1 status=0 now ends='' jobs_running pid
  shift
  start_in_own_group stoppable_pid "$@"
  if [ -n "$limit_s" ]; then
    now_us
    ends=$((now + limit_s * 1000000))
  fi
  while kill -0 "$stoppable_pid" 2>/dev/null; do
    if [ -n "$ends" ]; then
      now_us
      if ((now >= ends)); then
        echo "(the command ran for its limit of $limit_s s: stopped)" >&2
        stops_held=1
        stoppable_kill_at=$((now + stop_kill_s * 1000000))
        term_group "$stoppable_pid"
        stops_held=
        [ -z "$stop_pending" ] || stop_demo "$stop_pending"
        end_command "$stoppable_kill_at" "$((stoppable_kill_at + stop_kill_s * 1000000))"
        return 124
      fi
    fi
    pause 0.05
  done
  jobs -rp >&"$demo_jobs_fd"
  take_output "$demo_jobs_fd" jobs_running
  for pid in "${jobs_running[@]}"; do
    [ "$pid" = "$stoppable_pid" ] && status=255
  done
  if [ "$status" = 0 ]; then
    wait "$stoppable_pid" 2>/dev/null || status=$?
  fi
  stoppable_pid=
  return $status
}

# Starts the stop's budget, once.
begin_stop() {
  local now
  now_us
  [ -n "$stop_deadline" ] || stop_deadline=$((now + stop_budget_s * 1000000))
}

# The trap of a stop signal: the running command is stopped and waited for, then the
# script exits with `code` (its EXIT trap ends the servers). A stop that comes while the
# stops are held is noted, and handled once they are let go. Later stops are ignored.
stop_demo() {
  local code=$1
  if [ -n "$stops_held" ]; then
    # The first stop decides the status.
    [ -n "$stop_pending" ] || stop_pending=$code
    return
  fi
  trap '' INT TERM HUP
  begin_stop
  if [ -n "$stoppable_pid" ]; then
    [ -n "$stop_line" ] && echo "$stop_line" >&"$demo_stderr"
    stop_command
  fi
  exit "$code"
}

# Ends the running command's group after a stop: killed stop_kill_s seconds from now, or
# when only stop_server_s seconds of the budget are left if that is sooner, and waited for
# until then.
stop_command() {
  local now share_ends=$((stop_deadline - stop_server_s * 1000000)) kill_at
  now_us
  kill_at=$((now + stop_kill_s * 1000000))
  ((kill_at <= share_ends)) || kill_at=$share_ends
  end_command "$kill_at" "$share_ends"
}

# end_command KILL_AT UNTIL: ends the running command's group: SIGTERM unless it had it
# already (at its limit), then waits until none of it runs: kills what is left at KILL_AT
# (microseconds) or at the kill time it has, if that is sooner, and waits on until UNTIL.
end_command() {
  if [ -z "$stoppable_kill_at" ]; then
    stoppable_kill_at=$1
    term_group "$stoppable_pid"
  elif (($1 < stoppable_kill_at)); then
    stoppable_kill_at=$1
  fi
  wait_group "$stoppable_kill_at" "$stoppable_pid" "$2"
  stoppable_pid=
  stoppable_kill_at=
}

# The EXIT trap: the running command first, if any, then the servers, the last started
# first, then the script's own clean-up; all within the stop's budget.
demo_exit() {
  trap '' INT TERM HUP
  begin_stop
  [ -z "$stoppable_pid" ] || stop_command
  local i
  for ((i = ${#demo_servers[@]} - 1; i >= 0; i--)); do
    term_group "${demo_servers[i]}"
    wait_group "$stop_deadline" "${demo_servers[i]}"
  done
  demo_servers=()
  demo_cleanup
}

# The script's own clean-up after its servers ended (its scratch folder removed); a demo
# defines its own.
demo_cleanup() {
  :
}

# term_group PID: SIGTERM to every process of the group that PID leads (started by
# start_in_own_group), and SIGCONT for one that is stopped; bash reports no job of it.
term_group() {
  disown "$1" 2>/dev/null
  kill -TERM -- "-$1" 2>/dev/null
  kill -CONT -- "-$1" 2>/dev/null
}

# wait_group DEADLINE PID [UNTIL]: waits until no process of the group that PID leads runs:
# kills what is left at DEADLINE (microseconds), and waits on until UNTIL (DEADLINE when
# not given) for the killed processes to be gone. A process killed inside a FUSE access
# ends only once the FUSE server has answered: a server ended meanwhile would fail the
# access in flight.
wait_group() {
  local deadline=$1 pid=$2 until=${3:-$1} killed='' now next wait_s
  while group_runs "$pid"; do
    now_us
    if [ -z "$killed" ] && ((now >= deadline)); then
      kill -KILL -- "-$pid" 2>/dev/null
      killed=1
    fi
    if [ -n "$killed" ]; then
      ((now < until)) || return
      next=$until
    else
      next=$deadline
    fi
    printf -v wait_s 0.%06d "$((next - now < 50000 ? next - now : 50000))"
    pause "$wait_s"
  done
}

# group_runs PGID: a process of the group still runs. One that ended but was not collected
# yet does not count: the shell collects its own children as it polls, but an orphan (a
# command's child whose parent a stop ended first) is collected by init, which on some
# machines takes a second or more. The group's leader, running, answers at once; the other
# processes are looked up only when it does not.
group_runs() {
  kill -0 -- "-$1" 2>/dev/null || return 1
  process_runs_in "$1" "$1" && return 0
  local dir
  for dir in /proc/[0-9]*; do
    process_runs_in "${dir#/proc/}" "$1" && return 0
  done
  return 1
}

# process_runs_in PID PGID: process PID is in group PGID and has not ended.
process_runs_in() {
  local line state pgrp
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  # The fields after the command's name, which may hold anything, ")" included.
  read -r state _ pgrp _ <<<"${line##*) }"
  [ "$pgrp" = "$2" ] && [ "$state" != Z ]
}
trap 'stop_demo 130' INT
trap 'stop_demo 143' TERM
trap 'stop_demo 129' HUP
trap demo_exit EXIT

# Refuses any argument but -h/--help, which prints the script's purpose ($1) and exits.
demo_arguments() {
  local purpose=$1
  shift
  case "${1:-}" in
    "") return 0 ;;
    -h | --help) echo "$purpose"; exit 0 ;;
    *) echo "${0##*/}: unknown argument '$1'" >&2; echo "$purpose" >&2; exit 2 ;;
  esac
}
