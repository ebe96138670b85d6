# The builds' one configuration, shared by the test command and the demos (sourced, not
# run, from the top of the tree): build/normal is configured alike whichever of them comes
# first, so that neither compiles again what the other built.

# The tests and the build start python3 hundreds of times (the checkers, the layout
# generator, the stand-in scripts). A version manager's shim in front of the system's
# python3 (pyenv's on these machines) runs several shell scripts at each start, a third of
# the normal tests' CPU time; and the build records the python3 it was configured with.
# Every build takes the system's own python3, which scripts/setup installs.
# Builtins only: a demo sources this file, and its shell runs no subshell (demo.sh).
build_path_dirs=()
build_path=
IFS=: read -r -a build_path_dirs <<<"$PATH"
for build_path_dir in "${build_path_dirs[@]}"; do
  [[ $build_path_dir == */.pyenv/shims ]] || build_path+=${build_path:+:}$build_path_dir
done
PATH=$build_path
unset build_path_dirs build_path_dir build_path
export PATH

normal_build=build/normal

# with_compiler_tunables COMMAND...: the compilers' heap on transparent huge pages, where the
# system gives them on request: clang then takes a tenth of the page faults, and a page
# fault is dear on a virtual machine. Systems without them ignore the setting.
with_compiler_tunables() {
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 "$@"
}

# huge_pages_preload: sets `huge_pages_library` to the full name of
# build/huge_pages_preload.so, built from cmake/huge_pages_preload.c when it is missing
# or older, or to nothing where the system gives no transparent huge pages on request or no
# C compiler builds it. Two builds that make it at once each write a file of their own and
# rename it into place.
huge_pages_preload() {
  local source=cmake/huge_pages_preload.c library=build/huge_pages_preload.so modes=
  huge_pages_library=
  { read -r modes </sys/kernel/mm/transparent_hugepage/enabled; } 2>/dev/null
  [[ $modes == *"[always]"* || $modes == *"[madvise]"* ]] || return 0
  if [[ ! $library -nt $source ]]; then
    if ! { mkdir -p build && cc -O2 -shared -fPIC -o "$library.$BASHPID" "$source" &&
             mv -f "$library.$BASHPID" "$library"; }; then
      rm -f "$library.$BASHPID"
      return 0
    fi
  fi
  huge_pages_library=$PWD/$library
}

# configure_build DIR CMAKE-ARGUMENTS...: a Ninja build in DIR, linked by lld, which links
# the large test executables in a third of the default linker's time.
configure_build() {
  local dir=$1
  shift
  with_compiler_tunables cmake -S . -B "$dir" -G Ninja -DBRENMOOR_LINKER=lld "$@"
}

# configure_normal_build: the normal build, optimised, with debug information as line
# tables only: failures still show files and lines, and the build takes a third less time
# than with full debug information. g++ takes most of its memory from mappings of its own,
# not from malloc, which the tunable above does not reach: its compiles run with
# huge_pages_preload's library, which puts those on huge pages too (the normal build then
# takes about 30 % less CPU time on these virtual machines; clang gains nothing from it).
configure_normal_build() {
  local line_tables="-O2 -g1 -DNDEBUG" huge_pages_library launcher=
  huge_pages_preload
  [ -z "$huge_pages_library" ] || launcher="env;LD_PRELOAD=$huge_pages_library"
  configure_build "$normal_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$line_tables" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$line_tables" \
    -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"
}

# usable_cores: sets `cores` to the number of cores this shell may run on, as nproc counts
# them (its affinity: a run under taskset counts only its own), with builtins only: a demo
# builds under its stop traps, where no command substitution may run.
usable_cores() {
  local name list range ranges=()
  cores=0
  while IFS=$'\t' read -r name list; do
    [ "$name" = Cpus_allowed_list: ] && break
  done </proc/self/status
  IFS=, read -r -a ranges <<<"$list"
  for range in "${ranges[@]}"; do
    if [[ $range == *-* ]]; then
      cores=$((cores + ${range#*-} - ${range%-*} + 1))
    else
      cores=$((cores + 1))
    fi
  done
  ((cores > 0)) || cores=1
}

# build_in DIR [TARGET...]: builds the targets (every default target when none is named)
# on every core.
build_in() {
  local dir=$1 cores
  shift
  usable_cores
  with_compiler_tunables cmake --build "$dir" -j "$cores" ${1:+--target "$@"}
}

# demo_build CALLER TARGET...: a demo's programs, built in build/normal as the test command
# configures it, each step under run_stoppable (scripts/lib/demo.sh) so that Ctrl-C stops
# it. Says what it builds and where before it starts, shows the build's progress and its
# errors, and prints the configuration's output only when it fails.
demo_build() {
  local caller=$1
  shift
  run_stoppable bash scripts/setup || return
  echo "$caller: building $* in $PWD/$normal_build (the test command's build too)."
  echo "The first build takes several minutes; later ones build only what changed."
  run_stoppable mkdir -p "$normal_build" || return
  if ! run_stoppable configure_normal_build >"$normal_build/configure.log" 2>&1; then
    run_stoppable cat "$normal_build/configure.log" >&2
    echo "$caller: configuring $normal_build failed" >&2
    return 1
  fi
  run_stoppable build_in "$normal_build" "$@" || {
    echo "$caller: building $* failed" >&2
    return 1
  }
}
