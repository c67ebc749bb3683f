# SPDX-License-Identifier: MIT
"""Standard error on the report: the line that tells why a run stops
never lands in a report the run does not own, and lands after the last
whole round of one it does."""

import errno
import os
import unittest

from e2e_support import (
    FAULTS, NL, POSIX, PROMPT, QUIET_WINE, SANITIZED, ScratchFolder, WINDOWS, answer_pipe,
    expected_report, fault_env, inherit_sigpipe, limits, read_all, size_limit, whole_rounds_within, main)

OLD = b"an old report" + NL
# How a shell hands standard error over on the report: `2>>` and `2<>`
# leave it as it is until the run writes; `2>` empties it first.
KEEPING = (("2>>", os.O_WRONLY | os.O_APPEND), ("2<>", os.O_RDWR))
ALL = (("2>", os.O_WRONLY | os.O_TRUNC),) + KEEPING


def stop_line(what, error):
    return b"cyclothrow: %s: %s%s" % (what, os.strerror(error).encode(), NL)


class StandardErrorTest(ScratchFolder):

    def write_old_report(self):
        with open(self.output, "wb") as f:
            f.write(OLD)

    def run_with_error_on(self, flags, answer=b"F\n", **options):
        """Runs the program to its end with standard error opened on the
        report with `flags`; returns its status and what it showed."""
        fd = os.open(self.output, flags | os.O_CREAT, 0o644)
        try:
            options.setdefault("env", QUIET_WINE)
            proc = self.start(answer, stderr=fd, **options)
        finally:
            os.close(fd)
        out = read_all(proc.stdout) if proc.stdout else b""
        proc.wait(timeout=60)
        return proc.returncode, out

    def assert_old_report(self):
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), OLD)

    def assert_old_report_kept(self, run):
        """Runs `run(flags)` once for each way of handing standard error
        over that keeps what the file holds; each must stop with status 1
        and leave the old report as it was."""
        for redirect, flags in KEEPING:
            with self.subTest(redirect=redirect):
                self.new_folder()
                self.write_old_report()
                self.assertEqual(run(flags), 1)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), OLD)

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
        fd = os.open(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            proc = self.start(b"C\n", stdout=fd, stderr=fd, preexec_fn=size_limit(size))
        finally:
            os.close(fd)
        self.assertEqual(proc.wait(timeout=60), 1)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(400)[:size])

    @unittest.skipUnless(POSIX and os.path.exists("/dev/full"), "a named pipe and /dev/full are POSIX's")
    def test_a_name_that_is_no_regular_file_is_no_report(self):
        # Cyclothrowoutput.out a named pipe, and standard error that pipe:
        # no report, so the line goes there.
        os.mkfifo(self.output)
        reader = os.open(self.output, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(self.output, os.O_WRONLY)
        try:
            with open("/dev/full", "wb") as full:
                proc = self.start(b"C\n", stdout=full, stderr=writer)
        finally:
            os.close(writer)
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
        env, _ = fault_env(self.folder, "write 1 102 %d" % errno.EIO)
        out = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        err = os.open(path, os.O_WRONLY)
        try:
            proc = self.start(b"C\n", stdout=out, stderr=err, env=env)
        finally:
            os.close(out)
            os.close(err)
        self.assertEqual(proc.wait(timeout=60), 1)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), PROMPT + expected_report(50) + stop_line(b"cannot write to standard output",
                                                                                errno.EIO))


if __name__ == "__main__":
    main()
