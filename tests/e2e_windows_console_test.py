# SPDX-License-Identifier: MIT
"""The program on a Windows console, under wine."""

import os
import subprocess
import time
import unittest

from e2e_process import stays_asleep
from e2e_pty import fork_on_terminal, read_terminal
from e2e_report import FILE_NAME, PROMPT
from e2e_settings import EMULATOR, PROGRAM, QUIET_WINE, WINDOWS
from e2e_support import ScratchFolder, main


@unittest.skipUnless(WINDOWS and EMULATOR, "needs the Windows build under wine, which makes a Windows console "
                     "for a program started on a pseudo-terminal")
class WindowsConsoleTest(ScratchFolder):
    """An error stays on screen when the console would close with the program."""

    PRESS_ENTER = b"Press Enter to close this window."

    def run_on_console(self, command, answer_from=None, error_to=None, openable=False, quiet=False):
        """Starts `command` on a new pseudo-terminal, with standard input
        from the descriptor `answer_from` and standard error to
        `error_to` instead, when they are given. Unless `openable`, the
        report cannot be opened; `quiet` keeps wine's own messages off."""
        if not openable:
            os.mkdir(self.output)

        def console():
            os.chdir(self.folder)
            if answer_from is not None:
                os.dup2(answer_from, 0)
            if error_to is not None:
                os.dup2(error_to, 2)
            # Wine shows the console in the terminal's own characters.
            os.environ["LC_ALL"] = "C.UTF-8"
            if quiet:
                os.environ.update(QUIET_WINE)
            os.execvp(command[0], command)
        return fork_on_terminal(self, console)

    @staticmethod
    def plain_text(raw):
        import re
        # Wine's console draws a space as a cursor step.
        text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)

    def screen_until(self, fd, wanted, seconds=30.0):
        """What the console shows, as plain text, once it shows `wanted`,
        or when it closes or `seconds` have passed."""
        return read_terminal(fd, wanted, seconds, self.plain_text)

    def answer(self, fd, text):
        # Wine's console takes the terminal out of line editing only after
        # it has drawn the prompt; typed earlier, the answer would go to the
        # terminal's own line editing instead.
        import termios
        end = time.monotonic() + 60
        while termios.tcgetattr(fd)[3] & termios.ICANON and time.monotonic() < end:
            time.sleep(0.01)
        os.write(fd, text)

    def exit_code(self, pid, deadline=60.0):
        """The status `pid` ends with; fails if it has not ended by `deadline`."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.01)
        self.fail("the program has not ended")

    def test_alone_on_its_console_it_waits_for_enter(self):
        pid, fd = self.run_on_console(EMULATOR + [PROGRAM])
        self.assertIn(PROMPT.rstrip(), self.screen_until(fd, PROMPT.rstrip()))
        self.answer(fd, b"F\r")
        shown = self.screen_until(fd, self.PRESS_ENTER)
        self.assertIn(b"cyclothrow: cannot open", shown)  # the console wraps at 80 columns
        self.assertIn(self.PRESS_ENTER, shown)
        self.assertTrue(stays_asleep(pid), "it does not wait for Enter")
        os.write(fd, b"\r")
        self.assertEqual(self.exit_code(pid), 1)

    def test_a_line_that_standard_error_cannot_take_shows_on_the_console(self):
        # Standard error full: the console, standard output's own, takes the
        # line instead. (Wine's own messages into a full standard error
        # would end wine before the program starts.)
        if not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        full = os.open("/dev/full", os.O_WRONLY)
        try:
            pid, fd = self.run_on_console(EMULATOR + [PROGRAM], error_to=full, quiet=True)
        finally:
            os.close(full)
        self.screen_until(fd, PROMPT.rstrip())
        self.answer(fd, b"F\r")
        shown = self.screen_until(fd, self.PRESS_ENTER)
        self.assertIn(b"cyclothrow: cannot open", shown)
        os.write(fd, b"\r")
        self.assertEqual(self.exit_code(pid), 1)

    def test_an_answer_to_the_command_line_alone_on_its_console_waits_for_enter(self):
        # A file dropped on the program arrives as an argument; the help and
        # the version, asked for from a shortcut, would vanish as well.
        # A name with letters past ASCII shows as typed.
        for arguments, shown_first, status in ((["C:\\dropped.txt"], b"unexpected argument", 2),
                                               (["C:\\\u00e9t\u00e9.txt"],
                                                "unexpected argument 'C:\\\u00e9t\u00e9.txt'".encode(), 2),
                                               (["/?"], b"Usage: cyclothrow", 0),
                                               (["--version"], b"cyclothrow ", 0)):
            with self.subTest(arguments=arguments):
                self.new_folder()
                pid, fd = self.run_on_console(EMULATOR + [PROGRAM] + arguments)
                shown = self.screen_until(fd, self.PRESS_ENTER)
                self.assertIn(shown_first, shown)
                self.assertIn(self.PRESS_ENTER, shown)
                self.assertTrue(stays_asleep(pid), "it does not wait for Enter")
                os.write(fd, b"\r")
                self.assertEqual(self.exit_code(pid), status)

    def test_a_refused_run_lets_the_report_go_before_it_waits_for_enter(self):
        # Held still, the first run is bounded by nothing a fast core
        # reaches while the second one starts.
        first = self.start_live_run()
        with self.held_still(first):
            pid, fd = self.run_on_console(EMULATOR + [PROGRAM], openable=True)
            self.screen_until(fd, PROMPT.rstrip())
            self.answer(fd, b"F\r")
            self.assertIn(b"another run is writing it", self.screen_until(fd, self.PRESS_ENTER))
        self.kill_run(first)
        # A run that still held the report would keep it from being deleted.
        subprocess.run(EMULATOR + ["cmd", "/c", "del", FILE_NAME], cwd=self.folder, capture_output=True,
                       env=QUIET_WINE, timeout=120)
        self.assertFalse(os.path.exists(self.output), "the waiting run still holds the report")
        os.write(fd, b"\r")
        self.assertEqual(self.exit_code(pid), 1)

    def test_from_a_shell_or_with_input_redirected_it_exits_at_once(self):
        for case in ("started from cmd, which shares the console as a command prompt does",
                     "standard input from a pipe", "standard error into a file"):
            with self.subTest(case=case):
                self.new_folder()
                if case.startswith("started"):
                    pid, fd = self.run_on_console(EMULATOR + ["cmd", "/c", PROGRAM])
                    self.screen_until(fd, PROMPT.rstrip())
                    self.answer(fd, b"F\r")
                elif case.startswith("standard input"):
                    read_end, write_end = os.pipe()
                    os.write(write_end, b"F\n")
                    os.close(write_end)
                    pid, fd = self.run_on_console(EMULATOR + [PROGRAM], answer_from=read_end)
                    os.close(read_end)
                else:
                    # The line went into the file, where it stays: nothing to
                    # press Enter for, and the request must not go there.
                    errors = os.path.join(self.folder, "errors.txt")
                    error_fd = os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                    pid, fd = self.run_on_console(EMULATOR + [PROGRAM], error_to=error_fd)
                    os.close(error_fd)
                    self.screen_until(fd, PROMPT.rstrip())
                    self.answer(fd, b"F\r")
                    self.assertEqual(self.exit_code(pid), 1)
                    with open(errors, "rb") as f:
                        written = f.read()
                    self.assertIn(b"cyclothrow: cannot open Cyclothrowoutput.out", written)
                    self.assertNotIn(self.PRESS_ENTER, written)
                    continue
                shown = self.screen_until(fd, self.PRESS_ENTER, seconds=10.0)
                self.assertIn(b"cyclothrow: cannot open", shown)  # the console wraps at 80 columns
                self.assertNotIn(self.PRESS_ENTER, shown)
                self.assertEqual(self.exit_code(pid), 1)


if __name__ == "__main__":
    main()
