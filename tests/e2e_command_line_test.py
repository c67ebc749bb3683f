# SPDX-License-Identifier: MIT
"""What the command line asks: --help and --version answer, without the
question, and every other argument is ignored."""

import errno
import os
import subprocess

from e2e_support import (
    EMULATOR, NL, PROGRAM, PROMPT, ScratchFolder, WINDOWS, expected_report, read_all, read_exactly, main)

VERSION = os.environ.get("CYCLOTHROW_VERSION", "")
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE"), "rb") as licence:
    COPYRIGHT = next(line.rstrip() for line in licence if line.startswith(b"Copyright "))


class CommandLineTest(ScratchFolder):

    HELP = b"Usage: cyclothrow [--help | " + (b"/? | " if WINDOWS else b"") + b"--version]" + NL
    MANUAL = b"More: " + (b"README.txt, beside the program" if WINDOWS else b"man 6 cyclothrow") + NL

    def answer(self, arguments, stdout=subprocess.PIPE):
        """Runs the program with `arguments`, standard input a pipe left
        open and unread, and returns its status and what it wrote."""
        proc = self.start(None, stdin=subprocess.PIPE, stdout=stdout, command=EMULATOR + [PROGRAM] + arguments)
        out = read_all(proc.stdout) if proc.stdout else b""
        err = read_all(proc.stderr)
        proc.wait(timeout=60)
        return proc.returncode, out, err

    def test_help_and_version_answer_without_the_question(self):
        version = (b"cyclothrow " + VERSION.encode() + NL + COPYRIGHT + NL +
                   b"Licensed under the MIT License." + NL)
        cases = [(["--help"], "help"), (["--version"], "version"), (["x", "--version", "--help"], "version"),
                 (["--help", "--version"], "help")]
        if WINDOWS:
            cases.append((["/?"], "help"))
        for arguments, asked in cases:
            with self.subTest(arguments=arguments):
                self.new_folder()
                status, out, err = self.answer(arguments)
                self.assertEqual(status, 0, err)
                if asked == "help":
                    self.assertTrue(out.startswith(self.HELP + NL), out[:200])
                    self.assertTrue(out.endswith(self.MANUAL), out[-200:])
                    self.assertIn(PROMPT.rstrip(), out)
                    self.assertIn(b"Cyclothrowoutput.out", out)
                else:
                    self.assertEqual(out, version)
                self.assertNotIn(b"cyclothrow:", err)
                self.assertEqual(os.listdir(self.folder), [], "the report is not touched")

    def test_any_other_argument_is_ignored(self):
        proc = self.start(b"C\n", command=EMULATOR + [PROGRAM, "--play", "-h", "/?" if not WINDOWS else "--"])
        head = PROMPT + expected_report(100)
        self.assertEqual(read_exactly(proc.stdout, len(head)), head)

    def test_a_help_that_cannot_be_written_is_a_failure(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                with open("/dev/full", "wb") as full:
                    status, _, err = self.answer([option], stdout=full)
                self.assertEqual(status, 1)
                self.assert_message(err, b"cannot write to standard output", errno.ENOSPC)


if __name__ == "__main__":
    main()
