# SPDX-License-Identifier: MIT
"""Console mode: the rounds on standard output."""


from e2e_support import (
    PROMPT, ScratchFolder, expected_report, read_exactly, main)


class ConsoleModeTest(ScratchFolder):

    def test_report_is_exact_for_many_rounds(self):
        head = PROMPT + expected_report(20000)
        proc = self.start(b"C\n")
        self.assertEqual(read_exactly(proc.stdout, len(head)), head)
        self.assertIsNone(proc.poll(), "console mode plays on")


if __name__ == "__main__":
    main()
