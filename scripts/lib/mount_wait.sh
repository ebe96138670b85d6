# The wait for a FUSE server's mount (sourced, not run): the demo by PCI address, its
# end-to-end test and the test's held client start the server in the background and wait
# here until the file it serves shows.
#
# One bound for all of them, far beyond the milliseconds a mount takes: a server that has
# not mounted by then never will. The wait polls with builtins only (a `read` with a
# time-out on a pipe nothing writes to is the pause), so that a trapped signal ends the
# pause at once and a loaded machine's slow process starts do not lengthen it. A caller may
# name in mount_pauser a command that pauses for the seconds it is given instead (a demo's
# `pause`: the pipe here is made by a process substitution, which a demo runs none of once
# its traps are set).
mount_wait_s=60

# wait_for_mount FILE PID: waits until FILE exists (status 0), or until the server PID has
# ended or the bound has passed (status 1).
wait_for_mount() {
  local file=$1 pid=$2 i pause_fd=''
  [ -n "${mount_pauser:-}" ] || exec {pause_fd}<> <(:)
  for ((i = 0; i < mount_wait_s * 20; i++)); do
    [ -e "$file" ] && break
    kill -0 "$pid" 2>/dev/null || break
    if [ -n "$pause_fd" ]; then read -r -t 0.05 -u "$pause_fd" _; else "$mount_pauser" 0.05; fi
  done
  [ -z "$pause_fd" ] || exec {pause_fd}>&-
  [ -e "$file" ]
}
