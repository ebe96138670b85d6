# The simulated InfiniBand fabric brought up from the shell: the fabric simulator's preload
# and OpenSM found, the simulator started on a net file and waited for, and one OpenSM sweep
# for the LIDs. Sourced by scripts/run-demo-inband and tests/ib/fixtures/opensm/regenerate.sh
# (the end-to-end tests bring the same fabric up in tests/ib_e2e/simulated_fabric.cpp). The
# caller chooses IBSIM_SOCKNAME, ends the simulator ($fabric_ibsim_pid) in its own clean-up
# (a demo's EXIT trap ends it as a server of start_in_own_group's), and may name in
# fabric_runner a command that runs OpenSM for it, given a time limit in seconds and then the
# command (run_limited; `timeout` when none is named), in fabric_starter one that starts the
# simulator in the background and puts its pid into the variable it names
# (start_in_own_group), and in fabric_pauser one that pauses for the seconds it is given
# (pause; sleep when none is named). The programs are looked up as this file is sourced;
# after that it runs none in the caller's own shell but through those commands.

# fabric_find VAR NAME: the first executable NAME along PATH into VAR, which keeps what it
# holds when there is none; with builtins only, so that sourcing this file runs no subshell
# in the caller's shell.
fabric_find() {
  local dir dirs
  IFS=: read -r -a dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    if [ -n "$dir" ] && [ -x "$dir/$2" ] && [ ! -d "$dir/$2" ]; then
      printf -v "$1" %s "$dir/$2"
      return 0
    fi
  done
}

# The preload lies under the system's multiarch folder (x86_64-linux-gnu, ...).
fabric_umad2sim=/usr/lib/$HOSTTYPE-linux-gnu/umad2sim/libumad2sim.so
for fabric_file in /usr/lib/*/umad2sim/libumad2sim.so; do
  [ -e "$fabric_file" ] && fabric_umad2sim=$fabric_file && break
done
unset fabric_file
fabric_opensm=/usr/sbin/opensm
fabric_find fabric_opensm opensm
fabric_ibsim=/usr/bin/ibsim
fabric_find fabric_ibsim ibsim
fabric_ibsim_pid=

# fabric_programs CALLER: fails, naming the missing one, unless the preload, OpenSM and the
# fabric simulator are installed.
fabric_programs() {
  local file
  for file in "$fabric_umad2sim" "$fabric_opensm" "$fabric_ibsim"; do
    [ -e "$file" ] || { echo "$1: $file is missing; scripts/setup installs it" >&2; return 1; }
  done
}

# fabric_in_background VAR COMMAND...: COMMAND in the background, its pid in VAR.
fabric_in_background() {
  "${@:2}" &
  printf -v "$1" %s "$!"
}

# fabric_ibsim_in DIR NET: the fabric simulator, run in DIR.
fabric_ibsim_in() {
  cd "$1" && exec "$fabric_ibsim" -s -n "$2" >ibsim.out 2>ibsim.err
}

# fabric_show FILE: FILE on standard error, with builtins only.
fabric_show() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line"
  done <"$1" >&2
}

# fabric_start_ibsim DIR NET: the fabric simulator on the net file NET, run in DIR with its
# output in DIR/ibsim.out and .err, and waited for (at most 30 seconds) until it says that
# it is ready; its process id in fabric_ibsim_pid, even when it did not start.
fabric_start_ibsim() {
  local dir=$1 net=$2
  local i line
  ${fabric_starter:-fabric_in_background} fabric_ibsim_pid fabric_ibsim_in "$dir" "$net"
  for ((i = 0; i < 300; i++)); do
    # Builtins only, as the caller's pause: no step of the shell's own that a stop would
    # wait for.
    { while read -r line; do
        [[ $line == "Network simulator ready."* ]] && return 0
      done <"$dir/ibsim.out"; } 2>/dev/null
    kill -0 "$fabric_ibsim_pid" 2>/dev/null || break
    ${fabric_pauser:-sleep} 0.1
  done
  echo "the fabric simulator did not start:" >&2
  fabric_show "$dir/ibsim.err"
  return 1
}

# fabric_sweep DIR CACHE [NODE]: one OpenSM sweep, at node NODE when one is named, that
# gives the ports their LIDs and writes guid2lid and the key files into CACHE; its log is
# DIR/opensm.log and its output DIR/opensm.out, printed when it fails.
fabric_sweep() {
  local dir=$1 cache=$2 node=${3:-}
  if ! "${fabric_runner:-timeout}" 120 env ${node:+SIM_HOST="$node"} OSM_CACHE_DIR="$cache" \
       OSM_TMP_DIR="$cache" LD_PRELOAD="$fabric_umad2sim" "$fabric_opensm" -o -f "$dir/opensm.log" \
       >"$dir/opensm.out" 2>&1; then
    echo "OpenSM did not sweep the fabric:" >&2
    fabric_show "$dir/opensm.out"
    return 1
  fi
}
