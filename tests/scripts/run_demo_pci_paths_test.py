#!/usr/bin/env python3
# scripts/run-demo-pci from a checkout, a scratch folder and server options whose text
# holds shell syntax ("$(…)", backquotes, double quotes, blanks): each value reaches the
# script the demo runs in its namespace as data. The demo runs against stand-ins: `cmake`
# and scripts/setup that do nothing, a namespace runner that runs its command as it is, and
# a FUSE server that records its arguments and ends without mounting, so that the demo ends
# with the message that the server did not mount. Nothing of the paths' syntax may run.
# The stand-in checkout's wait for the mount has no bound of its own: the server's end is
# the only thing that ends it, and a demo that still waits at the test's guard fails.
#
#   run_demo_pci_paths_test.py TOP BUILD
#
# TOP is the tree; the test works in a scratch folder of BUILD. Like the demo it needs root
# and a usable /dev/fuse, else it skips (status 77).
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from script_verdict import exit_with
from session_processes import session_processes

SKIP = 77
GUARD_S = 120
# Each would be made by a piece of a path or an option run as code.
RAN = ("ran-dollar", "ran-backquote", "ran-option")
CHECKOUT = 'top $(touch ran-dollar) "q" `touch ran-backquote`'
SCRATCH = 'tmp $(touch ran-dollar) "x'
OPTIONS = '--opt "a b" $(touch ran-option)'
# The demo's scripts the stand-in checkout holds.
SCRIPTS = ("run-demo-pci", "lib/demo.sh", "lib/build.sh", "lib/mount_wait.sh")
# The namespace runner's place in a build.
NSRUN = "nsrun/nsrun"
# The mount wait's bound in the stand-in checkout: a day, far past the guard.
MOUNT_WAIT_BOUND = re.compile(r"^mount_wait_s=\d+$", re.M)
UNBOUNDED_MOUNT_WAIT = "mount_wait_s=86400"


def write_program(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def make_checkout(top, scratch, record):
    """The stand-in checkout at `scratch`/CHECKOUT: the demo's scripts, a setup that does
    nothing and a build folder of stand-ins; returns it."""
    checkout = os.path.join(scratch, CHECKOUT)
    for name in SCRIPTS:
        os.makedirs(os.path.dirname(os.path.join(checkout, "scripts", name)), exist_ok=True)
        shutil.copy(os.path.join(top, "scripts", name), os.path.join(checkout, "scripts", name))
    wait_path = os.path.join(checkout, "scripts", "lib", "mount_wait.sh")
    with open(wait_path, encoding="utf-8") as f:
        wait, bounds = MOUNT_WAIT_BOUND.subn(UNBOUNDED_MOUNT_WAIT, f.read())
    if bounds != 1:
        raise RuntimeError("scripts/lib/mount_wait.sh sets its bound %d times, not once" % bounds)
    with open(wait_path, "w", encoding="utf-8") as f:
        f.write(wait)
    write_program(os.path.join(checkout, "scripts", "setup"), "exit 0\n")
    build = os.path.join(checkout, "build", "normal")
    write_program(os.path.join(build, NSRUN),
                  '#!/bin/bash\nwhile [ "$1" != -- ]; do shift; done\nshift\nexec "$@"\n')
    write_program(os.path.join(build, "sim", "brenmoor_sim_fuse"),
                  "#!/bin/bash\nprintf '%%s\\0' \"$@\" >'%s'\necho 'no mount here'\nexit 1\n" % record)
    write_program(os.path.join(build, "tool", "brenmoor"), "#!/bin/bash\nexit 1\n")
    return checkout


def run_demo(checkout, scratch, env):
    """Runs the stand-in checkout's demo in a session of its own, its output into files,
    which a process left behind cannot hold open as it would a pipe. Returns its status
    (None: still running at the guard; then every process of its session is killed), its
    standard output and its standard error."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        demo = subprocess.Popen(["bash", os.path.join(checkout, "scripts", "run-demo-pci")], cwd=scratch, env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        try:
            status = demo.wait(timeout=GUARD_S)
        except subprocess.TimeoutExpired:
            status = None
        for pid in session_processes(demo.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        demo.wait()
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace"))
        return status, texts[0], texts[1]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: run_demo_pci_paths_test.py TOP BUILD")
    top, build = (os.path.realpath(a) for a in sys.argv[1:])
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.W_OK):
        print("skipped: the demo needs root and a usable /dev/fuse")
        sys.exit(SKIP)
    failures = []
    scratch = tempfile.mkdtemp(prefix="demo-paths-", dir=build)
    try:
        record = os.path.join(scratch, "server-arguments")
        checkout = make_checkout(top, scratch, record)
        tmpdir = os.path.join(scratch, SCRATCH)
        os.makedirs(tmpdir)
        bin_dir = os.path.join(scratch, "bin")
        write_program(os.path.join(bin_dir, "cmake"), "#!/bin/sh\nexit 0\n")
        env = dict(os.environ, TMPDIR=tmpdir, BRENMOOR_SIM_FUSE_OPTIONS=OPTIONS,
                   PATH=bin_dir + os.pathsep + os.environ["PATH"])
        status, out, err = run_demo(checkout, scratch, env)
        print("--- the demo, status %s:\n%s%s" % (status, out, err))
        if status is None:
            failures.append("the demo still waited for the mount %d s after its server had ended" % GUARD_S)
        elif status != 1 or "the FUSE server did not mount:\nno mount here" not in err:
            failures.append("the demo did not end with its message that the server did not mount")
        try:
            with open(record, "rb") as f:
                arguments = f.read().decode().split("\0")[:-1]
        except OSError:
            arguments = None
        expected = OPTIONS.split()
        if arguments is None:
            failures.append("the FUSE server was not started")
        elif arguments[:-1] != expected or not arguments[-1].startswith(tmpdir + "/brenmoor-pci-") \
                or not arguments[-1].endswith("/mnt"):
            failures.append("the FUSE server got %r, not %r and a mount point in %r" % (arguments, expected, tmpdir))
        ran = [name for d, _, files in os.walk(scratch) for name in files if name in RAN]
        ran += [name for name in RAN if os.path.exists(os.path.join(scratch, name))]
        if ran:
            failures.append("text of a path or an option ran as code: %s" % sorted(set(ran)))
        left = os.listdir(tmpdir)
        if left:
            failures.append("scratch files left: %s" % left)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    exit_with(failures)


if __name__ == "__main__":
    main()
