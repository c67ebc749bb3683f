# SPDX-License-Identifier: MIT
"""The program on a pseudo-terminal."""

import errno
import os
import resource
import subprocess
import unittest

from e2e_process import answer_pipe, read_all, wait_for_size
from e2e_pty import fork_on_terminal, read_terminal
from e2e_report import FILE_NAME, PROMPT, expected_report, rounds_in
from e2e_settings import EMULATOR, POSIX, PROGRAM
from e2e_support import ScratchFolder, main


@unittest.skipUnless(POSIX, "needs a POSIX pseudo-terminal")
class TerminalTest(ScratchFolder):

    def spawn_on_terminal(self):
        def program():
            os.chdir(self.folder)
            command = EMULATOR + [PROGRAM]
            os.execvp(command[0], command)
        return fork_on_terminal(self, program)[1]

    def read_until(self, fd, wanted):
        seen = read_terminal(fd, wanted)
        self.assertIn(wanted, seen)
        return seen

    def test_a_terminal_gone_ends_file_mode_with_its_line(self):
        # Closed under a run that is no session leader of it, a terminal
        # sends no hang-up: its writes fail with EIO, and it shows itself
        # hung up. At the prompt, the banner or a mark, the run ends there,
        # before the report is emptied or with whole rounds in it.
        line = b"cyclothrow: cannot write to standard output: %s\n" % os.strerror(errno.EIO).encode()
        for moment in ("before the prompt", "while it plays"):
            with self.case(moment=moment):
                self.new_folder()
                self.write_old_report()
                controller, terminal = os.openpty()
                if moment == "before the prompt":
                    os.close(controller)
                answer = answer_pipe(b"F\n")
                try:
                    proc = self.start(None, stdin=answer, stdout=terminal)
                finally:
                    os.close(answer)
                    os.close(terminal)
                if moment == "while it plays":
                    self.assertIn(b"Iterations, in thousands:", read_terminal(controller, b"Iterations, in thousands:"))
                    wait_for_size(self.output, len(expected_report(2500)), proc)
                    os.close(controller)
                self.assertEqual(proc.wait(timeout=60), 1)
                self.assertEqual(read_all(proc.stderr), line)
                if moment == "before the prompt":
                    self.assert_old_report()
                else:
                    with open(self.output, "rb") as f:
                        report = f.read(len(expected_report(1 << 16)))
                    self.assertEqual(report, expected_report(rounds_in(report)))

    def test_prompt_shows_before_the_answer_and_marks_while_it_runs(self):
        fd = self.spawn_on_terminal()
        self.read_until(fd, PROMPT)
        os.write(fd, b"F\n")
        # The terminal echoes the answer and shows each line feed as CR LF.
        self.read_until(fd, b"Iterations, in thousands:\r\n...")

    def test_what_is_typed_after_the_answer_is_not_left_for_the_shell(self):
        # The program ends at once, as the file cannot be opened; whatever
        # it left unread in the terminal's input would be the shell's next
        # command. A child stands in for the shell and reads what is left.
        def shell():
            status = subprocess.call(EMULATOR + [PROGRAM], cwd=self.folder)
            os.set_blocking(0, False)
            try:
                left = os.read(0, 8192)
            except BlockingIOError:
                left = b""
            os.write(1, b"status %d, left %r\n" % (status, left))
            os._exit(0)

        # A short line, one nearly as long as the terminal holds (4095
        # bytes and the line feed), and one whose answer comes after much
        # white space: all of it is read at once, as one block.
        for line in (b"F echo hi\n", b"F" + b"x" * 4000 + b" echo hi\n", b" \t\v\f" * 900 + b"F echo hi\n"):
            with self.subTest(length=len(line)):
                self.new_folder()
                os.mkdir(self.output)
                _, fd = fork_on_terminal(self, shell)
                self.read_until(fd, PROMPT)
                os.write(fd, line)
                self.read_until(fd, b"status 1, left b''")

    def test_a_line_that_standard_error_cannot_take_shows_on_the_terminal(self):
        # Standard error appending to a live report, closed, or full; the
        # run cannot open its report: the terminal takes the line, and the
        # live report takes nothing.
        live_folder = self.folder
        first = self.start_live_run()
        cases = (("on a live report", "live", b"another run is writing it"),
                 ("closed", "closed", b"Is a directory"),
                 ("a full device", "/dev/full", b"Is a directory"))
        for case, error, reason in cases:
            with self.case(standard_error=case):
                if error == "/dev/full" and not os.path.exists(error):
                    self.skipTest("needs /dev/full")
                if error == "live":
                    self.move_to(live_folder)
                else:
                    self.new_folder()
                    os.mkdir(self.output)

                def program():
                    os.chdir(self.folder)
                    if error == "closed":
                        os.close(2)
                    else:
                        os.dup2(os.open(FILE_NAME if error == "live" else error, os.O_WRONLY | os.O_APPEND), 2)
                    command = EMULATOR + [PROGRAM]
                    os.execvp(command[0], command)

                with self.held_still(first):
                    _, fd = fork_on_terminal(self, program)
                    self.read_until(fd, PROMPT)
                    os.write(fd, b"F\n")
                    self.read_until(fd, b"cyclothrow: cannot open Cyclothrowoutput.out: " + reason + b"\r\n")
                    with open(os.path.join(live_folder, FILE_NAME), "rb") as f:
                        self.assert_report_prefix(f.read())
        self.move_to(live_folder)
        self.stop_and_check_report(first)

    def test_a_line_that_does_not_fit_at_the_reports_end_shows_on_the_terminal(self):
        # `2>> Cyclothrowoutput.out` under a file size limit that leaves
        # less room after the last whole round than the line needs.
        limit = len(expected_report(1500)) + 10

        def program():
            os.chdir(self.folder)
            os.dup2(os.open(FILE_NAME, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644), 2)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            command = EMULATOR + [PROGRAM]
            os.execvp(command[0], command)

        _, fd = fork_on_terminal(self, program)
        self.read_until(fd, PROMPT)
        os.write(fd, b"F\n")
        self.read_until(fd, b"cyclothrow: cannot write to Cyclothrowoutput.out: %s\r\n"
                        % os.strerror(errno.EFBIG).encode())
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(1500))

    def test_console_mode_scrolls_the_rounds(self):
        fd = self.spawn_on_terminal()
        self.read_until(fd, PROMPT)
        os.write(fd, b"C\n")
        self.read_until(fd, b"\r\n\r\nPlayer 1 throws...")


if __name__ == "__main__":
    main()
