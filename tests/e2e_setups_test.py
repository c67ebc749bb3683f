# SPDX-License-Identifier: MIT
"""Every setup of the standard streams crossed with the ways a run stops:
each run held to the same promises on the bytes it leaves, not to an
answer written out per case.

The promises, in their order: the report's rounds whole and exact, and no
byte that a file held before the run changed, but by standard output's
own writes at its own offset and the run's own report, and nothing into a
live run's report; then the line that tells why the run stops exactly
once where a user reads it, when a safe place was left, and never in a
stream of data (standard output's pipe)."""

import os
import subprocess
import unittest

from e2e_process import read_all, size_limit
from e2e_report import OLD, expected_report, rounds_in, whole_rounds_within
from e2e_settings import EMULATOR, PROGRAM, WINDOWS
from e2e_support import ScratchFolder, main

OLD_LOG = b"".join(b"old log line %d\n" % n for n in range(1, 11))
LINE_START = b"cyclothrow: "

# How each standard stream may be handed over: the name, and how a file
# of the test's is opened for it (None: no file of the test's).
STREAMS = {
    "pipe": None,
    "closed": None,
    "full device": None,
    "fresh log": os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
    "appended log": os.O_WRONLY | os.O_APPEND,
    "log at its start": os.O_RDWR,
    "read-only log": os.O_RDONLY,
    "old report, appended": os.O_WRONLY | os.O_APPEND,
    "live report": os.O_RDWR,
    "live report, appended": os.O_WRONLY | os.O_APPEND,
}
# Both on one log: through one description (`2>&1`) or two.
ONE_FILE = ("fresh log, two descriptions", "old log, one description", "appended log, one description")

# How a run stops, and in which mode: the arguments, the answer, whether
# the report's name is a folder, and a file size limit.
STOPS = {
    "usage error": (["--hepl"], None, False, None),
    "help": (["--help"], None, False, None),
    "cannot open": ([], b"F\n", True, None),
    "size limit": ([], b"F\n", False, "room"),
    "console mode's size limit": ([], b"C\n", False, len(expected_report(100))),
}


@unittest.skipIf(WINDOWS, "the setups are made with a Linux shell's descriptors, which wine asks its own way")
class SetupTest(ScratchFolder):

    def setUp(self):
        super().setUp()
        # Another run's live report, in a folder of its own, held still.
        here = self.folder
        self.new_folder()
        self.live = self.output
        self.live_run = self.start_live_run()
        self.hold = self.held_still(self.live_run)
        self.hold.__enter__()
        self.addCleanup(self.hold.__exit__, None, None, None)
        self.move_to(here)

    def hand_over(self, name, which):
        """The descriptor for one stream set up as `name`, and the file it
        leads to (None for none of the test's)."""
        flags = STREAMS[name]
        if name == "pipe":
            return subprocess.PIPE, None
        if name == "closed":
            return None, None
        if name == "full device":
            return os.open("/dev/full", os.O_WRONLY), None
        if name.startswith("live report"):
            return os.open(self.live, flags), self.live
        if name.startswith("old report"):
            return os.open(self.output, flags), self.output
        path = os.path.join(self.folder, which + ".log")
        if name != "fresh log":
            with open(path, "wb") as f:
                f.write(OLD_LOG)
        return os.open(path, flags), path

    def one_file(self, name):
        """Both streams on one log, as `name` says."""
        path = os.path.join(self.folder, "both.log")
        if name.startswith("fresh"):
            out = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            return out, os.open(path, os.O_WRONLY), path, False
        with open(path, "wb") as f:
            f.write(OLD_LOG)
        out = os.open(path, os.O_RDWR if name.startswith("old") else os.O_WRONLY | os.O_APPEND)
        return out, os.dup(out), path, True

    def run_once(self, stop, out, err):
        """Runs the program as `stop` says with the streams handed over;
        returns its status and what its pipes took."""
        arguments, answer, folder, limit = STOPS[stop]
        if folder:
            os.mkdir(self.output)
        if limit == "room":
            # Room for the line after the last whole round.
            limit = next(len(expected_report(k)) + 80 for k in range(1500, 1600)
                         if whole_rounds_within(len(expected_report(k)) + 80) == k)
        closed = tuple(n for n, fd in ((1, out), (2, err)) if fd is None)
        preexec = size_limit(limit or (1 << 24), close=closed)
        stdin = subprocess.PIPE if answer else subprocess.DEVNULL
        proc = subprocess.Popen(EMULATOR + [PROGRAM] + arguments, cwd=self.folder, stdin=stdin,
                                stdout=out if out is not None else subprocess.DEVNULL,
                                stderr=err if err is not None else subprocess.DEVNULL, preexec_fn=preexec)
        self.procs.append(proc)
        for fd in {out, err} - {None, subprocess.PIPE}:
            os.close(fd)
        if answer:
            proc.stdin.write(answer)
            proc.stdin.close()
        shown = read_all(proc.stdout) if proc.stdout else b""
        told = read_all(proc.stderr) if proc.stderr else b""
        return proc.wait(timeout=60), shown, told

    def check(self, stop, status, files, shown, told, rewrites, continues, error_safe):
        """Holds what a run left to the promises: `files` maps each file of
        the test's to what it held before (None: nothing); `rewrites` is
        the file standard output writes at its own offset from the start,
        `continues` whether standard error writes at that offset too; and
        `error_safe` whether standard error was a place the line may go."""
        lines = told.count(LINE_START) + shown.count(LINE_START)
        self.assertNotIn(LINE_START, shown, "a line in standard output's pipe, data for its reader")
        for path, before in files.items():
            with open(path, "rb") as f:
                after = f.read()
            if path == self.live:
                self.assert_report_prefix(after)
                self.assertNotIn(LINE_START, after, "a line in a live run's report")
                continue
            if path == self.output and stop == "size limit":
                # The run's own report: whole rounds, and perhaps the line
                # right after them.
                rounds = expected_report(rounds_in(after))
                self.assertEqual(after[:len(rounds)], rounds, "the report is no whole rounds")
                rest = after[len(rounds):]
                self.assertTrue(rest == b"" or (rest.startswith(LINE_START) and rest.count(b"\n") == 1), rest[:100])
                lines += rest.count(LINE_START)
                continue
            lines += after.count(LINE_START)
            if before is None:
                continue
            if path == rewrites:
                if not continues:
                    self.assertNotIn(LINE_START, after[:len(before)], "a line over what the file held")
                continue
            self.assertEqual(after[:len(before)], before, "what the file held changed")
        self.assertLessEqual(lines, 1, "the line more than once")
        if error_safe and status != 0:
            self.assertEqual(lines, 1, "the line left out where it was safe")

    def test_every_setup_and_stop_keeps_the_promises(self):
        pairs = [(out, err) for out in STREAMS for err in STREAMS] + [(name, name) for name in ONE_FILE]
        for stop in STOPS:
            for out_name, err_name in pairs:
                if STOPS[stop][2] and "old report" in (out_name, err_name):
                    continue  # a folder cannot be a stream
                if stop.startswith("console") and (out_name == "pipe" or out_name.startswith("live")):
                    continue  # played into a pipe or refused, console mode has no size limit to stop at
                with self.case(stop=stop, stdout=out_name, stderr=err_name):
                    self.new_folder()
                    self.write_old_report()
                    files = {self.output: OLD, self.live: None}
                    continues = False
                    if out_name in ONE_FILE:
                        out, err, path, old = self.one_file(out_name)
                        files[path] = OLD_LOG if old else None
                        rewrites = path if out_name.startswith("old") else None
                        continues = "one description" in out_name
                        # Console mode fills the log to its size limit.
                        error_safe = not stop.startswith("console")
                    else:
                        out, out_path = self.hand_over(out_name, "out")
                        err, err_path = self.hand_over(err_name, "err")
                        for path, name in ((out_path, out_name), (err_path, err_name)):
                            if path and path not in files:
                                files[path] = OLD_LOG if name in ("appended log", "log at its start",
                                                                  "read-only log") else None
                        rewrites = out_path if out_name in ("log at its start", "old report, appended") else None
                        # A fresh file, a pipe or a log appended to, that is
                        # no report: the line must show there.
                        error_safe = err_name in ("pipe", "fresh log", "appended log") and err_path != out_path
                    if STOPS[stop][2]:
                        os.unlink(self.output)
                        del files[self.output]
                    status, shown, told = self.run_once(stop, out, err)
                    self.assertIn(status, (0, 1, 2))
                    self.check(stop, status, files, shown, told, rewrites, continues, error_safe)


if __name__ == "__main__":
    main()
