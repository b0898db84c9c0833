"""What the reader tests' scripts share: the command line

    SCRIPT DRIVER SHARED_DIR CHECK

($CORVANE_SHARED_DIR, when set, replaces SHARED_DIR, as the C++ tests take
the environment's shared directory before the one configured at build
time), a work folder of its own for the check, and the exit status ctest
reads: 0 passed, 1 failed, 2 bad usage, 77 skipped."""

import os
import sys
import tempfile

SKIPPED = 77


class Failure(Exception):
    pass


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(SKIPPED)


def main(usage, checks, prefix):
    """Runs the check the command line names: checks[CHECK](driver, raw_dir,
    shared, work), which returns whether it passed (or raises Failure, whose
    text is printed). usage is printed for a command line that names none."""
    if len(sys.argv) != 4 or sys.argv[3] not in checks:
        print(usage)
        return 2
    driver, shared, check = sys.argv[1:]
    shared = os.environ.get("CORVANE_SHARED_DIR") or shared
    raw_dir = os.path.join(shared, "data", "raw")
    if not os.path.isdir(raw_dir):
        skip("no sample directory " + raw_dir)
    with tempfile.TemporaryDirectory(prefix=prefix) as work:
        try:
            return 0 if checks[check](driver, raw_dir, shared, work) else 1
        except Failure as failure:
            print(failure)
            return 1
