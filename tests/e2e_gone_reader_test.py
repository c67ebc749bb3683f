# SPDX-License-Identifier: MIT
"""A reader of standard output that goes away."""

import errno
import os
import signal
import subprocess
import unittest

from e2e_process import answer_pipe, inherit_sigpipe, opened, read_all, read_exactly, wait_for_size
from e2e_report import BANNER, NL, PROMPT, expected_report, rounds_in
from e2e_settings import EMULATOR, INTERVAL, POSIX, WINDOWS
from e2e_support import ScratchFolder, main


class GoneReaderTest(ScratchFolder):
    """A reader of standard output that goes away ends the run at the next
    write to it: by SIGPIPE where the program inherited it at its default,
    else with status 1 and the reason."""

    DISPOSITIONS = ("default", "ignored", "blocked") if POSIX else ("default",)

    def assert_ended_by_gone_reader(self, proc, how):
        proc.wait(timeout=60)
        err = read_all(proc.stderr)
        if POSIX and how == "default":
            self.assertEqual(proc.returncode, -signal.SIGPIPE, err)
            self.assertEqual(err, b"")
        else:
            self.assertEqual(proc.returncode, 1, err)
            self.assert_message(err, b"cannot write to standard output", errno.EPIPE)

    def test_while_it_plays(self):
        for answer in (b"C\n", b"F\n"):
            for how in self.DISPOSITIONS:
                with self.subTest(answer=answer, sigpipe=how):
                    self.new_folder()
                    proc = self.start(answer, preexec_fn=inherit_sigpipe(how))
                    read_exactly(proc.stdout, len(PROMPT + BANNER))
                    proc.stdout.close()
                    proc.stdout = None
                    self.assert_ended_by_gone_reader(proc, how)
                    if answer == b"F\n":
                        # The mark comes as an INTERVAL-th round begins,
                        # before it is written: the report ends with the
                        # round before, whole.
                        with open(self.output, "rb") as f:
                            report = f.read()
                        rounds = rounds_in(report)
                        self.assertEqual((rounds + 1) % INTERVAL, 0, rounds)
                        self.assertEqual(report, expected_report(rounds))

    def test_before_the_prompt(self):
        for how in self.DISPOSITIONS:
            with self.subTest(sigpipe=how):
                self.new_folder()
                read_end, write_end = os.pipe()
                os.close(read_end)
                answer = answer_pipe(b"F\n")
                proc = self.start(None, stdin=answer, stdout=write_end, preexec_fn=inherit_sigpipe(how))
                os.close(answer)
                os.close(write_end)
                self.assert_ended_by_gone_reader(proc, how)
                self.assertFalse(os.path.exists(self.output))

    def test_after_the_prompt_the_old_report_stays(self):
        # The reader goes once it has seen the question: the run ends at its
        # banner, before it has emptied anything.
        for how in self.DISPOSITIONS:
            with self.subTest(sigpipe=how):
                self.new_folder()
                self.write_old_report()
                proc = self.start(None, stdin=subprocess.PIPE, preexec_fn=inherit_sigpipe(how))
                self.assertEqual(read_exactly(proc.stdout, len(PROMPT)), PROMPT)
                proc.stdout.close()
                proc.stdout = None
                proc.stdin.write(b"F\n")
                proc.stdin.close()
                self.assert_ended_by_gone_reader(proc, how)
                self.assert_old_report()

    @unittest.skipIf(WINDOWS and EMULATOR, "wine writes notes of its own to standard error")
    def test_the_line_goes_right_after_the_report_when_standard_error_is_the_report(self):
        # Standard error a second open of the report, at its start, as
        # `2> Cyclothrowoutput.out` gives it: the line must come after the
        # report's last byte, not over its first rounds.
        self.write_old_report()
        with opened(self.output, os.O_WRONLY) as err_fd:
            proc, shown = self.start_file_mode(stderr=err_fd, preexec_fn=inherit_sigpipe("ignored"))
        self.assertEqual(shown, PROMPT + BANNER)
        wait_for_size(self.output, len(expected_report(3000)), proc)
        proc.stdout.close()
        proc.stdout = None
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        line = b"cyclothrow: cannot write to standard output: %s%s" % (os.strerror(errno.EPIPE).encode(), NL)
        with open(self.output, "rb") as f:
            report = f.read()
        self.assertTrue(report.endswith(NL + NL + line), report[-200:])
        self.assertEqual(report, expected_report(rounds_in(report)) + line)

    @unittest.skipUnless(POSIX, "a named pipe in a folder is POSIX's")
    def test_a_report_that_is_a_pipe_whose_reader_goes_away(self):
        # A failed write of the report like any other, whatever SIGPIPE is.
        os.mkfifo(self.output)
        reader = os.open(self.output, os.O_RDONLY | os.O_NONBLOCK)
        proc, shown = self.start_file_mode()
        self.assertEqual(shown, PROMPT + BANNER)
        os.set_blocking(reader, True)
        with os.fdopen(reader, "rb") as report:
            self.assertEqual(read_exactly(report, 1000), expected_report(100)[:1000])
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assert_message(read_all(proc.stderr), b"cannot write to Cyclothrowoutput.out", errno.EPIPE)


if __name__ == "__main__":
    main()
