# SPDX-License-Identifier: MIT
"""One live run writes a report at a time."""

import errno
import fcntl
import os
import subprocess
import time
import unittest

from e2e_faults import (
    CANNOT_OPEN, CLAIMED, OPEN_FILE_LOCKS, SET_CLAIM, fault_env, needs_faults, not_sanitized, plays, refused,
    run_fault_cases)
from e2e_process import CLAIM_OFFSET, limits, opened, read_all, wait_for_size
from e2e_report import BANNER, FILE_NAME, NL, PROMPT, expected_report
from e2e_settings import EMULATOR, LINUX_CALLS_ONLY, POSIX, POSIX_ONLY, PROGRAM, QUIET_WINE, UNDER_WINE, WINDOWS
from e2e_support import ScratchFolder, main


class OneRunTest(ScratchFolder):
    """One live run writes a report at a time."""

    IN_USE = b"another run is writing it"

    def test_a_second_run_leaves_the_report_and_the_first_run_alone(self):
        first = self.start_live_run()
        # Standard error elsewhere, on the report as `2>>` and `2<>` hand it
        # over, or closed: the refused run's line never lands in the report,
        # and nothing it does cuts it.
        cases = [("elsewhere", None), ("2>>", os.O_WRONLY | os.O_APPEND), ("2<>", os.O_RDWR)]
        if not WINDOWS:
            cases.append(("closed", None))
        for case, flags in cases:
            with self.subTest(standard_error=case):
                # Held still, the first run leaves the report as it is while
                # the second one runs.
                with self.held_still(first):
                    if flags is not None:
                        with opened(self.output, flags) as err_fd:
                            status, out, err = self.run_to_end(b"F\n", stderr=err_fd, env=QUIET_WINE)
                    elif case == "closed":
                        status, out, err = self.run_to_end(b"F\n", stderr=None, preexec_fn=limits(close=(2,)))
                    else:
                        status, out, err = self.run_to_end(b"F\n")
                        self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    self.assertEqual(status, 1)
                    self.assertEqual(out, PROMPT)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
        size = os.path.getsize(self.output)
        wait_for_size(self.output, size + 1, first)
        self.stop_and_check_report(first)

    def test_refused_runs_beside_a_live_writer_write_nothing_into_its_report(self):
        # The first run keeps writing, so the file changes while the second
        # one asks whether its standard output or error is that file, as
        # `1<> Cyclothrowoutput.out` and `2<> Cyclothrowoutput.out` hand them
        # over: the question and the line must stay out of the report.
        # It is held still between them, so that how far it gets depends on
        # how long the refused runs take, not on how fast a core writes; a
        # bound of its own keeps it from filling a disk all the same.
        first = self.start_live_run(guard=1 << 30)
        with self.held_still(first):
            for stream in ("stdout", "stderr"):
                for attempt in range(5):
                    with self.subTest(stream=stream, attempt=attempt):
                        with opened(self.output, os.O_RDWR) as fd:
                            with self.let_go(first):
                                status, _, _ = self.run_to_end(b"F\n", env=QUIET_WINE, **{stream: fd})
                        self.assertEqual(status, 1)
        self.stop_and_check_report(first)

    def test_standard_output_into_the_live_report_gets_no_prompt(self):
        # As `cyclothrow 1<> Cyclothrowoutput.out` and `>>` would, while
        # another run writes the file: the refused run must not write its
        # question over the first rounds, nor after them.
        first = self.start_live_run()
        for how in (os.O_RDWR, os.O_WRONLY | os.O_APPEND):
            with self.subTest(flags=how):
                with self.held_still(first):
                    with opened(self.output, how) as fd:
                        status, _, err = self.run_to_end(b"F\n", stdout=fd)
                    self.assertEqual(status, 1)
                    self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
        self.stop_and_check_report(first)

    def test_help_and_version_never_write_into_a_live_report(self):
        # `cyclothrow --help 1<> Cyclothrowoutput.out` while another run
        # writes it: nothing is written, and the status says so. Standard
        # error on the report as well: the line is left out too.
        first = self.start_live_run()
        for option in ("--help", "--version"):
            for error_too in (False, True):
                with self.subTest(option=option, standard_error_on_the_report=error_too):
                    with self.held_still(first):
                        with opened(self.output, os.O_RDWR) as fd:
                            proc = self.start(None, stdout=fd, stderr=fd if error_too else subprocess.PIPE,
                                              command=EMULATOR + [PROGRAM, option], env=QUIET_WINE)
                        err = read_all(proc.stderr) if proc.stderr else b""
                        self.assertEqual(proc.wait(timeout=60), 1)
                        if not error_too:
                            self.assert_message(err, b"cannot write to standard output", self.IN_USE)
                        with open(self.output, "rb") as f:
                            self.assert_report_prefix(f.read())
        self.kill_run(first)
        # No run holds it now: the text is written as asked, over its start.
        with opened(self.output, os.O_RDWR) as fd:
            proc = self.start(None, stdout=fd, command=EMULATOR + [PROGRAM, "--version"], env=QUIET_WINE)
        self.assertEqual(proc.wait(timeout=60), 0, read_all(proc.stderr))
        with open(self.output, "rb") as f:
            self.assertTrue(f.read().startswith(b"cyclothrow "))

    @unittest.skipIf(WINDOWS, "a handle that a Unix program hands wine cannot be asked for its locks")
    def test_a_live_report_reached_from_another_folder_gets_nothing(self):
        # From a folder of its own, with standard streams opened on another
        # folder's live report by its path (`1<> ../A/Cyclothrowoutput.out`),
        # each way a shell opens them: the help, the version, a usage error,
        # the prompt and the stop line stay out of it, and console mode
        # refuses to mix its rounds into it.
        first = self.start_live_run()
        live = self.output
        refused = b"cyclothrow: cannot write to standard output: another run is writing it" + NL
        pipe = None
        rdwr, append, read_only = os.O_RDWR, os.O_WRONLY | os.O_APPEND, os.O_RDONLY
        # What it is asked, standard output's and standard error's flags on
        # the live report (None: a pipe), the status, and what a pipe on
        # standard error takes.
        cases = (
            (["--help"], None, rdwr, pipe, 1, refused),
            (["--version"], None, append, pipe, 1, refused),
            (["--help"], None, read_only, pipe, 1, refused),
            (["--version"], None, os.O_WRONLY, pipe, 1, refused),
            (["--hepl"], None, pipe, rdwr, 2, None),
            (["--hepl"], None, pipe, append, 2, None),
            ([], b"C\n", rdwr, pipe, 1, refused),
            ([], b"C\n", append, pipe, 1, refused),
            # A folder of the report's name here: file mode cannot open it.
            ([], b"F\n", rdwr, rdwr, 1, None),
        )
        for arguments, answer, out_flags, err_flags, status, told in cases:
            with self.case(arguments=arguments, answer=answer, stdout=out_flags, stderr=err_flags):
                self.new_folder()
                if answer == b"F\n":
                    os.mkdir(self.output)
                out = subprocess.PIPE if out_flags is None else os.open(live, out_flags)
                err = subprocess.PIPE if err_flags is None else os.open(live, err_flags)
                with self.held_still(first):
                    try:
                        proc = self.start(answer, stdout=out, stderr=err, command=EMULATOR + [PROGRAM] + arguments)
                    finally:
                        for fd in {out, err} - {subprocess.PIPE}:
                            os.close(fd)
                    shown = read_all(proc.stdout) if proc.stdout else b""
                    error = read_all(proc.stderr) if proc.stderr else b""
                    self.assertEqual(proc.wait(timeout=60), status)
                    self.assertEqual(shown, b"")
                    if told is not None:
                        self.assertEqual(error, told)
                    with open(live, "rb") as f:
                        self.assert_report_prefix(f.read())
        self.move_to(os.path.dirname(live))
        self.stop_and_check_report(first)

    @unittest.skipUnless(POSIX, "a symbolic link made here is POSIX's")
    def test_standard_output_into_the_live_report_through_a_link_gets_no_prompt(self):
        # The name is a link: what counts is the file it leads to.
        target = os.path.join(self.folder, "report.txt")
        open(target, "wb").close()
        os.symlink("report.txt", self.output)
        first = self.start_live_run(target)
        with self.held_still(first):
            with opened(target, os.O_RDWR) as fd:
                status, _, _ = self.run_to_end(b"F\n", stdout=fd)
        self.assertEqual(status, 1)
        self.stop_and_check_report(first)

    @unittest.skipUnless(POSIX, "Windows cannot tell whose lock it is")
    def test_another_programs_lock_is_not_another_run(self):
        # A lock of the claim's byte alone, exclusive, is a run's; any other
        # lock over it is another program's, which the message names.
        cases = (("whole file, exclusive", os.O_WRONLY, fcntl.LOCK_EX, 0, 0, b"another program has locked it"),
                 ("whole file, shared", os.O_RDONLY, fcntl.LOCK_SH, 0, 0, b"another program has locked it"),
                 ("two bytes from the claim's", os.O_WRONLY, fcntl.LOCK_EX, 2, CLAIM_OFFSET,
                  b"another program has locked it"),
                 ("the claim's byte, shared", os.O_RDONLY, fcntl.LOCK_SH, 1, CLAIM_OFFSET,
                  b"another program has locked it"),
                 ("the claim's byte", os.O_WRONLY, fcntl.LOCK_EX, 1, CLAIM_OFFSET, self.IN_USE))
        for case, flags, kind, length, start, reason in cases:
            with self.subTest(lock=case):
                self.new_folder()
                self.write_old_report()
                with opened(self.output, flags) as fd:
                    fcntl.lockf(fd, kind | fcntl.LOCK_NB, length, start)
                    status, out, err = self.run_to_end(b"F\n")
                self.assertEqual((status, out), (1, PROMPT))
                self.assert_message(err, b"cannot open Cyclothrowoutput.out", reason)
                self.assert_old_report()
                if reason == self.IN_USE:
                    continue
                # Console mode into a log so locked plays, unclaimed. (The
                # lock is the test's process's: any descriptor of the file
                # that the test closed would let it go.)
                log = os.path.join(self.folder, "log")
                with opened(log, os.O_RDWR | os.O_CREAT, 0o644) as fd:
                    fcntl.lockf(fd, kind | fcntl.LOCK_NB, length, start)
                    proc = self.start(b"C\n", stdout=fd)
                    wait_for_size(log, len(PROMPT + expected_report(100)), proc)
                    proc.kill()
                    proc.wait()
                with open(log, "rb") as f:
                    self.assertEqual(f.read(len(PROMPT + expected_report(100))), PROMPT + expected_report(100))

    def test_the_claim_ends_with_the_run(self):
        # Killed, a run leaves the report free: the next one starts at once.
        first = self.start_live_run()
        self.kill_run(first)
        report, shown = self.file_mode_until(10)
        self.assertTrue(shown.startswith(PROMPT + BANNER), shown[:200])
        self.assert_report_prefix(report)

    @unittest.skipIf(UNDER_WINE, "a handle that a Unix shell hands wine keeps no locks: such a run plays unclaimed")
    def test_a_console_run_holds_the_file_it_plays_into_until_it_ends(self):
        # As `cyclothrow >> log` holds it: a later run writes nothing there,
        # and empties no report that is that file. The test keeps the
        # description open, as a shell's `exec > log` or a parent does: the
        # claim still ends with the run.
        for name in ("log", FILE_NAME):
            with self.case(file=name):
                self.new_folder()
                path = os.path.join(self.folder, name)
                held = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
                self.addCleanup(os.close, held)
                first = self.start(b"C\n", stdout=held)
                wait_for_size(path, len(PROMPT + expected_report(100)), first)
                with self.held_still(first):
                    size = os.path.getsize(path)
                    tries = [(b"C\n", None, 1, b"cannot write to standard output", self.IN_USE),
                             (None, ["--help"], 1, b"cannot write to standard output", self.IN_USE)]
                    if name == FILE_NAME:
                        tries.append((b"F\n", None, 1, b"cannot open Cyclothrowoutput.out", self.IN_USE))
                    for answer, arguments, status, what, reason in tries:
                        with opened(path, os.O_WRONLY | os.O_APPEND) as fd:
                            proc = self.start(answer, stdout=fd, command=arguments and EMULATOR + [PROGRAM] + arguments,
                                              env=QUIET_WINE)
                        self.assertEqual(proc.wait(timeout=60), status)
                        self.assert_message(read_all(proc.stderr), what, reason)
                        self.assertEqual(os.path.getsize(path), size)
                    if name == "log":
                        # File mode beside it plays into its own report and
                        # leaves its banner and marks out of the log.
                        with opened(path, os.O_WRONLY | os.O_APPEND) as fd:
                            proc = self.start(b"F\n", stdout=fd)
                        wait_for_size(self.output, len(expected_report(3000)), proc)
                        self.stop_and_check_report(proc)
                        self.assertEqual(os.path.getsize(path), size)
                first.kill()
                first.wait()
                # Gone, the first run holds nothing, though its description
                # is still open: the next run plays, through one of its own.
                size = os.path.getsize(path)
                with opened(path, os.O_WRONLY | os.O_APPEND) as fd:
                    second = self.start(b"C\n", stdout=fd)
                wait_for_size(path, size + len(PROMPT + expected_report(100)), second)

    @unittest.skipIf(WINDOWS, "a handle that a Unix program hands wine cannot be asked for its locks")
    def test_a_run_that_waits_for_its_answer_asks_again_before_it_plays(self):
        # `cd B && cyclothrow 1<> ../A/Cyclothrowoutput.out`, answered only
        # once a run in A writes that file: nothing more goes into it.
        report_folder = self.folder
        live = self.output
        self.new_folder()
        for answer in (b"C\n", b"F\n"):
            with self.case(answer=answer):
                open(live, "wb").close()
                with opened(live, os.O_RDWR) as fd:
                    waiting = self.start(None, stdin=subprocess.PIPE, stdout=fd)
                # Its question has gone into the file, at its start.
                end = time.monotonic() + 60
                while os.path.getsize(live) < len(PROMPT) and time.monotonic() < end:
                    time.sleep(0.01)
                here = self.folder
                self.move_to(report_folder)
                first = self.start_live_run()
                self.move_to(here)
                with self.held_still(first):
                    size = os.path.getsize(live)
                    waiting.stdin.write(answer)
                    waiting.stdin.close()
                    if answer == b"C\n":
                        self.assertEqual(waiting.wait(timeout=60), 1)
                        self.assert_message(read_all(waiting.stderr), b"cannot write to standard output",
                                            self.IN_USE)
                    else:
                        wait_for_size(self.output, len(expected_report(3000)), waiting)
                        self.stop_and_check_report(waiting)
                    self.assertEqual(os.path.getsize(live), size)
                self.move_to(report_folder)
                self.kill_run(first)
                self.move_to(here)
                with open(live, "rb") as f:
                    self.assert_report_prefix(f.read())


@needs_faults
@not_sanitized
class LockFaultTest(ScratchFolder):
    """Locks that a file system, a kernel or another program refuse where no
    real setup refuses them, each with what the claim must then do."""

    CASES = [
        ("no lock manager: plays unclaimed", ("fcntl", SET_CLAIM, 1, errno.ENOLCK), b"F\n", None,
         plays("unclaimed")),
        ("no open-file locks: the process lock instead", ("fcntl", fcntl.F_OFD_SETLK, 1, errno.EINVAL), b"F\n",
         None, plays("POSIX")),
        ("a kernel without open-file locks at all", ("fcntl", OPEN_FILE_LOCKS, 0, errno.EINVAL), b"F\n", None,
         plays("POSIX")),
        ("a lock gone by the time it is asked about: claimed on the next try",
         ("fcntl", SET_CLAIM, 1, errno.EAGAIN), b"F\n", None, plays(CLAIMED)),
        ("a lock that never settles is another program's", ("fcntl", SET_CLAIM, 0, errno.EAGAIN), b"F\n", None,
         refused(PROMPT, b"another program has locked it")),
    ]

    def test_each_lock_fault_and_what_follows(self):
        run_fault_cases(self, self.CASES)

    @unittest.skipIf(POSIX_ONLY, LINUX_CALLS_ONLY)
    def test_without_open_file_locks_a_live_report_on_standard_output_is_still_seen(self):
        # The question by descriptor falls back to the process's lock.
        first = self.start_live_run()
        env, fired = fault_env(self.folder, "fcntl %d 0 %d" % (fcntl.F_OFD_GETLK, errno.EINVAL))
        with self.held_still(first):
            with opened(self.output, os.O_RDWR) as fd:
                proc = self.start(None, stdout=fd, command=EMULATOR + [PROGRAM, "--help"], env=env)
            self.assertEqual(proc.wait(timeout=60), 1)
            self.assert_message(read_all(proc.stderr), b"cannot write to standard output", b"another run is writing it")
            with open(self.output, "rb") as f:
                self.assert_report_prefix(f.read())
        self.assertTrue(os.path.exists(fired), "the fault was never met")
        self.stop_and_check_report(first)

    @unittest.skipIf(POSIX_ONLY, LINUX_CALLS_ONLY)
    def test_without_open_file_locks_another_run_is_still_named(self):
        first = self.start_live_run()
        env, fired = fault_env(self.folder, "fcntl %s 0 %d" % (OPEN_FILE_LOCKS, errno.EINVAL))
        with self.held_still(first):
            status, out, err = self.run_to_end(b"F\n", env=env)
        self.assertEqual((status, out), (1, PROMPT))
        self.assert_message(err, CANNOT_OPEN, b"another run is writing it")
        self.assertTrue(os.path.exists(fired), "the fault was never met")
        self.stop_and_check_report(first)

    @needs_faults
    @not_sanitized
    def test_a_question_that_fails_about_standard_output_writes_nothing_there(self):
        # A file that cannot be shown free of another run may be a live
        # report: console mode and the help write nothing into it, and say
        # why; file mode leaves its prompt, banner and marks out of it.
        log = os.path.join(self.folder, "log")
        get_locks = "%d,%d" % (fcntl.F_OFD_GETLK, fcntl.F_GETLK)
        cannot_tell = b"cannot tell whether another run writes standard output"
        # Each fault, its reason, and whether only Linux's calls meet it.
        faults = [("the claim query failing", "fcntl %s 0 %d" % (get_locks, errno.EIO), errno.EIO, False),
                  ("the query by descriptor refused, and the process lock's failing",
                   "fcntl %d 0 %d;fcntl %d 0 %d" % (fcntl.F_OFD_GETLK, errno.EINVAL, fcntl.F_GETLK, errno.EIO),
                   errno.EIO, True),
                  ("standard output's flags not to be had", "fcntl %d 0 %d" % (fcntl.F_GETFL, errno.EIO), errno.EIO,
                   False)]
        for case, fault, reason, linux_only in faults:
            if POSIX_ONLY and linux_only:
                continue
            for request, status in ((b"C\n", 1), (["--help"], 1), (b"F\n", None)):
                with self.case(case=case, request=request):
                    self.new_folder()
                    with open(log, "wb") as f:
                        f.write(b"a log\n")
                    env, fired = fault_env(self.folder, fault)
                    with opened(log, os.O_WRONLY | os.O_APPEND) as out:
                        if isinstance(request, list):
                            proc = self.start(None, stdout=out, command=EMULATOR + [PROGRAM] + request, env=env)
                        else:
                            proc = self.start(request, stdout=out, env=env)
                    if status is None:
                        wait_for_size(self.output, 1 << 16, proc)
                        self.stop_and_check_report(proc)
                    else:
                        self.assertEqual(proc.wait(timeout=60), status)
                        self.assert_message(read_all(proc.stderr), cannot_tell, reason)
                    self.assertTrue(os.path.exists(fired), "the fault was never met")
                    with open(log, "rb") as f:
                        self.assertEqual(f.read(), b"a log\n")


if __name__ == "__main__":
    main()
