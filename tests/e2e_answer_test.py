# SPDX-License-Identifier: MIT
"""The answer to the question picks the mode."""

import os

from e2e_process import read_exactly, wait_for_size
from e2e_report import BANNER, PROMPT, expected_report
from e2e_support import ScratchFolder, main


class AnswerTest(ScratchFolder):
    """The answer picks the mode by its first character that is not white space."""

    CASES = [
        (b"F\n", "file"),
        (b"\n\r\v\f   \t\nF\n", "file"),
        (b" \t\n" * 1_000_000 + b"F\n", "file"),  # many blocks of input before the answer
        (b"Fxyz\n", "file"),
        (b"F", "file"),
        (b"f\n", "console"),
        (b"C\n", "console"),
        (b"c\n", "console"),
        (b"  x\n", "console"),
        (b"\n\t \n", "console"),
        (None, "console"),
    ]

    def test_answers(self):
        head = PROMPT + expected_report(50)
        for answer, mode in self.CASES:
            with self.subTest(answer=answer):
                self.new_folder()
                proc = self.start(answer)
                if mode == "console":
                    self.assertEqual(read_exactly(proc.stdout, len(head)), head)
                    self.assertFalse(os.path.exists(self.output))
                else:
                    self.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                    wait_for_size(self.output, 1, proc)
                proc.kill()


if __name__ == "__main__":
    main()
