# SPDX-License-Identifier: MIT
"""System calls that fail on demand: the fault library itself, and the
faults of reading and writing. The faults of the claim are with the one-run
tests, those of the deletion check with the deleted-report tests."""

import errno
import subprocess

from e2e_faults import (
    CLAIMED, NAMES, REPORT_FD, console, console_stops, needs_faults, not_sanitized, plays, refused,
    run_fault_cases, stops, stops_torn)
from e2e_report import BANNER, PROMPT, expected_report, marks_by
from e2e_settings import FAULTS, INTERVAL, PROGRAM
from e2e_support import ScratchFolder, main


@needs_faults
@not_sanitized
class FaultTest(ScratchFolder):
    """Reads and writes that fail where no real setup makes them fail, one
    at a time, each with what the program must then do."""

    CANNOT_EMPTY = b"cannot empty Cyclothrowoutput.out"

    CASES = [
        ("a write that takes nothing is a full device", ("write", REPORT_FD, 5, 0), b"F\n", None,
         stops(b"cannot write to Cyclothrowoutput.out", errno.ENOSPC, 2)),
        ("a failing write", ("write", REPORT_FD, 7, errno.EIO), b"F\n", None,
         stops(b"cannot write to Cyclothrowoutput.out", errno.EIO, 3)),
        ("a failing cut still gives the write's reason", ("ftruncate", REPORT_FD, 2, errno.EIO), b"F\n",
         len(expected_report(100)) + 10, stops_torn(b"cannot write to Cyclothrowoutput.out", errno.EFBIG)),
        ("a cut whose offset cannot be moved still gives the write's reason", ("lseek", REPORT_FD, 2, errno.EIO),
         b"F\n", len(expected_report(100)) + 10,
         stops(b"cannot write to Cyclothrowoutput.out", errno.EFBIG, 100)),
        ("a mark that cannot be shown: no line end after the marks", ("write", 1, 3, errno.EIO), b"F\n",
         len(expected_report(INTERVAL * 5 // 2)),
         stops(b"cannot write to Cyclothrowoutput.out", errno.EFBIG, INTERVAL * 5 // 2,
               shown=PROMPT + BANNER + b"." * (marks_by(INTERVAL * 5 // 2 + 1) - 1))),
        ("a write to a pipe that takes nothing is an input/output error", ("write", 1, 5, 0), b"C\n", None,
         console_stops(errno.EIO)),
        ("the file cannot be examined", ("fstat", REPORT_FD, 1, errno.EIO), b"F\n", None,
         refused(PROMPT, errno.EIO)),
        ("the file cannot be emptied", ("ftruncate", REPORT_FD, 1, errno.EIO), b"F\n", None,
         refused(PROMPT + BANNER, errno.EIO, what=CANNOT_EMPTY)),
        ("a failing read ends the input", ("read", 0, 1, errno.EIO), b"F\n", None, console()),
        ("a failing wait ends the input", ("poll", 0, 1, errno.ENOMEM), None, None, console()),
        ("an interrupted open", ("open", "*", 1, errno.EINTR), b"F\n", None, plays(CLAIMED)),
        ("an interrupted emptying", ("ftruncate", REPORT_FD, 1, errno.EINTR), b"F\n", None, plays(CLAIMED)),
        ("an interrupted write", ("write", REPORT_FD, 3, errno.EINTR), b"F\n", None, plays(CLAIMED)),
        ("an interrupted read", ("read", 0, 1, errno.EINTR), b"F\n", None, plays(CLAIMED)),
        ("an interrupted wait", ("poll", 0, 1, errno.EINTR), None, None, plays(CLAIMED)),
    ]

    def test_the_library_catches_every_name_the_program_imports(self):
        def symbols(path, which):
            listed = subprocess.run(["nm", "-D", which, path], check=True, capture_output=True, text=True).stdout
            return {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.strip()}
        imported = symbols(PROGRAM, "--undefined-only")
        caught = symbols(FAULTS, "--defined-only")
        for function, names in NAMES.items():
            with self.subTest(function=function):
                used = imported & set(names)
                self.assertTrue(used, "the program imports %s by a name not listed here" % function)
                self.assertLessEqual(used, caught)

    def test_each_fault_and_what_follows(self):
        run_fault_cases(self, self.CASES)


if __name__ == "__main__":
    main()
