"""What the demo tests share: runs each in a scratch folder of its own, and their verdict."""

import shutil
import sys
import tempfile


def in_scratch(folder, prefix, run):
    """run(scratch) with a new scratch folder under `folder`, removed however it ends; what
    it returns."""
    scratch = tempfile.mkdtemp(prefix=prefix, dir=folder)
    try:
        return run(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def exit_with(failures):
    """Prints each failure on a line of its own and ends the test: 1 with any, else 0."""
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)
