# SPDX-License-Identifier: MIT
"""What the command line asks: --help and --version answer, without the
question; an argument the program does not know is refused with status 2,
before the question."""

import errno
import os
import subprocess

from e2e_process import answer_pipe, read_all, read_exactly
from e2e_report import NL, PROMPT, TRY_HELP, expected_report
from e2e_settings import EMULATOR, PROGRAM, QUIET_WINE, UNDER_WINE, VERSION, WINDOWS
from e2e_support import ScratchFolder, main

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE"), "rb") as licence:
    COPYRIGHT = next(line.rstrip() for line in licence if line.startswith(b"Copyright "))


class CommandLineTest(ScratchFolder):

    HELP = b"Usage: cyclothrow [--help | -h | " + (b"/? | " if WINDOWS else b"") + b"--version]" + NL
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
        cases = [(["--help"], "help"), (["-h"], "help"), (["--version"], "version"),
                 (["x", "--version", "--help"], "version"), (["--help", "--version"], "help"),
                 (["--hepl", "-h"], "help")]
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
                    # Its words, wherever the lines break.
                    words = b" ".join(out.split())
                    self.assertIn(b" ".join(PROMPT.split()), words)
                    self.assertIn(b"Cyclothrowoutput.out", words)
                    # In the words of the platform's users.
                    self.assertIn(b"exit code is 1" if WINDOWS else b"exit status is 1", words)
                    self.assert_wrapped(out.split(NL))
                else:
                    self.assertEqual(out, version)
                self.assertNotIn(b"cyclothrow:", err)
                self.assertEqual(os.listdir(self.folder), [], "the report is not touched")

    def assert_wrapped(self, lines, width=78):
        """Every line fits `width` columns, and none could have taken the
        first word of the line that goes on from it: the help is wrapped
        once its platform's words are in."""
        self.assertTrue(all(len(line) <= width for line in lines), lines)
        for line, following in zip(lines, lines[1:]):
            goes_on = (following.startswith(b" " * 13) or
                       (line and following and not line.startswith(b" ") and not following.startswith(b" ")))
            if goes_on:
                self.assertGreater(len(line) + 1 + len(following.split()[0]), width, (line, following))

    def test_an_argument_it_does_not_know_is_refused_before_the_question(self):
        # (arguments, the first one not understood, as the line names it)
        cases = [
            (["--hepl"], b"unrecognized option '--hepl'"),
            (["--helpme"], b"unrecognized option '--helpme'"),
            (["--help=x"], b"unrecognized option '--help=x'"),
            (["-v"], b"unrecognized option '-v'"),
            (["x"], b"unexpected argument 'x'"),
            ([""], b"unexpected argument ''"),
            (["-"], b"unexpected argument '-'"),
            (["--", "--help"], b"unexpected argument '--help'"),
            (["x", "-v"], b"unexpected argument 'x'"),
            (["/x"], b"unexpected argument '/x'"),
            (["--", "--"], b"unexpected argument '--'"),
            # Shown on one line, with nothing a terminal would act on, as a
            # POSIX shell would read it back: text in plain quotes, a
            # backslash as it is, each escape in $'...'.
            (["a\nb"], b"unexpected argument 'a'$'\\n''b'"),
            (["\x1b[31mred\x1b[0m"], b"unexpected argument $'\\x1b''[31mred'$'\\x1b''[0m'"),
            (["it's a\\b\t\r"], b"unexpected argument 'it'$'\\'''s a\\b'$'\\t\\r'"),
            (["-\x7f\x01"], b"unrecognized option '-'$'\\x7f\\x01'"),
            # A path as typed, and one with a control character in it.
            (["C:\\users\\Public\\my file.txt"], b"unexpected argument 'C:\\users\\Public\\my file.txt'"),
            (["C:\\x01"], b"unexpected argument 'C:\\x01'"),
            (["C:\x01"], b"unexpected argument 'C:'$'\\x01'"),
            # Cut after a whole character, and marked after the quotes,
            # where no whole argument's form can end.
            (["x" * 500], b"unexpected argument '" + b"x" * 398 + b"'..."),
            (["x" * 395 + "..."], b"unexpected argument '" + b"x" * 395 + b"...'"),
            (["\\" * 500], b"unexpected argument '" + b"\\" * 398 + b"'..."),
        ]
        # Taken as UTF-8 (on Windows from the wide command line, whatever
        # the code page): a whole character is shown as it is, and so is
        # none that reorders, separates or hides text.
        cases += [
            ([b"caf\xc3\xa9 \xe2\x82\xac"], b"unexpected argument 'caf\xc3\xa9 \xe2\x82\xac'"),
            ([b"\xc2\x9b31m"], b"unexpected argument $'\\xc2\\x9b''31m'"),
            ([b"x" + b"\xc3\xa9" * 300], b"unexpected argument 'x" + b"\xc3\xa9" * 198 + b"'..."),
            (["a\u202eb"], b"unexpected argument 'a'$'\\xe2\\x80\\xae''b'"),
            (["\u2066\u2028\ufeff\u200b"],
             b"unexpected argument $'\\xe2\\x81\\xa6\\xe2\\x80\\xa8\\xef\\xbb\\xbf\\xe2\\x80\\x8b'"),
        ]
        if not WINDOWS:
            # Bytes that are no UTF-8 come on POSIX alone (a Windows command
            # line is UTF-16), each shown by its value; so does a help switch
            # of Windows.
            cases += [
                (["/?"], b"unexpected argument '/?'"),
                ([b"\xff\xc0\xaf\xed\xa0\x80\xc3"], b"unexpected argument $'\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xc3'"),
            ]
        for arguments, named in cases:
            with self.subTest(arguments=arguments):
                self.new_folder()
                # F waits on standard input: a program that asked would
                # create the report.
                answer = answer_pipe(b"F\n")
                try:
                    proc = self.start(None, stdin=answer, command=EMULATOR + [PROGRAM] + arguments, env=QUIET_WINE)
                finally:
                    os.close(answer)
                out = read_all(proc.stdout)
                err = read_all(proc.stderr)
                self.assertEqual(proc.wait(timeout=60), 2, err)
                self.assertEqual(out, b"")
                if WINDOWS and EMULATOR:
                    err = err[err.find(b"cyclothrow: "):]
                self.assertEqual(err, b"cyclothrow: " + named + NL + TRY_HELP)
                self.assertEqual(os.listdir(self.folder), [], "a refused command line touches no file")

    def test_a_lone_end_of_options_plays(self):
        proc = self.start(b"C\n", command=EMULATOR + [PROGRAM, "--"])
        head = PROMPT + expected_report(100)
        self.assertEqual(read_exactly(proc.stdout, len(head)), head)

    def test_a_usage_error_never_lands_in_the_report(self):
        # Standard error on an old report, as `2>> Cyclothrowoutput.out`
        # hands it over: the line is left out, and the status still says.
        self.write_old_report()
        fd = os.open(self.output, os.O_WRONLY | os.O_APPEND)
        answer = answer_pipe(b"F\n")
        try:
            proc = self.start(None, stdin=answer, command=EMULATOR + [PROGRAM, "--hepl"], stderr=fd, env=QUIET_WINE)
        finally:
            os.close(fd)
            os.close(answer)
        self.assertEqual(proc.wait(timeout=60), 2)
        self.assert_old_report()

    def test_a_line_into_a_log_lands_at_its_end_or_nowhere(self):
        # As a service manager opens them: standard output without emptying
        # the log, standard error appending to it. The line lands at the
        # end, never over the log's start, and is not lost when standard
        # output cannot write. A standard error that stands at the log's
        # start and does not append takes no line.
        old = b"".join(b"old log line %d%s" % (n, NL) for n in range(1, 11))
        log = os.path.join(self.folder, "log")
        usage = b"cyclothrow: unrecognized option '--hepl'" + NL + TRY_HELP
        cannot_write = b"cyclothrow: cannot write to standard output: %s%s" % (os.strerror(errno.EBADF).encode(), NL)
        appending, at_start = os.O_WRONLY | os.O_APPEND, os.O_RDWR
        unexpected = b"cyclothrow: unexpected argument 'x'" + NL + TRY_HELP
        # Arguments, how standard output and error are opened on the log
        # (None: a pipe), what it holds before, the status and what it
        # holds after. Under wine a Unix shell's appending handle reads as
        # standing at the log's start: no place for the line.
        cases = [(["--hepl"], os.O_RDWR, appending, old, 2, old if UNDER_WINE else old + usage),
                 (["--hepl"], None, at_start, old, 2, old)]
        if not WINDOWS:
            # Windows cannot tell a read-only handle, and words its refusal
            # its own way. Standard error read-only: standard output, at an
            # empty log's end, takes the line; over an old one, nothing.
            cases += [(["--help"], os.O_RDONLY, appending, old, 1, old + cannot_write),
                      (["--help"], os.O_RDONLY, at_start, old, 1, old),
                      (["x"], os.O_RDWR, os.O_RDONLY, b"", 2, unexpected),
                      (["x"], os.O_RDWR, os.O_RDONLY, old, 2, old)]
        if not UNDER_WINE:
            # Under wine a Unix shell's appending handle shows neither its
            # appending nor the log's end.
            cases.append((["--hepl"], appending, at_start, old, 2, old + usage))
        for arguments, out_flags, err_flags, before, status, expected in cases:
            with self.case(arguments=arguments, stdout=out_flags, stderr=err_flags, before=before[:10]):
                with open(log, "wb") as f:
                    f.write(before)
                out = subprocess.PIPE if out_flags is None else os.open(log, out_flags)
                err = os.open(log, err_flags)
                try:
                    proc = self.start(None, stdout=out, stderr=err, command=EMULATOR + [PROGRAM] + arguments,
                                      env=QUIET_WINE)
                finally:
                    for fd in {out, err} - {subprocess.PIPE}:
                        os.close(fd)
                if proc.stdout:
                    read_all(proc.stdout)
                self.assertEqual(proc.wait(timeout=60), status)
                with open(log, "rb") as f:
                    self.assertEqual(f.read(), expected)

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
