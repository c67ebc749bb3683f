# SPDX-License-Identifier: MIT
"""Standard error on the report: the line that tells why a run stops
never lands in a report the run does not own, and lands after the last
whole round of one it does."""

import errno
import os
import subprocess
import unittest

from e2e_faults import fault_env
from e2e_process import (
    answer_pipe, dies_with_the_test, inherit_sigpipe, limits, opened, read_all, read_exactly, size_limit, wait_for_size)
from e2e_report import (
    BANNER, FILE_NAME, NL, PROMPT, TRY_HELP, expected_report, rounds_in, shown_at_stop, whole_rounds_within)
from e2e_settings import EMULATOR, FAULTS, POSIX, PROGRAM, QUIET_WINE, SANITIZED, UNDER_WINE, WINDOWS
from e2e_support import ScratchFolder, main

# How a shell hands standard error over on the report: `2>>` and `2<>`
# leave it as it is until the run writes; `2>` empties it first.
KEEPING = (("2>>", os.O_WRONLY | os.O_APPEND), ("2<>", os.O_RDWR))
ALL = (("2>", os.O_WRONLY | os.O_TRUNC),) + KEEPING


def stop_line(what, error):
    reason = error if isinstance(error, bytes) else os.strerror(error).encode()
    return b"cyclothrow: %s: %s%s" % (what, reason, NL)


# How a shell hands standard output and standard error over, each with
# where the line that tells why a run stops must go.
APART = "apart"                      # two pipes: standard error
LOG_TWICE = "> log 2> log"           # one other file, two offsets: after what standard output shows
LOG_SHARED = "> log 2>&1"            # one other file, one offset: the same
ON_REPORT = ("2>> report", "2<> report")  # the report: its end once the run owns it, else nowhere
# An old log that standard output does not empty, as a service manager
# opens it: standard error appends, so the line lands at the end, whatever
# standard output wrote over the log's start, or failed to write.
LOG_KEPT = "1<> log 2>> log"
LOG_READ_ONLY = "1< log 2>> log"
# Standard error read-write at the start of an old log, which a line
# through it would overwrite: only standard output appending there, or
# nothing, takes the line.
ERROR_AT_START = "1>> log 2<> log"
ERROR_AT_START_READ_ONLY = "1< log 2<> log"
ERROR_AT_START_APART = "2<> log"
KEPT_LOGS = (LOG_KEPT, LOG_READ_ONLY, ERROR_AT_START, ERROR_AT_START_READ_ONLY)
# How each kept log's streams are opened: standard output's, standard error's.
KEPT_LOG_FLAGS = {LOG_KEPT: (os.O_RDWR, os.O_WRONLY | os.O_APPEND),
                  LOG_READ_ONLY: (os.O_RDONLY, os.O_WRONLY | os.O_APPEND),
                  ERROR_AT_START: (os.O_WRONLY | os.O_APPEND, os.O_RDWR),
                  ERROR_AT_START_READ_ONLY: (os.O_RDONLY, os.O_RDWR)}
OLD_LOG = b"".join(b"old log line %d%s" % (n, NL) for n in range(1, 11))
REDIRECTIONS = (APART, LOG_TWICE, LOG_SHARED, ERROR_AT_START_APART) + KEPT_LOGS + ON_REPORT


def over(old, new):
    """`old` with `new` written over its start, as through an offset of 0."""
    return new + old[len(new):]


# When a file-mode run stops, and the line it then tells.
MOMENTS = {
    "cannot open": stop_line(b"cannot open Cyclothrowoutput.out", errno.EISDIR),
    "refused": stop_line(b"cannot open Cyclothrowoutput.out", b"another run is writing it"),
    "size limit": stop_line(b"cannot write to Cyclothrowoutput.out", errno.EFBIG),
    "deleted": stop_line(b"cannot write to Cyclothrowoutput.out", b"the file was deleted"),
}


class StandardErrorTest(ScratchFolder):

    def run_with_error_on(self, flags, answer=b"F\n", **options):
        """Runs the program to its end with standard error opened on the
        report with `flags`; returns its status and what it showed."""
        with opened(self.output, flags | os.O_CREAT, 0o644) as fd:
            options.setdefault("env", QUIET_WINE)
            proc = self.start(answer, stderr=fd, **options)
        out = read_all(proc.stdout) if proc.stdout else b""
        proc.wait(timeout=60)
        return proc.returncode, out

    def assert_old_report_kept(self, run):
        """Runs `run(flags)` once for each way of handing standard error
        over that keeps what the file holds; each must stop with status 1
        and leave the old report as it was."""
        for redirect, flags in KEEPING:
            with self.subTest(redirect=redirect):
                self.new_folder()
                self.write_old_report()
                self.assertEqual(run(flags), 1)
                self.assert_old_report()

    def streams_for(self, redirection):
        """Standard output and standard error as `redirection` hands them
        over, and the path of the file that holds standard output, if any."""
        log = os.path.join(self.folder, "log")
        if redirection == APART:
            return subprocess.PIPE, subprocess.PIPE, None
        if redirection == LOG_TWICE:
            out = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            return out, os.open(log, os.O_WRONLY), log
        if redirection == LOG_SHARED:
            out = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            return out, out, log
        if redirection in KEPT_LOGS or redirection == ERROR_AT_START_APART:
            with open(log, "wb") as f:
                f.write(OLD_LOG)
        if redirection == ERROR_AT_START_APART:
            return subprocess.PIPE, os.open(log, os.O_RDWR), None
        if redirection in KEPT_LOGS:
            out_flags, err_flags = KEPT_LOG_FLAGS[redirection]
            return os.open(log, out_flags), os.open(log, err_flags), log
        flags = os.O_WRONLY | os.O_APPEND if redirection == "2>> report" else os.O_RDWR
        return subprocess.PIPE, os.open(self.output, flags | os.O_CREAT, 0o644), None

    def stop_file_mode(self, redirection, moment):
        """Runs file mode with the streams as `redirection` says until it
        stops as `moment` says; returns what standard output showed, what
        standard error took, and the report as the run left it."""
        size = None
        if moment == "cannot open":
            os.mkdir(self.output)
        elif moment == "refused":
            first = self.start_live_run()
            # Held still, the first run leaves its report as it is.
            held = self.held_still(first)
            held.__enter__()
            self.addCleanup(held.__exit__, None, None, None)
        else:
            self.write_old_report()
            if moment == "size limit":
                # A limit with room for the line after the last whole round.
                line = MOMENTS[moment]
                size = next(len(expected_report(k)) + len(line) + 1 for k in range(1500, 1600)
                            if whole_rounds_within(len(expected_report(k)) + len(line) + 1) == k)
        out, err, log = self.streams_for(redirection)
        try:
            proc = self.start(b"F\n", stdout=out, stderr=err, preexec_fn=size_limit(size) if size else None,
                              env=QUIET_WINE)
        finally:
            for fd in {out, err} - {subprocess.PIPE}:
                os.close(fd)
        report = None
        if moment == "deleted":
            wait_for_size(self.output, len(expected_report(1500)), proc)
            # Still open here, the deleted file can be read to its end.
            held = os.open(self.output, os.O_RDONLY)
            self.addCleanup(os.close, held)
            os.unlink(self.output)
        shown = read_all(proc.stdout) if proc.stdout else b""
        told = read_all(proc.stderr) if proc.stderr else b""
        self.assertEqual(proc.wait(timeout=60), 1)
        if log:
            with open(log, "rb") as f:
                shown = f.read()
        elif redirection == ERROR_AT_START_APART:
            with open(os.path.join(self.folder, "log"), "rb") as f:
                told = f.read()
        if moment == "deleted":
            report = os.read(held, 1 << 28)
        elif moment != "cannot open":
            with open(self.output, "rb") as f:
                report = f.read()
        return shown, told, report

    def test_where_the_line_goes_for_each_redirection_and_moment_of_stopping(self):
        for moment, line in MOMENTS.items():
            for redirection in REDIRECTIONS:
                if moment == "cannot open" and redirection in ON_REPORT:
                    continue  # a folder cannot be standard error
                with self.subTest(moment=moment, redirection=redirection):
                    if WINDOWS and moment in ("cannot open", "size limit"):
                        self.skipTest("a file size limit is POSIX's, and wine words a folder's refusal its own way")
                    if UNDER_WINE and redirection in (LOG_KEPT, ERROR_AT_START):
                        self.skipTest("a handle that a Unix shell hands wine shows no appending, and standard "
                                      "output, which has written, stands further on")
                    self.new_folder()
                    shown, told, report = self.stop_file_mode(redirection, moment)
                    # What standard output shows before the line.
                    if moment in ("cannot open", "refused"):
                        expected_shown = PROMPT
                    elif moment == "size limit":
                        expected_shown = shown_at_stop(whole_rounds_within(len(report)))
                    elif redirection in (LOG_READ_ONLY, ERROR_AT_START_READ_ONLY):
                        expected_shown = None  # standard output takes nothing
                    else:
                        after_old = len(OLD_LOG) if redirection == ERROR_AT_START else 0
                        marks = shown[after_old + len(PROMPT + BANNER):].split(NL, 1)[0]
                        self.assertTrue(marks and marks == b"." * len(marks), shown[-200:])
                        expected_shown = PROMPT + BANNER + marks + NL
                    if redirection == APART:
                        self.assertEqual((shown, told), (expected_shown, line))
                    elif redirection in (LOG_TWICE, LOG_SHARED):
                        self.assertEqual(shown, expected_shown + line)
                    elif redirection == LOG_KEPT:
                        self.assertEqual(shown, over(OLD_LOG, expected_shown) + line)
                    elif redirection == LOG_READ_ONLY:
                        # Under wine a Unix shell's appending handle reads as
                        # standing at the log's start: no place for the line.
                        self.assertEqual(shown, OLD_LOG if UNDER_WINE else OLD_LOG + line)
                    elif redirection == ERROR_AT_START:
                        self.assertEqual(shown, OLD_LOG + expected_shown + line)
                    elif redirection == ERROR_AT_START_READ_ONLY:
                        self.assertEqual(shown, OLD_LOG)
                    elif redirection == ERROR_AT_START_APART:
                        self.assertEqual((shown, told), (expected_shown, OLD_LOG))
                    else:
                        self.assertEqual(shown, expected_shown)
                        if moment == "refused":
                            self.assert_report_prefix(report)
                        elif moment == "size limit":
                            self.assertEqual(report, expected_report(rounds_in(report)) + line)
                        else:
                            self.assertEqual(report, expected_report(rounds_in(report)))
                    if moment in ("size limit", "deleted") and redirection not in ON_REPORT:
                        self.assertEqual(report, expected_report(rounds_in(report)))

    @unittest.skipUnless(POSIX, "a folder's search permission is POSIX's")
    def test_a_report_name_that_cannot_be_looked_up_gets_no_line(self):
        # Standard error on an old report in a folder the user cannot search
        # once the program has started there: it cannot be shown that it is
        # not the report, so the line is left out, in either mode; and so
        # is the prompt from a standard output on it.
        plain_user, why_not = self.plain_user()
        if plain_user is None:
            self.skipTest(why_not)

        def run_in_a_closed_folder(answer, stdout, stderr):
            """Runs the program beside an old report of the user's, in a
            folder it closes to itself as it starts; returns what it showed
            and told."""
            self.new_folder()
            self.write_old_report()
            if plain_user:
                os.chown(self.folder, 65534, 65534)
                os.chown(self.output, 65534, 65534)
            self.addCleanup(os.chmod, self.folder, 0o700)
            with opened(self.output, stdout or stderr) as fd:
                with open("/dev/full", "wb") as full:
                    # Console mode stops at its first round, on a full
                    # device; file mode at the open.
                    out = fd if stdout else full if answer == b"C\n" else subprocess.PIPE
                    proc = subprocess.Popen(EMULATOR + [PROGRAM], cwd=self.folder, stdin=subprocess.PIPE,
                                            stdout=out, stderr=subprocess.PIPE if stdout else fd,
                                            preexec_fn=dies_with_the_test(lambda: os.chmod(".", 0o600)),
                                            **plain_user)
            self.procs.append(proc)
            proc.stdin.write(answer)
            proc.stdin.close()
            shown = read_all(proc.stdout) if proc.stdout else b""
            told = read_all(proc.stderr) if proc.stderr else b""
            self.assertEqual(proc.wait(timeout=60), 1)
            os.chmod(self.folder, 0o700)
            self.assert_old_report()
            return shown, told

        for answer in (b"F\n", b"C\n"):
            for redirection, flags in KEEPING:
                with self.subTest(answer=answer, redirection=redirection):
                    shown, _ = run_in_a_closed_folder(answer, None, flags)
                    self.assertEqual(shown, b"" if answer == b"C\n" else PROMPT)
        # Standard output appending to that old report: the prompt stays out
        # of it too.
        with self.subTest(standard_output=">>"):
            _, told = run_in_a_closed_folder(b"F\n", os.O_WRONLY | os.O_APPEND, None)
            self.assert_message(told, b"cannot open Cyclothrowoutput.out", errno.EACCES)

    @unittest.skipIf(WINDOWS and not EMULATOR, "a symbolic link made here is POSIX's")
    def test_a_name_that_leads_nowhere_is_no_report(self):
        # The folder shows the name, but nothing the program can reach
        # stands behind it: a link loop, or (for a plain user) a link into
        # a folder that is not theirs. Standard output and standard error
        # are files of their own: the prompt and the line show, in file
        # mode and for a usage error alike.
        # Under wine a link loop cannot be resolved, which no errno value
        # names.
        plain_user = None if WINDOWS else self.plain_user()[0]
        cases = [("a link loop", "loop", {}, errno.EIO if WINDOWS else errno.ELOOP)]
        if plain_user is not None:
            cases.append(("a link into a folder the user may not enter", "private", plain_user, errno.EACCES))
        for case, link, user, error in cases:
            for arguments, answer in (([], b"F\n"), (["--hepl"], None)):
                with self.case(case=case, arguments=arguments):
                    self.new_folder()
                    if link == "loop":
                        os.symlink(FILE_NAME, self.output)
                    else:
                        private = os.path.join(self.folder, "private")
                        os.mkdir(private, 0)
                        self.addCleanup(os.chmod, private, 0o700)
                        os.symlink(os.path.join("private", FILE_NAME), self.output)
                        os.chmod(self.folder, 0o777)
                    out_path, err_path = os.path.join(self.folder, "out"), os.path.join(self.folder, "err")
                    out = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
                    err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
                    try:
                        proc = subprocess.Popen(EMULATOR + [PROGRAM] + arguments, cwd=self.folder,
                                                stdin=subprocess.PIPE if answer else subprocess.DEVNULL,
                                                stdout=out, stderr=err, preexec_fn=dies_with_the_test(),
                                                env=QUIET_WINE, **user)
                    finally:
                        os.close(out)
                        os.close(err)
                    self.procs.append(proc)
                    if answer:
                        proc.stdin.write(answer)
                        proc.stdin.close()
                    if arguments:
                        expected = (2, b"", b"cyclothrow: unrecognized option '--hepl'" + NL + TRY_HELP)
                    else:
                        expected = (1, PROMPT, stop_line(b"cannot open Cyclothrowoutput.out", error))
                    status = proc.wait(timeout=60)
                    with open(out_path, "rb") as f, open(err_path, "rb") as g:
                        self.assertEqual((status, f.read(), g.read()), expected)

    def plain_user(self):
        """The options that run the program as a plain user (none when the
        test is not root), and None, where none can run it, with why."""
        if os.geteuid() != 0:
            return {}, None
        user = {"user": 65534, "group": 65534}
        # A build in a folder that only root may enter (a package build's
        # own temporary folder, say) has a program no plain user can run.
        try:
            subprocess.run(EMULATOR + [PROGRAM, "--version"], capture_output=True, check=True, timeout=60, **user)
        except (OSError, subprocess.CalledProcessError) as e:
            return None, "needs a plain user who can run the program where it was built: %s" % e
        return user, None

    def test_the_reader_gone_at_the_prompt_leaves_the_old_report(self):
        def run(flags, how):
            read_end, write_end = os.pipe()
            os.close(read_end)
            answer = answer_pipe(b"F\n")
            try:
                return self.run_with_error_on(flags, answer=None, stdin=answer, stdout=write_end,
                                              preexec_fn=inherit_sigpipe(how))[0]
            finally:
                os.close(answer)
                os.close(write_end)
        for how in ("ignored", "blocked") if POSIX else ("default",):
            with self.subTest(sigpipe=how):
                self.assert_old_report_kept(lambda flags: run(flags, how))

    @unittest.skipUnless(POSIX and os.path.exists("/dev/full"), "SIGPIPE and /dev/full are POSIX's")
    def test_a_line_that_fails_elsewhere_leaves_the_old_report(self):
        # The reader gone by the banner, SIGPIPE ignored, standard error
        # full: the run stops with its report claimed but not yet its own,
        # and a line that went elsewhere and failed cuts nothing.
        self.write_old_report()
        with open("/dev/full", "wb") as full:
            proc = subprocess.Popen(EMULATOR + [PROGRAM], cwd=self.folder, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=full,
                                    preexec_fn=dies_with_the_test(inherit_sigpipe("ignored")))
        self.procs.append(proc)
        self.assertEqual(read_exactly(proc.stdout, len(PROMPT)), PROMPT)
        proc.stdout.close()
        proc.stdin.write(b"F\n")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assert_old_report()

    @unittest.skipIf(WINDOWS, "descriptor limits are POSIX's")
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime waits forever at start for a descriptor of its own")
    def test_no_descriptor_free_for_the_file_leaves_the_old_report(self):
        self.assert_old_report_kept(lambda flags: self.run_with_error_on(
            flags, stdout=None, preexec_fn=limits(close=(1,), nofile=3))[0])

    @unittest.skipUnless(FAULTS, "the fault library preloads into a native glibc build only")
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime must come first among the preloaded libraries")
    def test_a_file_that_cannot_be_opened_leaves_the_old_report(self):
        def run(flags):
            env, fired = fault_env(self.folder, "open * 1 %d" % errno.EACCES)
            status, out = self.run_with_error_on(flags, env=env)
            self.assertEqual(out, PROMPT)
            self.assertTrue(os.path.exists(fired), "the fault was never met")
            return status
        self.assert_old_report_kept(run)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_console_mode_on_a_full_device_leaves_the_old_report(self):
        # The file may be another run's live report.
        def run(flags):
            with open("/dev/full", "wb") as full:
                return self.run_with_error_on(flags, answer=b"C\n", stdout=full)[0]
        self.assert_old_report_kept(run)

    @unittest.skipIf(WINDOWS, "a file size limit is POSIX's")
    def test_console_mode_into_the_report_with_standard_error_beside_it_leaves_the_line_out(self):
        # `> Cyclothrowoutput.out 2>&1` in console mode: the run does not own
        # the file, which is no report of its own; no line goes into it.
        size = len(expected_report(300)) + 20
        with opened(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) as fd:
            proc = self.start(b"C\n", stdout=fd, stderr=fd, preexec_fn=size_limit(size))
        self.assertEqual(proc.wait(timeout=60), 1)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(400)[:size])

    @unittest.skipUnless(FAULTS and not SANITIZED, "the fault library preloads into a native glibc build only")
    def test_console_mode_into_the_report_with_standard_error_beside_it_gets_no_line_after_a_failed_write(self):
        # `> Cyclothrowoutput.out 2>&1`, and a write that fails where the
        # line itself would still fit: the prompt and the line stay out.
        # Write 101 is round 51's first.
        env, fired = fault_env(self.folder, "write 1 101 %d" % errno.EIO)
        with opened(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) as fd:
            proc = self.start(b"C\n", stdout=fd, stderr=fd, env=env)
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assertTrue(os.path.exists(fired), "the fault was never met")
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(50))

    @unittest.skipUnless(POSIX and os.path.exists("/dev/full"), "a named pipe and /dev/full are POSIX's")
    def test_a_name_that_is_no_regular_file_is_no_report(self):
        # Cyclothrowoutput.out a named pipe, and standard error that pipe:
        # no report, so the line goes there.
        os.mkfifo(self.output)
        reader = os.open(self.output, os.O_RDONLY | os.O_NONBLOCK)
        with opened(self.output, os.O_WRONLY) as writer:
            with open("/dev/full", "wb") as full:
                proc = self.start(b"C\n", stdout=full, stderr=writer)
        self.assertEqual(proc.wait(timeout=60), 1)
        os.set_blocking(reader, True)
        with os.fdopen(reader, "rb") as err:
            self.assertEqual(read_all(err), stop_line(b"cannot write to standard output", errno.ENOSPC))

    @unittest.skipIf(WINDOWS, "a file size limit is POSIX's")
    def test_the_line_goes_right_after_the_last_whole_round(self):
        # A write that fails part-way through a round, with room left for
        # the line once the report is cut back: the line follows the last
        # whole round at once, with no gap, however standard error was
        # handed over.
        line = stop_line(b"cannot write to Cyclothrowoutput.out", errno.EFBIG)
        # A limit inside round 101 or the first round after it long enough
        # that it does not fit whole beside the line.
        size = next(len(expected_report(k)) + len(line) + 1 for k in range(100, 200)
                    if whole_rounds_within(len(expected_report(k)) + len(line) + 1) == k)
        whole = whole_rounds_within(size)
        for redirect, flags in ALL:
            with self.subTest(redirect=redirect):
                self.new_folder()
                self.write_old_report()
                status, _ = self.run_with_error_on(flags, preexec_fn=size_limit(size))
                self.assertEqual(status, 1)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), expected_report(whole) + line)

    @unittest.skipUnless(FAULTS and not SANITIZED, "the fault library preloads into a native glibc build only")
    def test_console_mode_with_both_streams_on_one_file_puts_the_line_after_the_rounds(self):
        # `> f 2> f`: two descriptions of one file, each with its own
        # offset; the line must follow the rounds, not land over the prompt.
        # Write 1 is the prompt, then two a round: 102 is round 51's first.
        path = os.path.join(self.folder, "console.txt")
        env, fired = fault_env(self.folder, "write 1 102 %d" % errno.EIO)
        out = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        err = os.open(path, os.O_WRONLY)
        try:
            proc = self.start(b"C\n", stdout=out, stderr=err, env=env)
        finally:
            os.close(out)
            os.close(err)
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assertTrue(os.path.exists(fired), "the fault was never met")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), PROMPT + expected_report(50) + stop_line(b"cannot write to standard output",
                                                                                errno.EIO))

    @unittest.skipUnless(POSIX, "a file size limit is POSIX's")
    def test_console_mode_into_a_full_log_twice_writes_no_line_over_its_start(self):
        # `> log 2> log` with no room left for the line after the rounds:
        # standard error, at the log's start, is no second place for it.
        path = os.path.join(self.folder, "console.txt")
        limit = len(PROMPT + expected_report(50)) + 10
        out = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        err = os.open(path, os.O_WRONLY)
        try:
            proc = self.start(b"C\n", stdout=out, stderr=err, preexec_fn=size_limit(limit))
        finally:
            os.close(out)
            os.close(err)
        self.assertEqual(proc.wait(timeout=60), 1)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), (PROMPT + expected_report(51))[:limit])


if __name__ == "__main__":
    main()
