#!/usr/bin/env bash
# One "hart_group create" held by the FUSE server at its group SET, run inside the test's
# namespace (PciAddressE2E.FuseServerTellsASignalToTheHeldClientOnlyWhenQueuedAndOnce):
#
#   held_client.sh SERVER BRENMOOR ADDRESS MOUNTPOINT FOLDER signalled|unsignalled
#
# The server mounts the configuration file at MOUNTPOINT, holds the create's access at the
# SET and says so on a pipe. With "signalled" the script then kills the held brenmoor with
# SIGKILL and reads the server's next line; either way it then lets the access go on. The
# pipes and outputs lie in FOLDER, which the script makes (it must not exist), so that every
# run starts from a state of its own. Printed, each part after a line "@@ <part>":
#   held <the server's line that tells the hold>
#   pending <the server's next line>                   (signalled only)
#   ended <brenmoor's status>
#   rest      what the server said after those, up to its end
#   server    the server's own output
# or "@@ no-mount" and the server's output when the mount never showed.
set -u
# shellcheck source=../../scripts/lib/mount_wait.sh
source "$(dirname "$0")/../../scripts/lib/mount_wait.sh"

server=$1 brenmoor=$2 address=$3 mountpoint=$4 folder=$5 signalled=$6
guard_s=120

mkdir "$folder" && cd "$folder" && mkfifo told release || exit 1
# Descriptors: 3 and 4 the server's ends of its two pipes (told, release), 7 the release's
# writer and 8 the told reader, both the script's. Each FIFO is first opened read-write (6),
# so that no open waits for the other end.
# shellcheck disable=SC2094  # both ends of each FIFO, on purpose
exec 6<>told 3>told 8<told 6>&- 6<>release 4<release 7>release 6>&-

"$server" --hold-at-set 0xC012:1 3 4 "$mountpoint" >server.out 2>&1 7>&- 8<&- &
srv=$!
exec 3>&- 4<&-

if ! wait_for_mount "$mountpoint/config" "$srv"; then
  echo '@@ no-mount'
  kill "$srv"
  wait "$srv"
  cat server.out
  exit 0
fi

"$brenmoor" hart_group create -d "$address" -n web -r 1-3 >brenmoor.out 2>&1 7>&- 8<&- &
cmd=$!
IFS= read -r -t "$guard_s" line <&8 || line="nothing within the $guard_s s guard"
echo "@@ held $line"
if [ "$signalled" = signalled ]; then
  pid=${line#held pid }
  kill -KILL "${pid%% *}"
  IFS= read -r -t "$guard_s" line <&8 || line="nothing within the $guard_s s guard"
  echo "@@ pending $line"
fi

# Whatever the server says from here to its end; then the hold is let go.
cat <&8 >rest.out 7>&- &
drain=$!
exec 8<&- 7>&-
wait "$cmd"
echo "@@ ended $?"
umount "$mountpoint"
wait "$srv"
wait "$drain"
echo '@@ rest'
cat rest.out
echo '@@ server'
cat server.out
