# SPDX-License-Identifier: MIT
"""File mode: the report, the banner and the marks."""

import errno
import os
import random
import shutil
import signal
import subprocess
import time
import unittest

from e2e_faults import CLAIMED, REPORT_FD, needs_faults, not_sanitized, plays, run_fault_cases
from e2e_process import (
    limits, opened, pipe_with_room, read_all, read_exactly, report_claimed, size_limit, stays_asleep, wait_for_size)
from e2e_report import BANNER, FILE_NAME, NL, PROMPT, expected_report, rounds_in
from e2e_settings import (
    CLOSING_IS_WINES, EMULATOR, INTERVAL, POSIX, PROGRAM, QUIET_WINE, STAND_IN, WINDOWS)
from e2e_mounts import fusepy_interpreter, mount_fuse
from e2e_support import ScratchFolder, main


class FileModeTest(ScratchFolder):

    def test_report_is_exact_for_many_rounds_and_stdout_shows_banner_and_marks(self):
        report, shown = self.file_mode_until(20000)
        self.assertGreaterEqual(rounds_in(report), 20000)
        self.assert_report_prefix(report)
        self.assertTrue(shown.startswith(PROMPT + BANNER), shown[:200])
        marks = shown[len(PROMPT + BANNER):]
        self.assertEqual(marks, b"." * len(marks))

    def test_the_next_run_empties_the_file_this_run_made_after_its_banner(self):
        # The file a run creates must be one that the next run may open and
        # empty (on Windows, it must not come out read-only). Filled with
        # more than the next run writes before it is stopped, it shows
        # whether that run emptied it or wrote over it. The next run shows
        # its banner into a pipe with room for the prompt alone, and waits
        # there, with the old report still whole; once the banner is read
        # it empties the file and plays.
        self.file_mode_until(10)
        old = b"x" * 20_000_000
        with open(self.output, "r+b") as f:
            f.write(old)
        read_end, write_end, size = pipe_with_room(len(PROMPT))
        proc = self.start(b"F\n", stdout=write_end)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as console:
            # It claims the file before it writes its banner, and cannot
            # empty it before the banner is read.
            end = time.monotonic() + 60
            while not report_claimed(self.output) and proc.poll() is None and time.monotonic() < end:
                time.sleep(0.01)
            self.assertTrue(report_claimed(self.output), "the run never claimed the file")
            self.assertTrue(stays_asleep(proc.pid), "the program does not wait on the full pipe")
            with open(self.output, "rb") as f:
                self.assertEqual(f.read(), old)
            shown = read_exactly(console, size + len(BANNER))
            self.assertEqual(shown[size - len(PROMPT):], PROMPT + BANNER)
            # Stopped as soon as its first rounds are there, it has written
            # far less than the old content by then.
            first = expected_report(10)
            end = time.monotonic() + 60
            while time.monotonic() < end and proc.poll() is None:
                with open(self.output, "rb") as f:
                    if f.read(len(first)) == first:
                        break
                time.sleep(0.001)
            self.assertIsNone(proc.poll(), "play goes on")
        proc.kill()
        proc.wait()
        with open(self.output, "rb") as f:
            self.assert_report_prefix(f.read())

    @unittest.skipUnless(os.path.isdir("/proc/self/fdinfo") and POSIX, "needs Linux's /proc")
    def test_the_file_takes_no_standard_descriptor_and_is_not_inherited(self):
        # Started with standard descriptors closed, the file could take
        # their place: then an error message, or the banner, could land in
        # the report. Nor may a child process inherit it, in an ordinary
        # start or any other.
        for closed in ((), (1,), (2,), (1, 2)):
            with self.subTest(closed=closed):
                self.new_folder()
                stdout = None if 1 in closed else subprocess.PIPE
                proc = self.start(b"F\n", stdout=stdout, preexec_fn=limits(close=closed))
                wait_for_size(self.output, 1, proc)
                found = {}
                for fd in os.listdir("/proc/%d/fd" % proc.pid):
                    try:
                        target = os.readlink("/proc/%d/fd/%s" % (proc.pid, fd))
                    except FileNotFoundError:
                        continue
                    if target == os.path.realpath(self.output):
                        with open("/proc/%d/fdinfo/%s" % (proc.pid, fd)) as info:
                            flags = int(info.read().split("flags:")[1].split()[0], 8)
                        found[int(fd)] = flags
                self.assertEqual(len(found), 1, found)
                fd, flags = found.popitem()
                self.assertGreater(fd, 2)
                self.assertTrue(flags & os.O_CLOEXEC, oct(flags))
                self.stop_and_check_report(proc)

    def test_killed_at_random_moments_the_file_is_always_an_exact_prefix(self):
        # Each kill comes once the file has reached a size chosen at random,
        # so every run has written rounds by then, however busy the machine.
        rng = random.Random(577)
        longest = len(expected_report(3000))
        for _ in range(25):
            # A folder of its own for each run: the banner shows before the
            # file is emptied, so the last run's report would already be of
            # any size.
            self.new_folder()
            proc, _ = self.start_file_mode()
            size = rng.randrange(1, longest)
            wait_for_size(self.output, size, proc)
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            with open(self.output, "rb") as f:
                report = f.read()
            self.assertGreaterEqual(len(report), size)
            self.assert_report_prefix(report)

    def test_a_file_that_cannot_be_opened_gives_prompt_message_and_status_1(self):
        os.mkdir(self.output)  # fails for root too
        status, out, err = self.run_to_end(b"F\n")
        self.assertEqual(status, 1)
        self.assertEqual(out, PROMPT)
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", errno.EISDIR, windows_error=errno.EACCES)

    @unittest.skipUnless(WINDOWS and EMULATOR, "needs the Windows build under wine, for cmd's redirection")
    def test_a_report_held_open_without_sharing_is_in_use(self):
        # cmd opens the file of its `>` for itself alone: the program cannot
        # open it, and must say why in its own words, not "Permission denied".
        status, _, err = self.run_to_end(b"F\n", command=EMULATOR + ["cmd", "/c", PROGRAM + " > " + FILE_NAME])
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", b"in use by another program")
        self.assertEqual(status, 1, "cmd's status")

    @unittest.skipUnless(STAND_IN, "needs the Windows build under wine, with its helper")
    def test_standard_output_on_a_report_another_program_keeps_to_itself_is_in_use(self):
        # Another program holds the report for writing, shares nothing, and
        # hands it over as standard output: nothing goes into it, neither the
        # prompt nor anything else, and the run says why.
        self.write_old_report()
        status, _, err = self.run_to_end(b"F\n", stdout=None, env=QUIET_WINE,
                                         command=EMULATOR + [STAND_IN, "held", FILE_NAME, PROGRAM])
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", b"in use by another program")
        self.assertEqual(status, 1)
        self.assert_old_report()

    @unittest.skipUnless(STAND_IN, "needs the Windows build under wine, with its helper")
    def test_a_report_another_program_keeps_to_itself_leaves_a_log_beside_it_its_prompt(self):
        # Another program keeps the report to itself; standard output is a
        # log beside it. Asking whether the log is the report must not need
        # to open the report for reading, which that program refuses: the
        # log is no report, and shows the prompt.
        self.write_old_report()
        log = os.path.join(self.folder, "log")
        with opened(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) as out:
            status, _, err = self.run_to_end(b"F\n", stdout=out, env=QUIET_WINE,
                                             command=EMULATOR + [STAND_IN, "keep", FILE_NAME, PROGRAM])
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", b"in use by another program")
        self.assertEqual(status, 1)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), PROMPT)
        self.assert_old_report()

    def test_standard_output_into_the_report_itself_leaves_out_banner_and_marks(self):
        # As `cyclothrow > Cyclothrowoutput.out` and `>> Cyclothrowoutput.out`
        # would: the banner and the marks must not land inside the report.
        for redirect, flag in ((">", os.O_TRUNC), (">>", os.O_APPEND)):
            with self.subTest(redirect=redirect):
                self.new_folder()
                self.write_old_report()
                with opened(self.output, os.O_WRONLY | flag) as fd:
                    proc = self.start(b"F\n", stdout=fd)
                wait_for_size(self.output, len(expected_report(3000)), proc)
                self.stop_and_check_report(proc)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_console_does_not_stop_play(self):
        with open("/dev/full", "wb") as full:
            proc = self.start(b"F\n", stdout=full)
        wait_for_size(self.output, len(expected_report(3000)), proc)
        self.stop_and_check_report(proc)

    @unittest.skipIf(WINDOWS, CLOSING_IS_WINES)
    def test_a_closed_console_does_not_stop_play(self):
        proc = self.start(b"F\n", stdout=None, preexec_fn=lambda: os.close(1))
        wait_for_size(self.output, len(expected_report(3000)), proc)
        self.stop_and_check_report(proc)

    @unittest.skipIf(WINDOWS, CLOSING_IS_WINES)
    def test_a_closed_standard_error_never_takes_the_report(self):
        # With standard error closed, a failure is not written into the report.
        size = len(expected_report(INTERVAL // 2))
        proc = self.start(b"F\n", preexec_fn=size_limit(size, close=(2,)))
        self.assertEqual(read_all(proc.stdout), PROMPT + BANNER)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(INTERVAL // 2))


class DeletedReportTest(ScratchFolder):
    """A report deleted while it is written would fill the disk unseen:
    the run notices at its next INTERVAL-th round and stops."""

    def start_and_wait(self, **options):
        proc, shown = self.start_file_mode(**options)
        self.assertEqual(shown, PROMPT + BANNER)
        wait_for_size(self.output, len(expected_report(INTERVAL * 3 // 2)), proc)
        return proc

    def assert_stopped_as_deleted(self, proc):
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        out = read_all(proc.stdout)
        self.assertTrue(out.endswith(b"." + NL), out[-100:])
        self.assertEqual(out, b"." * (len(out) - len(NL)) + NL)
        self.assertEqual(read_all(proc.stderr),
                         b"cyclothrow: cannot write to Cyclothrowoutput.out: the file was deleted" + NL)

    def test_a_deleted_report_or_folder_stops_the_run(self):
        for what in ("the file", "its folder"):
            with self.subTest(deleted=what):
                self.new_folder()
                proc = self.start_and_wait(env=QUIET_WINE)
                if what == "the file":
                    os.unlink(self.output)
                else:
                    shutil.rmtree(self.folder)
                self.assert_stopped_as_deleted(proc)
                os.makedirs(self.folder, exist_ok=True)

    # A deletion check that the system cannot answer never stops a healthy
    # run. The first check asks the report's second fstat (the open asks
    # the first).
    QUESTION_REFUSED = [
        ("a report that fstat cannot answer about plays on", ("fstat", REPORT_FD, 2, errno.ESTALE), b"F\n", None,
         plays(CLAIMED)),
    ]

    @needs_faults
    @not_sanitized
    def test_a_deletion_check_the_system_cannot_answer_plays_on(self):
        run_fault_cases(self, self.QUESTION_REFUSED)

    def test_with_standard_error_the_deleted_report_the_line_is_left_out(self):
        with opened(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) as fd:
            proc = self.start_and_wait(stderr=fd, env=QUIET_WINE)
        # Still open here, the deleted file can be read through /proc.
        with opened(self.output, os.O_RDONLY) as held:
            os.unlink(self.output)
            proc.wait(timeout=60)
            self.assertEqual(proc.returncode, 1)
            report = os.read(held, 1 << 26)
        self.assertEqual(report, expected_report(rounds_in(report)))

    def test_a_renamed_or_linked_report_plays_on(self):
        for change in ("renamed", "linked elsewhere", "linked elsewhere, then its first name deleted",
                       "linked elsewhere, then renamed"):
            with self.subTest(change=change):
                self.new_folder()
                proc = self.start_and_wait()
                moved = os.path.join(self.folder, "kept.out")
                if change == "renamed":
                    os.rename(self.output, moved)
                else:
                    os.link(self.output, moved)
                    if change.endswith("deleted"):
                        os.unlink(self.output)
                    elif change.endswith("renamed"):
                        os.rename(self.output, os.path.join(self.folder, "other.out"))
                size = os.path.getsize(moved)
                # Past two checks.
                wait_for_size(moved, size + len(expected_report(2 * INTERVAL)), proc)
                self.assertIsNone(proc.poll(), "play goes on")
                proc.kill()
                proc.wait()
                with open(moved, "rb") as f:
                    self.assert_report_prefix(f.read())

    def run_on_fuse(self, serve, needs):
        """Mounts the FUSE file system that `serve(folder, mount point)`
        names on a folder of the test's, and moves the test onto it; returns
        the folder behind it."""
        behind = os.path.join(self.folder, "behind")
        mounted = os.path.join(self.folder, "mounted")
        os.mkdir(behind)
        os.mkdir(mounted)
        mount_fuse(self, serve(behind, mounted), mounted, needs)
        self.move_to(mounted)
        return behind

    @unittest.skipIf(WINDOWS, "FUSE mounts are Linux's")
    def test_on_a_file_system_that_counts_no_links_play_goes_on_even_past_a_deletion(self):
        # There a deletion cannot be told from a rename: a healthy run
        # ranks higher.
        python = fusepy_interpreter()
        if python is None:
            self.skipTest("needs fusepy (Debian: python3-fusepy)")
        helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuse_no_links.py")
        self.run_on_fuse(lambda behind, mounted: [python, helper, behind, mounted], "fuse_no_links.py")
        proc = self.start_and_wait()
        # Past the next check, at which 1.5 stopped.
        wait_for_size(self.output, len(expected_report(INTERVAL * 5 // 2)), proc)
        self.assertIsNone(proc.poll(), "play goes on")
        with opened(self.output, os.O_RDONLY) as held:
            os.unlink(self.output)
            size = os.fstat(held).st_size
            end = time.monotonic() + 60
            while os.fstat(held).st_size < size + len(expected_report(3 * INTERVAL)) and proc.poll() is None:
                self.assertLess(time.monotonic(), end, "the report stopped growing")
                time.sleep(0.01)
            self.assertIsNone(proc.poll(), "play goes on past the deletion")
        proc.kill()
        proc.wait()

    @unittest.skipIf(WINDOWS, "FUSE mounts are Linux's")
    def test_through_a_pass_through_mount_a_report_renamed_behind_it_plays_on(self):
        # bindfs answers the link count of a file by its name: renamed
        # behind the mount, the report cannot be asked, and plays on; deleted
        # through the mount, it is seen.
        if not shutil.which("bindfs"):
            self.skipTest("needs bindfs (Debian: bindfs)")
        for change in ("renamed behind the mount", "deleted through the mount"):
            with self.case(change=change):
                self.new_folder()
                behind = self.run_on_fuse(lambda behind, mounted: ["bindfs", "-f", behind, mounted], "bindfs")
                proc = self.start_and_wait()
                if change == "renamed behind the mount":
                    moved = os.path.join(behind, "kept.out")
                    os.rename(os.path.join(behind, FILE_NAME), moved)
                    size = os.path.getsize(moved)
                    wait_for_size(moved, size + len(expected_report(2 * INTERVAL)), proc)
                    self.assertIsNone(proc.poll(), "play goes on")
                else:
                    os.unlink(self.output)
                    self.assert_stopped_as_deleted(proc)

    @unittest.skipUnless(POSIX, "a named pipe is POSIX's")
    def test_a_named_pipe_whose_name_is_removed_plays_on_while_it_is_read(self):
        # No file behind it fills a disk: only a regular file is ever
        # asked whether it was deleted.
        os.mkfifo(self.output)
        with opened(self.output, os.O_RDONLY | os.O_NONBLOCK) as reader:
            proc = self.start(b"F\n")
            os.set_blocking(reader, True)
            with os.fdopen(reader, "rb", closefd=False) as pipe:
                report = read_exactly(pipe, len(expected_report(100)))
                os.unlink(self.output)
                # Three thousand rounds more: past three checks.
                report += read_exactly(pipe, len(expected_report(3100)) - len(report))
            self.assertEqual(report, expected_report(3100))
            self.assertIsNone(proc.poll(), "play goes on")


if __name__ == "__main__":
    main()
