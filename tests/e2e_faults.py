# SPDX-License-Identifier: MIT
"""The fault library, preloaded into a native glibc build: a plan for it,
the names it must catch, and a runner for a table of faults, each with
what the program must then do."""

import fcntl
import os
import time
import typing
import unittest

from e2e_process import CLAIM_OFFSET, from_proc, read_all, read_exactly, size_limit, wait_for_size
from e2e_report import BANNER, OLD, PROMPT, expected_report
from e2e_settings import FAULTS, LINUX_CALLS_ONLY, POSIX_ONLY, SANITIZED

# The names each function may be imported by: the one list of what the
# library must catch, which a test checks against the program's imports.
NAMES = {"open": ("open", "open64"), "stat": ("stat", "stat64"), "fstat": ("fstat", "fstat64"),
         "fcntl": ("fcntl", "fcntl64"), "ftruncate": ("ftruncate", "ftruncate64"),
         "lseek": ("lseek", "lseek64"), "write": ("write",), "read": ("read", "__read_chk"), "poll": ("poll",)}
# The fcntl commands of open-file locks, which an older kernel lacks.
OPEN_FILE_LOCKS = "%d,%d,%d" % (fcntl.F_OFD_GETLK, fcntl.F_OFD_SETLK, fcntl.F_OFD_SETLKW)
# The command that claims the report, and the kind of lock it leaves.
SET_CLAIM = fcntl.F_SETLK if POSIX_ONLY else fcntl.F_OFD_SETLK
CLAIMED = "POSIX" if POSIX_ONLY else "OFDLCK"
REPORT_FD = 3  # the first descriptor above the standard ones
CANNOT_OPEN = b"cannot open Cyclothrowoutput.out"

# The skips of every test that preloads the library.
needs_faults = unittest.skipUnless(FAULTS, "needs the fault library, which preloads into a native glibc build only")
not_sanitized = unittest.skipIf(SANITIZED, "the sanitizers' runtime must come first among the preloaded libraries")


def fault_env(folder, fault):
    """The environment that preloads the fault library with `fault`
    ("FUNCTION KEY NTH ERROR"), and the file it creates once it fires."""
    fired = os.path.join(folder, "fired")
    # The loader splits LD_PRELOAD at spaces, but a search path only at
    # colons: the library is named alone, and found in its folder, so that
    # a build folder whose path has a space still preloads it.
    library_folder, library = os.path.split(FAULTS)
    if ":" in library_folder:
        raise unittest.SkipTest("the fault library's folder has a colon, which no search path can hold")
    search = ":".join(filter(None, (library_folder, os.environ.get("LD_LIBRARY_PATH"))))
    env = dict(os.environ, LD_PRELOAD=library, LD_LIBRARY_PATH=search, CYCLOTHROW_FAULT=fault,
               CYCLOTHROW_FAULT_FIRED=fired)
    return env, fired


def only_linux(function, key):
    """Whether a fault is in a call that only Linux has."""
    return (function == "fcntl" and str(fcntl.F_OFD_SETLK) in str(key).split(","))


def claim_kind(path):
    """How the report at `path` is locked at the claim's byte, as
    /proc/locks shows it: "OFDLCK", "POSIX", or None."""
    inode = os.stat(path).st_ino
    with open(from_proc("/proc/locks")) as f:
        for line in f:
            fields = line.split()
            if fields[1] in ("OFDLCK", "POSIX") and fields[5].endswith(":%d" % inode) and \
                    fields[6] == str(CLAIM_OFFSET):
                return fields[1]
    return None


class Outcome(typing.NamedTuple):
    """What a run must do once its fault has fired: one shape for every
    kind, made by the functions below."""
    kind: str
    # The line's "what failed" part, and its reason (an errno value, or
    # the program's own words).
    what: bytes = None
    reason: object = None
    # The whole rounds the report keeps; what standard output shows.
    rounds: int = None
    shown: bytes = None
    # How the report is claimed, for a run that plays: "OFDLCK", "POSIX"
    # or "unclaimed".
    claim: str = None


def stops(what, reason, rounds, shown=None):
    """Stops with the line, the report cut back to `rounds` whole rounds."""
    return Outcome("stops", what, reason, rounds, shown)


def stops_torn(what, reason):
    """Stops with the line, the report left as the size limit cut it."""
    return Outcome("stops torn", what, reason)


def refused(shown, reason, what=CANNOT_OPEN):
    """Stops before play, the old report as it was."""
    return Outcome("refused", what, reason, shown=shown)


def console_stops(reason):
    return Outcome("console stops", b"cannot write to standard output", reason)


def console():
    """Plays console mode: the answer was taken as the end of input."""
    return Outcome("console")


def plays(claim):
    return Outcome("plays", claim=claim)


def run_fault_cases(test, cases):
    """Runs each case of `cases` in a fresh folder that holds an old report:
    (case, the fault: function, key, which call, errno (0: returns 0), or a
    tuple of two such faults, each counted on its own; the answer (None: a
    non-blocking pipe, answered once the fault has fired); a file size
    limit or None; the Outcome)."""
    for case, fault, answer, limit, outcome in cases:
        faults = fault if isinstance(fault[0], tuple) else (fault,)
        with test.case(case=case):
            if POSIX_ONLY and all(only_linux(function, key) for function, key, _, _ in faults):
                test.skipTest(LINUX_CALLS_ONLY)
            test.new_folder()
            test.write_old_report()
            env, fired = fault_env(test.folder, ";".join("%s %s %d %d" % one for one in faults))
            stdin = None
            if answer is None:
                read_end, write_end = os.pipe()
                os.set_blocking(read_end, False)
                stdin = read_end
            proc = test.start(answer, stdin=stdin, env=env, preexec_fn=size_limit(limit) if limit else None)
            if answer is None:
                os.close(read_end)
                end = time.monotonic() + 60
                while not os.path.exists(fired) and proc.poll() is None and time.monotonic() < end:
                    time.sleep(0.01)
                os.write(write_end, b"F\n")
                os.close(write_end)
            kind = outcome.kind
            if kind in ("stops", "stops torn", "refused"):
                out = read_all(proc.stdout)
                err = read_all(proc.stderr)
                proc.wait(timeout=60)
                test.assertEqual(proc.returncode, 1, err)
                test.assert_message(err, outcome.what, outcome.reason)
                with open(test.output, "rb") as f:
                    report = f.read()
                if kind == "refused":
                    test.assertEqual(report, OLD)
                else:
                    expected = expected_report(outcome.rounds) if kind == "stops" else expected_report(101)[:limit]
                    test.assertEqual(report, expected)
                if outcome.shown is not None:
                    test.assertEqual(out, outcome.shown)
            elif kind == "console stops":
                out = read_all(proc.stdout)
                test.assertEqual(proc.wait(timeout=60), 1)
                test.assert_message(read_all(proc.stderr), outcome.what, outcome.reason)
                test.assertEqual(out, (PROMPT + expected_report(10))[:len(out)])
            elif kind == "console":
                head = PROMPT + expected_report(50)
                test.assertEqual(read_exactly(proc.stdout, len(head)), head)
            else:
                test.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                wait_for_size(test.output, len(expected_report(3000)), proc)
                test.assertEqual(claim_kind(test.output), None if outcome.claim == "unclaimed" else outcome.claim)
                test.stop_and_check_report(proc)
            test.assertTrue(os.path.exists(fired), "the fault was never met")
