# SPDX-License-Identifier: MIT
"""The fixture of the end-to-end tests of the built cyclothrow executable,
and the runner that each test file's main() calls.

Each test runs the program in a scratch folder the way its users do: an
answer on standard input, standard output read from a pipe or a
pseudo-terminal, the process killed from outside. What a test is told of
the program is in e2e_settings, the report it expects in e2e_report, and
the processes, terminals and disks it hands the program in e2e_process,
e2e_pty and e2e_mounts, the fault library in e2e_faults. Importing any of
them does nothing but read the environment.
"""

import contextlib
import errno
import faulthandler
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_mounts import small_disk
from e2e_process import (
    WRITE_GUARD, dies_with_the_test, read_all, read_exactly, remove_folder, report_claimed, size_limit, wait_for_size)
from e2e_report import BANNER, FILE_NAME, NL, OLD, PAGE_SIZE, PROMPT, expected_report, hands, rounds_in
from e2e_settings import EMULATOR, PROGRAM, SCRATCH, WINDOWS


# How long one test may take before it is failed where it stands.
WATCHDOG_SECONDS = 240


def _watchdog_fired(signum, frame):
    raise TimeoutError("the test ran past its %d s watchdog" % WATCHDOG_SECONDS)


_scratch_answer = []


def why_scratch_cannot_serve(folder):
    """None where `folder`'s file system keeps locks and counts links, as
    the tests need, else why not: asked once a process."""
    if not _scratch_answer:
        probe = os.path.join(folder, "probe")
        with open(probe, "wb"):
            pass
        os.link(probe, probe + ".link")
        counted = os.stat(probe).st_nlink == 2
        fd = os.open(probe, os.O_RDWR)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
            # Another process must see the lock.
            seen = subprocess.run([sys.executable, "-c", "import fcntl, os, sys\n"
                                   "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                                   "try:\n    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)\n"
                                   "except OSError:\n    sys.exit(0)\nsys.exit(1)", probe]).returncode == 0
        except OSError:
            seen = False
        finally:
            os.close(fd)
        os.unlink(probe + ".link")
        os.unlink(probe)
        reason = None
        if not (counted and seen):
            reason = ("the scratch folder %s is on a file system that %s: set CYCLOTHROW_SCRATCH (configure with "
                      "-DCYCLOTHROW_SCRATCH_HOME=FOLDER) to a folder on a local one"
                      % (folder, "keeps no locks" if not seen else "counts links its own way"))
        _scratch_answer.append(reason)
    return _scratch_answer[0]


class ScratchFolder(unittest.TestCase):
    """Runs each test in a folder of its own, under one home that is the
    test's alone (SCRATCH/CLASS.TEST): emptied when the test starts, so
    that whatever a test killed in mid-run left there goes, and removed
    when it ends."""

    def setUp(self):
        # A test that hangs fails where it stands, and its clean-ups still
        # end its programs and remove its folders; should even that hang,
        # the traceback shows where, and the process ends.
        signal.signal(signal.SIGALRM, _watchdog_fired)
        signal.alarm(WATCHDOG_SECONDS)
        self.addCleanup(signal.alarm, 0)
        faulthandler.dump_traceback_later(WATCHDOG_SECONDS + 60, exit=True)
        self.addCleanup(faulthandler.cancel_dump_traceback_later)
        hands(200000)  # before any program under test runs beside the helper
        self.procs = []
        self.home = os.path.join(SCRATCH, self.id().split(".", 1)[-1])
        remove_folder(self.home)
        os.makedirs(self.home)
        self.addCleanup(remove_folder, self.home)
        reason = why_scratch_cannot_serve(self.home)
        if reason:
            self.skipTest(reason)
        self.new_folder()

    def new_folder(self):
        """Moves the test to a fresh folder; the old one goes at the end."""
        folder = tempfile.mkdtemp(prefix="cyclothrow-", dir=self.home)
        self.addCleanup(remove_folder, folder)
        self.move_to(folder)

    def move_to(self, folder):
        """Runs the program in `folder` from now on."""
        self.folder = folder
        self.output = os.path.join(self.folder, FILE_NAME)

    def write_old_report(self):
        """Puts an earlier run's report in the test's folder."""
        with open(self.output, "wb") as f:
            f.write(OLD)

    def assert_old_report(self):
        """The earlier run's report is there as it was."""
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), OLD)

    def move_to_small_disk(self):
        self.move_to(small_disk(self, "disk"))

    def tearDown(self):
        self.end_programs(0)

    def end_programs(self, first):
        """Kills and reaps the programs this test started, from the
        `first`-th on, and closes their pipes."""
        for proc in self.procs[first:]:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream:
                    stream.close()

    @contextlib.contextmanager
    def case(self, **params):
        """A subtest whose programs end when it ends, however it ends, so
        that a failing case leaves none writing through the cases after
        it."""
        first = len(self.procs)
        try:
            with self.subTest(**params):
                yield
        finally:
            self.end_programs(first)

    def start(self, answer, stdout=subprocess.PIPE, preexec_fn=None, stdin=None, stderr=subprocess.PIPE,
              command=None, env=None, guard=WRITE_GUARD):
        """Starts the program, or `command`, with `answer` on standard input
        (None: none at all, or what `stdin` gives), writing no file past
        `guard` bytes."""
        if stdin is None:
            stdin = subprocess.PIPE if answer is not None else subprocess.DEVNULL
        proc = subprocess.Popen(command or EMULATOR + [PROGRAM], cwd=self.folder, stdin=stdin,
                                stdout=stdout, stderr=stderr, preexec_fn=dies_with_the_test(preexec_fn, guard),
                                env=env)
        self.procs.append(proc)
        if answer is not None:
            proc.stdin.write(answer)
            proc.stdin.close()
        return proc

    def run_to_end(self, answer, stdout=subprocess.PIPE, preexec_fn=None, timeout=60, stderr=subprocess.PIPE,
                   command=None, env=None):
        proc = self.start(answer, stdout, preexec_fn, stderr=stderr, command=command, env=env)
        out = read_all(proc.stdout, timeout) if proc.stdout else b""
        err = read_all(proc.stderr, timeout) if proc.stderr else b""
        proc.wait(timeout=timeout)
        return proc.returncode, out, err

    def run_into_size_limit(self, answer, size, what, stdout=subprocess.PIPE):
        """Runs the program under a file size limit of `size` bytes, which
        must stop it with status 1 and the one line saying what could not be
        written; returns what it showed on standard output."""
        status, out, err = self.run_to_end(answer, stdout=stdout, preexec_fn=size_limit(size))
        self.assertEqual(status, 1, err)
        self.assert_message(err, what, errno.EFBIG)
        return out

    def stop_and_check_report(self, proc):
        """Checks that `proc` still plays, kills it, and checks that the
        file it wrote is an exact prefix of the report."""
        self.assertIsNone(proc.poll(), "play goes on")
        proc.kill()
        proc.wait()
        with open(self.output, "rb") as f:
            self.assert_report_prefix(f.read())

    def start_file_mode(self, answer=b"F\n", **options):
        """Starts file mode and returns the process once it shows the
        banner (the file has been claimed and emptied by then), with what it
        showed."""
        proc = self.start(answer, **options)
        return proc, read_exactly(proc.stdout, len(PROMPT + BANNER))

    def start_live_run(self, report=None, guard=WRITE_GUARD):
        """Starts a file-mode run and returns it once its report (the one in
        the test's folder, or the file at `report`) holds a thousand rounds:
        a live run that another one can be tried beside."""
        proc, _ = self.start_file_mode(guard=guard)
        wait_for_size(report or self.output, len(expected_report(1000)), proc)
        return proc

    @contextlib.contextmanager
    def let_go(self, proc):
        """Lets a run held still (held_still) play for the length of the
        block."""
        proc.send_signal(signal.SIGCONT)
        try:
            yield proc
        finally:
            proc.send_signal(signal.SIGSTOP)
            os.waitpid(proc.pid, os.WUNTRACED)

    @contextlib.contextmanager
    def held_still(self, proc):
        """Stops `proc` for the length of the block, so that its report stays
        as it is while the block runs, and lets it go on after. The block
        starts once it has stopped: the signal is sent before that, and a
        write may still land."""
        proc.send_signal(signal.SIGSTOP)
        os.waitpid(proc.pid, os.WUNTRACED)
        try:
            yield proc
        finally:
            proc.send_signal(signal.SIGCONT)

    def kill_run(self, proc):
        """Kills a run, which leaves the report free for the next one: at
        once on Linux; wine lets its claim go a moment later."""
        proc.kill()
        proc.wait()
        end = time.monotonic() + 60
        while report_claimed(self.output) and WINDOWS and EMULATOR and time.monotonic() < end:
            time.sleep(0.01)
        self.assertFalse(report_claimed(self.output), "a killed run still holds the report")

    def file_mode_until(self, rounds, answer=b"F\n"):
        """Runs file mode until the file holds `rounds` rounds, then kills it."""
        proc, shown = self.start_file_mode(answer)
        wait_for_size(self.output, len(expected_report(rounds)), proc)
        self.kill_run(proc)
        with open(self.output, "rb") as f:
            return f.read(), shown + read_all(proc.stdout)

    def assert_message(self, err, what, error, windows_error=None):
        """One line on standard error: the program, what failed, the reason.

        The reason is the C library's text for `error` (an errno value, or
        the program's own words), the same in this test as in the program:
        the Windows runtime's texts for the reasons checked here are the
        same words. `windows_error`, when given, is the reason Windows
        gives for the same failure.
        """
        if EMULATOR and WINDOWS:
            # Wine's own messages come first on the same standard error.
            err = err[err.find(b"cyclothrow: "):]
        if WINDOWS and windows_error is not None:
            error = windows_error
        reason = error if isinstance(error, bytes) else os.strerror(error).encode()
        self.assertEqual(err, b"cyclothrow: %s: %s%s" % (what, reason, NL))

    def assert_report_prefix(self, report):
        """`report`, left by a killed run, is the start of the expected report
        and ends at a line end.

        Linux copies a write into a file a page at a time and stops between
        pages when the process is being killed, so a kill that lands inside
        a write spanning a page boundary keeps the part before it: then the
        report ends at a page boundary instead. Every round flushed before
        the kill is there either way.
        """
        if report and len(report) % PAGE_SIZE != 0:
            self.assertTrue(report.endswith(NL), report[-80:])
        expected = expected_report(rounds_in(report) + 1)
        self.assertEqual(report, expected[:len(report)])


# The status of a run whose every test skipped: CTest shows it as skipped.
ALL_SKIPPED = 77


class _CountingResult(unittest.TextTestResult):
    """Counts, for each test method, the cases (subtests) that passed and
    those that skipped, so that a method none of whose cases ran counts as
    skipped, though unittest marks it passed."""

    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.started = set()
        self.cases_passed = {}
        self.cases_skipped = {}

    def startTest(self, test):
        super().startTest(test)
        self.started.add(test.id())

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None:
            self.cases_passed[test.id()] = self.cases_passed.get(test.id(), 0) + 1

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        parent = getattr(test, "test_case", None)
        if parent is not None:
            self.cases_skipped[parent.id()] = self.cases_skipped.get(parent.id(), 0) + 1

    def ran_nothing(self, test_id):
        """Whether a method that passed had cases, and none of them ran."""
        return self.cases_skipped.get(test_id, 0) > 0 and self.cases_passed.get(test_id, 0) == 0


def main():
    """Runs the tests named on the command line (CLASS.TEST), or all of the
    calling file's; exits 77 when no test ran: each was skipped, or every
    one of its cases was."""
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_CountingResult)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[1:], testRunner=runner,
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Counted by name, not from testsRun, which some Pythons (3.12.1) keep
    # without a test that a decorator skipped whole.
    skipped = {test.id() for test, _ in result.skipped if getattr(test, "test_case", None) is None}
    ran = {test_id for test_id in result.started - skipped if not result.ran_nothing(test_id)}
    sys.exit(ALL_SKIPPED if (result.started or skipped) and not ran else 0)
