# SPDX-License-Identifier: MIT
"""Full disks and the limits a process can be given."""

import errno
import os
import subprocess
import unittest

from e2e_mounts import small_disk
from e2e_process import dies_with_the_test, limits, opened, read_exactly, wait_for_size
from e2e_report import BANNER, FILE_NAME, NL, PROMPT, expected_report, rounds_in, shown_at_stop, whole_rounds_within
from e2e_settings import EMULATOR, INTERVAL, NO_LIMIT_ON_WINDOWS, PROGRAM, SANITIZED, UNDER_WINE, WINDOWS
from e2e_support import ScratchFolder, main


class FullDiskTest(ScratchFolder):
    """A device or a real file system that fills up (a small one, mounted
    for the test) stops the run with the reason."""

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_device(self):
        for answer in (b"C\n", b"F\n"):
            with self.subTest(answer=answer):
                self.new_folder()
                with open("/dev/full", "wb") as full:
                    if answer == b"F\n":
                        os.symlink("/dev/full", self.output)
                        status, out, err = self.run_to_end(answer)
                        self.assertEqual(out, PROMPT + BANNER)
                        what = b"cannot write to Cyclothrowoutput.out"
                    else:
                        status, _, err = self.run_to_end(answer, stdout=full)
                        what = b"cannot write to standard output"
                self.assertEqual(status, 1)
                self.assert_message(err, what, errno.ENOSPC)

    def test_file_mode_stops_with_the_reason_and_an_exact_report(self):
        self.move_to_small_disk()
        # The second run finds the full file of the first, empties it and
        # fills it again.
        for run in ("first", "second"):
            with self.subTest(run=run):
                status, out, err = self.run_to_end(b"F\n")
                self.assertEqual(status, 1)
                self.assertEqual(out[:len(PROMPT + BANNER)], PROMPT + BANNER)
                self.assert_message(err, b"cannot write to Cyclothrowoutput.out", errno.ENOSPC)
                with open(self.output, "rb") as f:
                    report = f.read()
                self.assertGreater(len(report), 100000)
                self.assertEqual(report, expected_report(rounds_in(report)))

    def test_console_mode_into_a_file_stops_with_the_reason(self):
        self.move_to_small_disk()
        captured = os.path.join(self.folder, "console.txt")
        with open(captured, "wb") as console:
            status, _, err = self.run_to_end(b"C\n", stdout=console)
        self.assertEqual(status, 1)
        self.assert_message(err, b"cannot write to standard output", errno.ENOSPC)
        with open(captured, "rb") as f:
            shown = f.read()
        self.assertEqual(shown, (PROMPT + expected_report(20000))[:len(shown)])

    def test_standard_error_into_the_report_writes_nothing_inside_it(self):
        # The line goes after the last whole round if it fits there whole,
        # else not at all.
        self.move_to_small_disk()
        with opened(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) as fd:
            status, _, _ = self.run_to_end(b"F\n", stderr=fd)
        self.assertEqual(status, 1)
        with open(self.output, "rb") as f:
            report = f.read()
        rounds = expected_report(rounds_in(report))
        line = b"cyclothrow: cannot write to Cyclothrowoutput.out: %s%s" % (os.strerror(errno.ENOSPC).encode(), NL)
        self.assertIn(report, (rounds, rounds + line))

    def test_files_of_the_same_number_on_other_file_systems_are_not_the_report(self):
        # Three small file systems whose first files share one number: the
        # report on one, standard error and standard output on the others.
        # Neither may be taken for the report: the banner and the marks
        # show, and the line goes to standard error.
        places = {}
        for name, file in (("a", FILE_NAME), ("b", "err.txt"), ("c", "out.txt")):
            places[name] = os.path.join(small_disk(self, name), file)
            open(places[name], "wb").close()
        numbers = {os.stat(path).st_ino for path in places.values()}
        if len(numbers) != 1:
            self.skipTest("the three files have different numbers here: %s" % numbers)
        with open(places["b"], "wb") as err, open(places["c"], "wb") as out:
            proc = subprocess.Popen(EMULATOR + [PROGRAM], cwd=os.path.dirname(places["a"]), stdin=subprocess.PIPE,
                                    stdout=out, stderr=err, preexec_fn=dies_with_the_test())
            self.procs.append(proc)
            proc.stdin.write(b"F\n")
            proc.stdin.close()
            proc.wait(timeout=120)
        self.assertEqual(proc.returncode, 1)
        with open(places["a"], "rb") as f:
            report = f.read()
        self.assertEqual(report, expected_report(rounds_in(report)))
        with open(places["b"], "rb") as f:
            self.assert_message(f.read(), b"cannot write to Cyclothrowoutput.out", errno.ENOSPC)
        with open(places["c"], "rb") as f:
            shown = f.read()
        self.assertEqual(shown, shown_at_stop(rounds_in(report)))

    @unittest.skipUnless(UNDER_WINE, "needs the Windows build under wine, which reads a drive's serial from "
                         "its .windows-serial")
    def test_files_of_the_same_number_on_drives_with_serials_of_their_own_are_not_the_report(self):
        # Two small file systems whose first files share one number, each a
        # drive with a serial of its own: the report on one, standard error
        # on the other. The serials tell them apart, and the line goes to
        # standard error. The drives exist before the test's own wine server
        # starts, which learns them then. cmd opens standard error itself, so
        # that the program's handle carries the drive's serial, as the
        # report's does; a descriptor handed over from outside wine carries
        # none.
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        places = {}
        for name, file, letter, serial in (("a", FILE_NAME, "m:", "1234abcd"), ("b", "err.txt", "n:", "5678ef01")):
            folder = small_disk(self, name)
            with open(os.path.join(folder, ".windows-serial"), "w") as f:
                f.write(serial + "\n")
            drive = os.path.join(prefix, "dosdevices", letter)
            if os.path.lexists(drive):
                self.skipTest("the prefix already has a drive %s" % letter)
            os.symlink(folder, drive)
            self.addCleanup(os.unlink, drive)
            places[name] = os.path.join(folder, file)
            open(places[name], "wb").close()
        numbers = {os.stat(path).st_ino for path in places.values()}
        if len(numbers) != 1:
            self.skipTest("the two files have different numbers here: %s" % numbers)
        proc = subprocess.Popen(EMULATOR + ["cmd", "/c", PROGRAM + " 2> N:\\err.txt"],
                                cwd=os.path.dirname(places["a"]), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                preexec_fn=dies_with_the_test())
        self.procs.append(proc)
        proc.stdin.write(b"F\n")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=120), 1, "cmd's status")
        with open(places["a"], "rb") as f:
            report = f.read()
        self.assertEqual(report, expected_report(rounds_in(report)))
        with open(places["b"], "rb") as f:
            self.assert_message(f.read(), b"cannot write to Cyclothrowoutput.out", errno.ENOSPC)


class LimitTest(ScratchFolder):
    """A file size limit and a descriptor limit, as a process can be given
    them: the run stops, or is refused, with the reason, and the report is
    left whole."""

    CANNOT_WRITE_FILE = b"cannot write to Cyclothrowoutput.out"

    @unittest.skipIf(WINDOWS, NO_LIMIT_ON_WINDOWS)
    def test_a_file_size_limit_stops_the_run_on_a_whole_round(self):
        # A limit makes the write that passes it fail part-way. File mode
        # cuts the report back to its last whole round; console mode leaves
        # standard output as the system left it. The marks count the rounds
        # begun, the failing one included: the mark comes before its round.
        # With no room at all, the prompt's own write is the first to fail:
        # the limit must already be a failure then, not a signal.
        prompted = PROMPT + expected_report(3000)
        for answer, size in ((b"C\n", 0), (b"C\n", len(PROMPT + expected_report(100))),
                             (b"C\n", len(PROMPT + expected_report(1000)) + 29),
                             (b"F\n", 1), (b"F\n", 4096), (b"F\n", len(expected_report(INTERVAL - 2))),
                             (b"F\n", len(expected_report(INTERVAL - 1))),
                             (b"F\n", len(expected_report(INTERVAL * 5 // 2)) - 3),
                             (b"F\n", len(expected_report(INTERVAL * 5 // 2)) - 1),
                             (b"F\n", len(expected_report(10 * INTERVAL - 1))),
                             (b"F\n", len(expected_report(10 * INTERVAL)))):
            with self.subTest(answer=answer, limit=size):
                self.new_folder()
                if answer == b"C\n":
                    captured = os.path.join(self.folder, "console.txt")
                    with open(captured, "wb") as console:
                        self.run_into_size_limit(answer, size, b"cannot write to standard output", stdout=console)
                    with open(captured, "rb") as f:
                        self.assertEqual(f.read(), prompted[:size])
                else:
                    whole = whole_rounds_within(size)
                    out = self.run_into_size_limit(answer, size, self.CANNOT_WRITE_FILE)
                    self.assertEqual(out, shown_at_stop(whole))
                    with open(self.output, "rb") as f:
                        self.assertEqual(f.read(), expected_report(whole))

    @unittest.skipIf(WINDOWS, "descriptor limits are POSIX's")
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime waits forever at start for a descriptor of its own")
    def test_no_descriptor_free_above_standard_error_keeps_an_old_report(self):
        # With standard output closed the file would get descriptor 1, and
        # the limit leaves no other: the run cannot go on, so the old report
        # must stay as it was and the message must give the true reason.
        self.write_old_report()
        status, _, err = self.run_to_end(b"F\n", stdout=None, preexec_fn=limits(close=(1,), nofile=3))
        self.assertEqual(status, 1, err)
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", errno.EMFILE)
        self.assert_old_report()


class StackLimitTest(ScratchFolder):
    """A small stack limit, as some shells and containers set."""

    @unittest.skipIf(WINDOWS, "a stack limit is POSIX's")
    @unittest.skipIf(EMULATOR, "qemu-user does not pass a stack limit on to the program it runs")
    def test_both_modes_play_under_a_small_stack_limit(self):
        # Small enough to fault on a block of input read onto the stack, as
        # large as some shells' and containers' limits.
        for answer in (b"C\n", b"F\n"):
            with self.subTest(answer=answer):
                self.new_folder()
                proc = self.start(answer, preexec_fn=limits(stack=32 * 1024))
                if answer == b"C\n":
                    head = PROMPT + expected_report(2000)
                    self.assertEqual(read_exactly(proc.stdout, len(head)), head)
                    self.assertIsNone(proc.poll(), "play goes on")
                else:
                    self.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                    wait_for_size(self.output, len(expected_report(2000)), proc)
                    self.stop_and_check_report(proc)


if __name__ == "__main__":
    main()
