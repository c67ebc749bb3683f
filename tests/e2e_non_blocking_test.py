# SPDX-License-Identifier: MIT
"""Descriptors handed down in non-blocking mode."""

import errno
import os
import unittest

from e2e_process import read_all, read_exactly, size_limit, stays_asleep
from e2e_report import BANNER, PROMPT, expected_report
from e2e_settings import POSIX
from e2e_support import ScratchFolder, main


@unittest.skipUnless(POSIX, "non-blocking descriptors are POSIX's")
class NonBlockingTest(ScratchFolder):
    """A descriptor handed down in non-blocking mode is waited on, asleep."""

    def assert_waits_asleep(self, proc):
        self.assertTrue(stays_asleep(proc.pid), "the program spins instead of waiting")
        self.assertIsNone(proc.poll(), "the program waits")

    def test_input_waits_for_a_late_answer(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        proc = self.start(None, stdin=read_end)
        os.close(read_end)
        with os.fdopen(write_end, "wb", buffering=0) as answer:
            self.assertEqual(read_exactly(proc.stdout, len(PROMPT)), PROMPT)
            self.assert_waits_asleep(proc)
            answer.write(b"F\n")
            self.assertEqual(read_exactly(proc.stdout, len(BANNER)), BANNER)

    def test_output_waits_for_a_slow_reader(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        proc = self.start(b"C\n", stdout=write_end)
        os.close(write_end)
        head = PROMPT + expected_report(20000)
        with os.fdopen(read_end, "rb") as console:
            first = read_exactly(console, 1000)
            self.assert_waits_asleep(proc)  # on the pipe that has filled
            rest = read_exactly(console, len(head) - len(first))
            self.assertIsNone(proc.poll(), "console mode plays on")
        self.assertEqual(first + rest, head)

    def test_the_message_waits_for_a_full_standard_error(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        filler = 0
        try:
            while True:
                filler += os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        proc = self.start(b"F\n", preexec_fn=size_limit(len(expected_report(100))), stderr=write_end)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as err:
            self.assertTrue(stays_asleep(proc.pid), "the program does not wait to write its message")
            shown = read_all(err)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(shown[:filler], b"x" * filler)
        self.assert_message(shown[filler:], b"cannot write to Cyclothrowoutput.out", errno.EFBIG)


if __name__ == "__main__":
    main()
