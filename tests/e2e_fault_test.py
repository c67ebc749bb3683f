# SPDX-License-Identifier: MIT
"""System calls that fail on demand."""

import errno
import fcntl
import os
import signal
import subprocess
import time
import unittest

from e2e_process import CLAIM_OFFSET, fault_env, read_all, read_exactly, size_limit, wait_for_size
from e2e_report import BANNER, NL, PROMPT, expected_report
from e2e_settings import FAULTS, LINUX_CALLS_ONLY, POSIX_ONLY, PROGRAM, SANITIZED
from e2e_support import ScratchFolder, main


# The fcntl commands of open-file locks, which an older kernel lacks.
OPEN_FILE_LOCKS = "%d,%d,%d" % (fcntl.F_OFD_GETLK, fcntl.F_OFD_SETLK, fcntl.F_OFD_SETLKW)
# The command that claims the report, and the kind of lock it leaves.
SET_CLAIM = fcntl.F_SETLK if POSIX_ONLY else fcntl.F_OFD_SETLK
CLAIMED = "POSIX" if POSIX_ONLY else "OFDLCK"
# Functions that only Linux has, and the rows that fail them.
LINUX_ONLY = {"statx"}


@unittest.skipUnless(FAULTS, "the fault library preloads into a native glibc build only")
@unittest.skipIf(SANITIZED, "the sanitizers' runtime must come first among the preloaded libraries")
class FaultTest(ScratchFolder):
    """System calls that fail where no real setup makes them fail, one at
    a time, each with what the program must then do."""

    # The names each function may be imported by.
    NAMES = {"open": ("open", "open64"), "stat": ("stat", "stat64"), "fstat": ("fstat", "fstat64"),
             "statx": ("statx",), "fcntl": ("fcntl", "fcntl64"), "ftruncate": ("ftruncate", "ftruncate64"), "lseek": ("lseek", "lseek64"),
             "write": ("write",), "read": ("read", "__read_chk"), "poll": ("poll",)}
    REPORT_FD = 3  # the first descriptor above the standard ones
    OLD = b"an old report" + NL
    CANNOT_OPEN = b"cannot open Cyclothrowoutput.out"
    CANNOT_EMPTY = b"cannot empty Cyclothrowoutput.out"

    # (case, the fault: function, key, which call, errno (0: returns 0),
    #  the answer (None: a non-blocking pipe, answered once the fault has
    #  fired), a file size limit or None, what follows)
    CASES = [
        ("a write that takes nothing is a full device", ("write", REPORT_FD, 5, 0), b"F\n", None,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.ENOSPC, 2)),
        ("a failing write", ("write", REPORT_FD, 7, errno.EIO), b"F\n", None,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.EIO, 3)),
        ("a failing cut still gives the write's reason", ("ftruncate", REPORT_FD, 2, errno.EIO), b"F\n",
         len(expected_report(100)) + 10, ("stops torn", b"cannot write to Cyclothrowoutput.out", errno.EFBIG)),
        ("a cut whose offset cannot be moved still gives the write's reason", ("lseek", REPORT_FD, 2, errno.EIO),
         b"F\n", len(expected_report(100)) + 10,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.EFBIG, 100)),
        ("no lock manager: plays unclaimed", ("fcntl", SET_CLAIM, 1, errno.ENOLCK), b"F\n", None,
         ("plays", "unclaimed")),
        ("no open-file locks: the process lock instead", ("fcntl", fcntl.F_OFD_SETLK, 1, errno.EINVAL), b"F\n",
         None, ("plays", "POSIX")),
        ("a kernel without open-file locks at all", ("fcntl", OPEN_FILE_LOCKS, 0, errno.EINVAL), b"F\n", None,
         ("plays", "POSIX")),
        ("a lock gone by the time it is asked about: claimed on the next try",
         ("fcntl", SET_CLAIM, 1, errno.EAGAIN), b"F\n", None, ("plays", CLAIMED)),
        ("a lock that never settles is another program's", ("fcntl", SET_CLAIM, 0, errno.EAGAIN), b"F\n", None,
         ("refused", PROMPT, b"another program has locked it")),
        ("statx refused, as a container's filter refuses it: fstat answers", ("statx", REPORT_FD, 0, errno.EPERM),
         b"F\n", None, ("plays", CLAIMED)),
        ("statx missing from an old kernel: fstat answers", ("statx", REPORT_FD, 0, errno.ENOSYS), b"F\n", None,
         ("plays", CLAIMED)),
        ("a file that cannot be asked whether it was deleted plays on", ("statx", REPORT_FD, 0, errno.ESTALE),
         b"F\n", None, ("plays", CLAIMED)),
        ("a mark that cannot be shown: no line end after the marks", ("write", 1, 3, errno.EIO), b"F\n",
         len(expected_report(2500)), ("stops", b"cannot write to Cyclothrowoutput.out", errno.EFBIG, 2500,
                                      PROMPT + BANNER + b".")),
        ("a write to a pipe that takes nothing is an input/output error", ("write", 1, 5, 0), b"C\n", None,
         ("console stops", errno.EIO)),
        ("the file cannot be examined", ("fstat", REPORT_FD, 1, errno.EIO), b"F\n", None,
         ("refused", PROMPT, errno.EIO)),
        ("the file cannot be emptied", ("ftruncate", REPORT_FD, 1, errno.EIO), b"F\n", None,
         ("refused", PROMPT + BANNER, errno.EIO, CANNOT_EMPTY)),
        ("a failing read ends the input", ("read", 0, 1, errno.EIO), b"F\n", None, ("console",)),
        ("a failing wait ends the input", ("poll", 0, 1, errno.ENOMEM), None, None, ("console",)),
        ("an interrupted open", ("open", "*", 1, errno.EINTR), b"F\n", None, ("plays", CLAIMED)),
        ("an interrupted emptying", ("ftruncate", REPORT_FD, 1, errno.EINTR), b"F\n", None, ("plays", CLAIMED)),
        ("an interrupted write", ("write", REPORT_FD, 3, errno.EINTR), b"F\n", None, ("plays", CLAIMED)),
        ("an interrupted read", ("read", 0, 1, errno.EINTR), b"F\n", None, ("plays", CLAIMED)),
        ("an interrupted wait", ("poll", 0, 1, errno.EINTR), None, None, ("plays", CLAIMED)),
    ]

    @staticmethod
    def only_linux(function, key):
        """Whether a fault is in a call that only Linux has."""
        return function in LINUX_ONLY or (function == "fcntl" and str(fcntl.F_OFD_SETLK) in str(key).split(","))

    def test_the_library_catches_every_name_the_program_imports(self):
        def symbols(path, which):
            listed = subprocess.run(["nm", "-D", which, path], check=True, capture_output=True, text=True).stdout
            return {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.strip()}
        imported = symbols(PROGRAM, "--undefined-only")
        caught = symbols(FAULTS, "--defined-only")
        for function, names in self.NAMES.items():
            with self.subTest(function=function):
                if POSIX_ONLY and function in LINUX_ONLY:
                    self.skipTest(LINUX_CALLS_ONLY)
                used = imported & set(names)
                self.assertTrue(used, "the program imports %s by a name not listed here" % function)
                self.assertLessEqual(used, caught)

    def claim_kind(self):
        """How the report is locked at the claim's byte, as /proc/locks
        shows it: "OFDLCK", "POSIX", or None."""
        inode = os.stat(self.output).st_ino
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                if fields[1] in ("OFDLCK", "POSIX") and fields[5].endswith(":%d" % inode) and \
                        fields[6] == str(CLAIM_OFFSET):
                    return fields[1]
        return None

    def test_each_fault_and_what_follows(self):
        for case, (function, key, nth, error), answer, limit, outcome in self.CASES:
            with self.subTest(case=case):
                if POSIX_ONLY and self.only_linux(function, key):
                    self.skipTest(LINUX_CALLS_ONLY)
                self.new_folder()
                with open(self.output, "wb") as f:
                    f.write(self.OLD)
                env, fired = fault_env(self.folder, "%s %s %d %d" % (function, key, nth, error))
                stdin = None
                if answer is None:
                    read_end, write_end = os.pipe()
                    os.set_blocking(read_end, False)
                    stdin = read_end
                proc = self.start(answer, stdin=stdin, env=env, preexec_fn=size_limit(limit) if limit else None)
                if answer is None:
                    os.close(read_end)
                    end = time.monotonic() + 60
                    while not os.path.exists(fired) and proc.poll() is None and time.monotonic() < end:
                        time.sleep(0.01)
                    os.write(write_end, b"F\n")
                    os.close(write_end)
                kind = outcome[0]
                if kind in ("stops", "stops torn", "refused"):
                    out = read_all(proc.stdout)
                    err = read_all(proc.stderr)
                    proc.wait(timeout=60)
                    self.assertEqual(proc.returncode, 1, err)
                    with open(self.output, "rb") as f:
                        report = f.read()
                    if kind == "refused":
                        self.assertEqual(out, outcome[1])
                        self.assert_message(err, outcome[3] if len(outcome) > 3 else self.CANNOT_OPEN, outcome[2])
                        self.assertEqual(report, self.OLD)
                    else:
                        self.assert_message(err, outcome[1], outcome[2])
                        expected = expected_report(outcome[3]) if kind == "stops" else expected_report(101)[:limit]
                        self.assertEqual(report, expected)
                        if len(outcome) > 4:
                            self.assertEqual(out, outcome[4])
                elif kind == "console stops":
                    out = read_all(proc.stdout)
                    self.assertEqual(proc.wait(timeout=60), 1)
                    self.assert_message(read_all(proc.stderr), b"cannot write to standard output", outcome[1])
                    self.assertEqual(out, (PROMPT + expected_report(10))[:len(out)])
                elif kind == "console":
                    head = PROMPT + expected_report(50)
                    self.assertEqual(read_exactly(proc.stdout, len(head)), head)
                else:
                    self.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                    wait_for_size(self.output, len(expected_report(3000)), proc)
                    self.assertEqual(self.claim_kind(), None if outcome[1] == "unclaimed" else outcome[1])
                    self.stop_and_check_report(proc)
                self.assertTrue(os.path.exists(fired), "the fault was never met")


    @unittest.skipIf(POSIX_ONLY, LINUX_CALLS_ONLY)
    def test_without_open_file_locks_another_run_is_still_named(self):
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        env, fired = fault_env(self.folder, "fcntl %s 0 %d" % (OPEN_FILE_LOCKS, errno.EINVAL))
        first.send_signal(signal.SIGSTOP)
        try:
            status, out, err = self.run_to_end(b"F\n", env=env)
        finally:
            first.send_signal(signal.SIGCONT)
        self.assertEqual((status, out), (1, PROMPT))
        self.assert_message(err, self.CANNOT_OPEN, b"another run is writing it")
        self.assertTrue(os.path.exists(fired), "the fault was never met")
        self.stop_and_check_report(first)


if __name__ == "__main__":
    main()
