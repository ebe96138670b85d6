#!/bin/sh
# run_with_scratch.sh SCRATCH TARGET ARGUMENTS...: runs a fuzz target with TMPDIR set to the
# folder SCRATCH, emptied before the run and removed after it however the target ends (a
# finding's crash, a sanitizer's abort, a stop by signal): the private folders the target
# makes there never outlive its run. A run killed together with this script leaves SCRATCH
# in the build tree, where the next run empties it. The target's own status is the status.
scratch=$1
shift
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
TMPDIR=$scratch "$@"
