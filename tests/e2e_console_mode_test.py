# SPDX-License-Identifier: MIT
"""Console mode: the rounds on standard output."""

import errno
import unittest

from e2e_process import read_exactly
from e2e_report import PROMPT, expected_report
from e2e_settings import EMULATOR, PROGRAM, QUIET_WINE, STAND_IN
from e2e_support import ScratchFolder, main


class ConsoleModeTest(ScratchFolder):

    def test_report_is_exact_for_many_rounds(self):
        head = PROMPT + expected_report(20000)
        proc = self.start(b"C\n")
        self.assertEqual(read_exactly(proc.stdout, len(head)), head)
        self.assertIsNone(proc.poll(), "console mode plays on")

    @unittest.skipUnless(STAND_IN, "needs the Windows build under wine, with its helper")
    def test_a_pipe_that_takes_nothing_is_an_input_output_error(self):
        # A pipe in no-wait mode that nobody reads takes nothing once it is
        # full: that is no full disk.
        status, _, err = self.run_to_end(b"C\n", stdout=None, env=QUIET_WINE,
                                         command=EMULATOR + [STAND_IN, "nowait-pipe", PROGRAM])
        self.assertEqual(status, 1)
        self.assert_message(err, b"cannot write to standard output", errno.EIO)


if __name__ == "__main__":
    main()
