# SPDX-License-Identifier: MIT
"""One live run writes a report at a time."""

import fcntl
import os
import signal
import subprocess
import unittest

from e2e_process import CLAIM_OFFSET, limits, read_all, wait_for_size
from e2e_report import BANNER, NL, PROMPT, expected_report
from e2e_settings import EMULATOR, POSIX, PROGRAM, QUIET_WINE, WINDOWS
from e2e_support import ScratchFolder, main


class OneRunTest(ScratchFolder):
    """One live run writes a report at a time."""

    IN_USE = b"another run is writing it"

    def test_a_second_run_leaves_the_report_and_the_first_run_alone(self):
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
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
                first.send_signal(signal.SIGSTOP)
                try:
                    if flags is not None:
                        err_fd = os.open(self.output, flags)
                        try:
                            status, out, err = self.run_to_end(b"F\n", stderr=err_fd, env=QUIET_WINE)
                        finally:
                            os.close(err_fd)
                    elif case == "closed":
                        status, out, err = self.run_to_end(b"F\n", stderr=None, preexec_fn=limits(close=(2,)))
                    else:
                        status, out, err = self.run_to_end(b"F\n")
                        self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    self.assertEqual(status, 1)
                    self.assertEqual(out, PROMPT)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
                finally:
                    first.send_signal(signal.SIGCONT)
        size = os.path.getsize(self.output)
        wait_for_size(self.output, size + 1, first)
        self.stop_and_check_report(first)

    def test_refused_runs_beside_a_live_writer_write_nothing_into_its_report(self):
        # The first run keeps writing, so the file changes while the second
        # one asks whether its standard output or error is that file, as
        # `1<> Cyclothrowoutput.out` and `2<> Cyclothrowoutput.out` hand them
        # over: the question and the line must stay out of the report.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        for stream in ("stdout", "stderr"):
            for attempt in range(5):
                with self.subTest(stream=stream, attempt=attempt):
                    fd = os.open(self.output, os.O_RDWR)
                    try:
                        status, _, _ = self.run_to_end(b"F\n", env=QUIET_WINE, **{stream: fd})
                    finally:
                        os.close(fd)
                    self.assertEqual(status, 1)
        self.stop_and_check_report(first)

    def test_standard_output_into_the_live_report_gets_no_prompt(self):
        # As `cyclothrow 1<> Cyclothrowoutput.out` and `>>` would, while
        # another run writes the file: the refused run must not write its
        # question over the first rounds, nor after them.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        for how in (os.O_RDWR, os.O_WRONLY | os.O_APPEND):
            with self.subTest(flags=how):
                first.send_signal(signal.SIGSTOP)
                try:
                    fd = os.open(self.output, how)
                    try:
                        status, _, err = self.run_to_end(b"F\n", stdout=fd)
                    finally:
                        os.close(fd)
                    self.assertEqual(status, 1)
                    self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
                finally:
                    first.send_signal(signal.SIGCONT)
        self.stop_and_check_report(first)

    def test_help_and_version_never_write_into_a_live_report(self):
        # `cyclothrow --help 1<> Cyclothrowoutput.out` while another run
        # writes it: nothing is written, and the status says so. Standard
        # error on the report as well: the line is left out too.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        for option in ("--help", "--version"):
            for error_too in (False, True):
                with self.subTest(option=option, standard_error_on_the_report=error_too):
                    first.send_signal(signal.SIGSTOP)
                    try:
                        fd = os.open(self.output, os.O_RDWR)
                        try:
                            proc = self.start(None, stdout=fd, stderr=fd if error_too else subprocess.PIPE,
                                              command=EMULATOR + [PROGRAM, option], env=QUIET_WINE)
                        finally:
                            os.close(fd)
                        err = read_all(proc.stderr) if proc.stderr else b""
                        self.assertEqual(proc.wait(timeout=60), 1)
                        if not error_too:
                            self.assert_message(err, b"cannot write to Cyclothrowoutput.out", self.IN_USE)
                        with open(self.output, "rb") as f:
                            self.assert_report_prefix(f.read())
                    finally:
                        first.send_signal(signal.SIGCONT)
        self.kill_run(first)
        # No run holds it now: the text is written as asked, over its start.
        fd = os.open(self.output, os.O_RDWR)
        try:
            proc = self.start(None, stdout=fd, command=EMULATOR + [PROGRAM, "--version"], env=QUIET_WINE)
        finally:
            os.close(fd)
        self.assertEqual(proc.wait(timeout=60), 0, read_all(proc.stderr))
        with open(self.output, "rb") as f:
            self.assertTrue(f.read().startswith(b"cyclothrow "))

    @unittest.skipUnless(POSIX, "a symbolic link made here is POSIX's")
    def test_standard_output_into_the_live_report_through_a_link_gets_no_prompt(self):
        # The name is a link: what counts is the file it leads to.
        target = os.path.join(self.folder, "report.txt")
        open(target, "wb").close()
        os.symlink("report.txt", self.output)
        first, _ = self.start_file_mode()
        wait_for_size(target, len(expected_report(1000)), first)
        first.send_signal(signal.SIGSTOP)
        try:
            fd = os.open(target, os.O_RDWR)
            try:
                status, _, _ = self.run_to_end(b"F\n", stdout=fd)
            finally:
                os.close(fd)
        finally:
            first.send_signal(signal.SIGCONT)
        self.assertEqual(status, 1)
        self.stop_and_check_report(first)

    @unittest.skipUnless(POSIX, "Windows cannot tell whose lock it is")
    def test_another_programs_lock_is_not_another_run(self):
        # A lock of the claim's byte alone, exclusive, is a run's; any other
        # lock over it is another program's, which the message names.
        old = b"an old report" + NL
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
                with open(self.output, "wb") as f:
                    f.write(old)
                fd = os.open(self.output, flags)
                try:
                    fcntl.lockf(fd, kind | fcntl.LOCK_NB, length, start)
                    status, out, err = self.run_to_end(b"F\n")
                finally:
                    os.close(fd)
                self.assertEqual((status, out), (1, PROMPT))
                self.assert_message(err, b"cannot open Cyclothrowoutput.out", reason)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), old)

    def test_the_claim_ends_with_the_run(self):
        # Killed, a run leaves the report free: the next one starts at once.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        self.kill_run(first)
        report, shown = self.file_mode_until(10)
        self.assertTrue(shown.startswith(PROMPT + BANNER), shown[:200])
        self.assert_report_prefix(report)


if __name__ == "__main__":
    main()
