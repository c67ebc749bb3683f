# SPDX-License-Identifier: MIT
"""End-to-end tests of the built cyclothrow executable.

Each test runs the program in a scratch folder the way its users do: an
answer on standard input, standard output read from a pipe or a
pseudo-terminal, the process killed from outside. The report the tests
expect is built here from the hands that the target's own rand() gives
after the program's own srand(), which the rand_hands helper prints.

Settings come from the environment:
  CYCLOTHROW_PROGRAM     the executable under test
  CYCLOTHROW_RAND_HANDS  the helper built for the same target
  CYCLOTHROW_EMULATOR    a command to run both under (wine, qemu-s390x, ...),
                         may be empty
  CYCLOTHROW_TARGET      the target's system as CMake names it ("Linux",
                         "Windows", ...); a Windows target writes CR LF
  CYCLOTHROW_SANITIZED   set when the program is built with the sanitizers
  CYCLOTHROW_FAULTS      the fault library to preload, in a native glibc
                         build; empty elsewhere

What a test needs from the target (POSIX or Windows) and what it needs
from the way the target runs (natively, or under an emulator that stands
between the program and the system) are two separate questions.
"""

import errno
import fcntl
import faulthandler
import os
import random
import resource
import select
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.environ["CYCLOTHROW_PROGRAM"]
RAND_HANDS = os.environ["CYCLOTHROW_RAND_HANDS"]
EMULATOR = shlex.split(os.environ.get("CYCLOTHROW_EMULATOR", ""))
WINDOWS = os.environ.get("CYCLOTHROW_TARGET", "") == "Windows"
POSIX = not WINDOWS
SANITIZED = bool(os.environ.get("CYCLOTHROW_SANITIZED"))
FAULTS = os.environ.get("CYCLOTHROW_FAULTS", "")
NL = b"\r\n" if WINDOWS else b"\n"

PROMPT = b"Output to console or file? (C or F): "
BANNER = (b"Program running... (close this window when you wish to stop)" + NL + NL +
          b"Iterations, in thousands:" + NL)
FILE_NAME = "Cyclothrowoutput.out"
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

THROW_TEXTS = [b"Rock!", b"Paper!", b"Scissors!"]  # by hand: rock, paper, scissors
# (player 1, player 2) pairs that player 1 wins.
PLAYER1_WINS = {(0, 2), (1, 0), (2, 1)}

_hands = ""


def hands(rounds):
    """The digits 0..2 that the target's rand() gives, two per round."""
    global _hands
    if len(_hands) < 2 * rounds:
        out = subprocess.run(EMULATOR + [RAND_HANDS, str(max(rounds, 200000))],
                             check=True, capture_output=True, timeout=120).stdout
        _hands = out.decode().strip()
    return _hands[:2 * rounds]


def expected_report(rounds):
    """The report of the first `rounds` rounds, as the program writes it."""
    drawn = hands(rounds)
    wins = [0, 0]
    parts = []
    for i in range(rounds):
        p1, p2 = int(drawn[2 * i]), int(drawn[2 * i + 1])
        parts.append(b"Player 1 throws..." + THROW_TEXTS[p1] + NL +
                     b"Player 2 throws..." + THROW_TEXTS[p2] + NL)
        if (p1, p2) in PLAYER1_WINS:
            wins[0] += 1
            parts.append(b"PLAYER 1 WINS!!!  He is %d and %d." % (wins[0], wins[1]))
        elif p1 == p2:
            parts.append(b"IT'S A TIE!!!")
        else:
            wins[1] += 1
            parts.append(b"PLAYER 2 WINS!!!  He is %d and %d." % (wins[1], wins[0]))
        parts.append(NL + NL)
    return b"".join(parts)


def rounds_in(report):
    return report.count(NL + NL)


def whole_rounds_within(size):
    """How many whole rounds of the report fit in `size` bytes: an empty
    line ends each round, and nothing else."""
    rounds = rounds_in(expected_report(20000)[:size])
    assert rounds < 20000
    return rounds


def read_exactly(stream, size, deadline=30.0):
    """Up to `size` bytes from a pipe: fewer only at its end or the deadline."""
    data = b""
    end = time.monotonic() + deadline
    fd = stream.fileno()
    while len(data) < size:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, min(size - len(data), 1 << 20))
        if not chunk:
            break
        data += chunk
    return data


def read_all(stream, deadline=30.0):
    return read_exactly(stream, 1 << 40, deadline)


def wait_for_size(path, size, proc, deadline=60.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end and proc.poll() is None:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            return
        time.sleep(0.01)
    raise AssertionError("%s did not reach %d bytes" % (path, size))


def read_terminal(fd, wanted, seconds=30.0, shown=lambda raw: raw):
    """Reads a pseudo-terminal's master side until `shown(what was read)`
    holds `wanted`, the terminal closes or `seconds` have passed, and
    returns that."""
    raw = b""
    text = b""
    end = time.monotonic() + seconds
    while wanted not in text and time.monotonic() < end:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                raw += os.read(fd, 65536)
            except OSError as e:  # EIO: every process on the terminal has ended
                if e.errno != errno.EIO:
                    raise
                break
            text = shown(raw)
    return text


def limits(close=(), **limit):
    """A preexec function: each resource limit named in `limit`
    (fsize=100 sets RLIMIT_FSIZE to 100), set in the child alone, and the
    descriptors in `close` closed; signals are left as they come."""
    def preexec():
        for name, value in limit.items():
            resource.setrlimit(getattr(resource, "RLIMIT_" + name.upper()), (value, value))
        for fd in close:
            os.close(fd)
    return preexec


def size_limit(size, close=()):
    return limits(close, fsize=size)


def process_state(pid):
    """The kernel's one-letter state of `pid`: R running or ready, S asleep..."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def stays_asleep(pid, looks=100, deadline=60.0):
    """Whether `pid` is seen asleep in the kernel at `looks` looks in a row
    before `deadline`. A program that spins on a descriptor it should wait
    on is always running or ready to run, however busy the machine is, so
    it is never seen so; one that waits on it soon is."""
    end = time.monotonic() + deadline
    in_a_row = 0
    while in_a_row < looks:
        if time.monotonic() > end:
            return False
        state = process_state(pid)
        if state == "Z":
            return False  # it has ended
        in_a_row = in_a_row + 1 if state == "S" else 0
        time.sleep(0.005)
    return True


def inherit_sigpipe(how):
    """A preexec function that hands the program SIGPIPE as `how` says:
    "default", "ignored" or "blocked"."""
    def preexec():
        if how == "ignored":
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        elif how == "blocked":
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGPIPE})
    return preexec


# The byte a run locks to claim its report.
CLAIM_OFFSET = 2**63 - 2


def report_claimed(path):
    """Whether a live run holds the claim on the report at `path`."""
    fd = os.open(path, os.O_WRONLY)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, CLAIM_OFFSET)
        return False
    except OSError as e:
        if e.errno not in (errno.EAGAIN, errno.EACCES):
            raise
        return True
    finally:
        os.close(fd)


def pipe_with_room(room):
    """A Linux pipe filled with "x" but for `room` bytes: its read end, its
    write end and its whole size."""
    read_end, write_end = os.pipe()
    size = fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    os.write(write_end, b"x" * (size - room))
    return read_end, write_end, size


def answer_pipe(answer):
    """A pipe's read end that holds `answer` and then ends: an answer that
    is there even for a program that ends before reading it."""
    read_end, write_end = os.pipe()
    os.write(write_end, answer)
    os.close(write_end)
    return read_end


def enter_private_mount_namespace():
    """Moves this test process, as root, into a mount namespace of its own
    whose mounts are private, so that what a test mounts never reaches the
    machine's; returns None, or why it cannot. Called once at start, while
    the process has one thread, as unshare(2) requires."""
    if not hasattr(os, "geteuid") or os.geteuid() != 0:
        return "mounting a small file system needs root"
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 0x40000
    if libc.unshare(clone_newns) != 0 or libc.mount(b"none", b"/", None, ms_rec | ms_private, None) != 0:
        return "no private mount namespace here: " + os.strerror(ctypes.get_errno())
    return None


NO_PRIVATE_MOUNTS = enter_private_mount_namespace() if POSIX or EMULATOR else "no mounts on Windows"


def mount_tmpfs(test, folder, size):
    """Mounts a tmpfs of `size` on `folder` until the test ends, or skips."""
    if NO_PRIVATE_MOUNTS:
        test.skipTest(NO_PRIVATE_MOUNTS)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "cyclothrow-test", folder],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
    test.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)


def mount_small_disk(test, folder, size="256k"):
    """Mounts a tmpfs of `size` on `folder` for the test, in this process's
    own mount namespace. Wine opens files in its server, so under wine the
    test starts a server of its own in the namespace, on the same prefix,
    and ends it with the test: one that runs outside would not see the
    mount."""
    mount_tmpfs(test, folder, size)
    if WINDOWS and EMULATOR:
        # Wine finds its server by a socket in this folder; an empty one
        # here makes the next wine program start a new server.
        sockets = "/tmp/.wine-%d" % os.getuid()
        os.makedirs(sockets, mode=0o700, exist_ok=True)
        mount_tmpfs(test, sockets, "1m")
        os.chmod(sockets, 0o700)
        test.addCleanup(subprocess.run, ["wineserver", "-k"], capture_output=True, timeout=120)


def fork_on_terminal(test, child):
    """Forks with a new pseudo-terminal as the child's console and runs
    `child()` there, which must exec or end with os._exit. The child is
    killed, if it still runs, and reaped when the test ends. Returns the
    child's pid and the terminal's master side."""
    import pty
    pid, fd = pty.fork()
    if pid == 0:
        try:
            child()
        finally:
            os._exit(127)

    def end():
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass  # already reaped by the test
        os.close(fd)
    test.addCleanup(end)
    return pid, fd


CLOSING_IS_WINES = "closing a standard descriptor here would close wine's, not the program's"
NO_LIMIT_ON_WINDOWS = ("Windows has no file size limit, and one set here would pass to wine's own "
                       "server, which then cannot save its state")


class ScratchFolder(unittest.TestCase):
    """Runs each test in a folder of its own."""

    def setUp(self):
        # A test that hangs shows where, and ends, instead of stalling the run.
        faulthandler.dump_traceback_later(240, exit=True)
        self.addCleanup(faulthandler.cancel_dump_traceback_later)
        hands(200000)  # before any program under test runs beside the helper
        self.procs = []
        self.new_folder()

    def new_folder(self):
        """Moves the test to a fresh folder; the old one goes at the end."""
        scratch = tempfile.TemporaryDirectory(prefix="cyclothrow-")
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.output = os.path.join(self.folder, FILE_NAME)

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()

    def start(self, answer, stdout=subprocess.PIPE, preexec_fn=None, stdin=None, stderr=subprocess.PIPE,
              command=None, env=None):
        """Starts the program, or `command`, with `answer` on standard input
        (None: none at all, or what `stdin` gives)."""
        if stdin is None:
            stdin = subprocess.PIPE if answer is not None else subprocess.DEVNULL
        proc = subprocess.Popen(command or EMULATOR + [PROGRAM], cwd=self.folder, stdin=stdin,
                                stdout=stdout, stderr=stderr, preexec_fn=preexec_fn, env=env)
        self.procs.append(proc)
        if answer is not None:
            proc.stdin.write(answer)
            proc.stdin.close()
        return proc

    def run_to_end(self, answer, stdout=subprocess.PIPE, preexec_fn=None, timeout=60, stderr=subprocess.PIPE,
                   command=None):
        proc = self.start(answer, stdout, preexec_fn, stderr=stderr, command=command)
        out = read_all(proc.stdout, timeout) if proc.stdout else b""
        err = read_all(proc.stderr, timeout) if proc.stderr else b""
        proc.wait(timeout=timeout)
        return proc.returncode, out, err

    def run_into_size_limit(self, answer, size, what, stdout=subprocess.PIPE):
        """Runs the program under a file size limit of `size` bytes, which
        must stop it with status 1 and the one line saying what could not be
        written; returns what it showed on standard output."""
        status, out, err = self.run_to_end(answer, stdout=stdout, preexec_fn=size_limit(size))
        self.assertEqual(status, 1, err)
        self.assert_message(err, what, errno.EFBIG)
        return out

    def stop_and_check_report(self, proc):
        """Checks that `proc` still plays, kills it, and checks that the
        file it wrote is an exact prefix of the report."""
        self.assertIsNone(proc.poll(), "play goes on")
        proc.kill()
        proc.wait()
        with open(self.output, "rb") as f:
            self.assert_report_prefix(f.read())

    def start_file_mode(self, answer=b"F\n", **options):
        """Starts file mode and returns the process once it shows the
        banner (the file has been claimed and emptied by then), with what it
        showed."""
        proc = self.start(answer, **options)
        return proc, read_exactly(proc.stdout, len(PROMPT + BANNER))

    def kill_run(self, proc):
        """Kills a run, which leaves the report free for the next one: at
        once on Linux; wine lets its claim go a moment later."""
        proc.kill()
        proc.wait()
        end = time.monotonic() + 60
        while report_claimed(self.output) and WINDOWS and EMULATOR and time.monotonic() < end:
            time.sleep(0.01)
        self.assertFalse(report_claimed(self.output), "a killed run still holds the report")

    def file_mode_until(self, rounds, answer=b"F\n"):
        """Runs file mode until the file holds `rounds` rounds, then kills it."""
        proc, shown = self.start_file_mode(answer)
        wait_for_size(self.output, len(expected_report(rounds)), proc)
        self.kill_run(proc)
        with open(self.output, "rb") as f:
            return f.read(), shown + read_all(proc.stdout)

    def assert_message(self, err, what, error, windows_error=None):
        """One line on standard error: the program, what failed, the reason.

        The reason is the C library's text for `error` (an errno value, or
        the program's own words), the same in this test as in the program:
        the Windows runtime's texts for the reasons checked here are the
        same words. `windows_error`, when given, is the reason Windows
        gives for the same failure.
        """
        if EMULATOR and WINDOWS:
            # Wine's own messages come first on the same standard error.
            err = err[err.find(b"cyclothrow: "):]
        if WINDOWS and windows_error is not None:
            error = windows_error
        reason = error if isinstance(error, bytes) else os.strerror(error).encode()
        self.assertEqual(err, b"cyclothrow: %s: %s%s" % (what, reason, NL))

    def assert_report_prefix(self, report):
        """`report`, left by a killed run, is the start of the expected report
        and ends at a line end.

        Linux copies a write into a file a page at a time and stops between
        pages when the process is being killed, so a kill that lands inside
        a write spanning a page boundary keeps the part before it: then the
        report ends at a page boundary instead. Every round flushed before
        the kill is there either way.
        """
        if report and len(report) % PAGE_SIZE != 0:
            self.assertTrue(report.endswith(NL), report[-80:])
        expected = expected_report(rounds_in(report) + 1)
        self.assertEqual(report, expected[:len(report)])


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


    @unittest.skipIf(WINDOWS, "a stack limit is POSIX's")
    @unittest.skipIf(EMULATOR, "qemu-user does not pass a stack limit on to the program it runs")
    def test_both_modes_play_under_a_small_stack_limit(self):
        # Small enough to fault on a block of input read onto the stack, as
        # large as some shells' and containers' limits.
        for answer in (b"C\n", b"F\n"):
            with self.subTest(answer=answer):
                self.new_folder()
                proc = self.start(answer, preexec_fn=limits(stack=32 * 1024))
                if answer == b"C\n":
                    head = PROMPT + expected_report(2000)
                    self.assertEqual(read_exactly(proc.stdout, len(head)), head)
                    self.assertIsNone(proc.poll(), "play goes on")
                else:
                    self.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                    wait_for_size(self.output, len(expected_report(2000)), proc)
                    self.stop_and_check_report(proc)

@unittest.skipUnless(POSIX, "non-blocking descriptors are POSIX's")
class NonBlockingTest(ScratchFolder):
    """A descriptor handed down in non-blocking mode is waited on, asleep."""

    def assert_waits_asleep(self, proc):
        self.assertTrue(stays_asleep(proc.pid), "the program spins instead of waiting")
        self.assertIsNone(proc.poll(), "the program waits")

    def test_input_waits_for_a_late_answer(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        proc = self.start(None, stdin=read_end)
        os.close(read_end)
        with os.fdopen(write_end, "wb", buffering=0) as answer:
            self.assertEqual(read_exactly(proc.stdout, len(PROMPT)), PROMPT)
            self.assert_waits_asleep(proc)
            answer.write(b"F\n")
            self.assertEqual(read_exactly(proc.stdout, len(BANNER)), BANNER)

    def test_output_waits_for_a_slow_reader(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        proc = self.start(b"C\n", stdout=write_end)
        os.close(write_end)
        head = PROMPT + expected_report(20000)
        with os.fdopen(read_end, "rb") as console:
            first = read_exactly(console, 1000)
            self.assert_waits_asleep(proc)  # on the pipe that has filled
            rest = read_exactly(console, len(head) - len(first))
            self.assertIsNone(proc.poll(), "console mode plays on")
        self.assertEqual(first + rest, head)

    def test_the_message_waits_for_a_full_standard_error(self):
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        filler = 0
        try:
            while True:
                filler += os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        proc = self.start(b"F\n", preexec_fn=size_limit(len(expected_report(100))), stderr=write_end)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as err:
            self.assertTrue(stays_asleep(proc.pid), "the program does not wait to write its message")
            shown = read_all(err)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(shown[:filler], b"x" * filler)
        self.assert_message(shown[filler:], b"cannot write to Cyclothrowoutput.out", errno.EFBIG)


class GoneReaderTest(ScratchFolder):
    """A reader of standard output that goes away ends the run at the next
    write to it: by SIGPIPE where the program inherited it at its default,
    else with status 1 and the reason."""

    DISPOSITIONS = ("default", "ignored", "blocked") if POSIX else ("default",)

    def assert_ended_by_gone_reader(self, proc, how):
        proc.wait(timeout=60)
        err = read_all(proc.stderr)
        if POSIX and how == "default":
            self.assertEqual(proc.returncode, -signal.SIGPIPE, err)
            self.assertEqual(err, b"")
        else:
            self.assertEqual(proc.returncode, 1, err)
            self.assert_message(err, b"cannot write to standard output", errno.EPIPE)

    def test_while_it_plays(self):
        for answer in (b"C\n", b"F\n"):
            for how in self.DISPOSITIONS:
                with self.subTest(answer=answer, sigpipe=how):
                    self.new_folder()
                    proc = self.start(answer, preexec_fn=inherit_sigpipe(how))
                    read_exactly(proc.stdout, len(PROMPT + BANNER))
                    proc.stdout.close()
                    proc.stdout = None
                    self.assert_ended_by_gone_reader(proc, how)
                    if answer == b"F\n":
                        # The mark comes as a thousandth round begins, before
                        # it is written: the report ends with the round
                        # before, whole.
                        with open(self.output, "rb") as f:
                            report = f.read()
                        rounds = rounds_in(report)
                        self.assertEqual((rounds + 1) % 1000, 0, rounds)
                        self.assertEqual(report, expected_report(rounds))

    def test_before_the_prompt(self):
        for how in self.DISPOSITIONS:
            with self.subTest(sigpipe=how):
                self.new_folder()
                read_end, write_end = os.pipe()
                os.close(read_end)
                answer = answer_pipe(b"F\n")
                proc = self.start(None, stdin=answer, stdout=write_end, preexec_fn=inherit_sigpipe(how))
                os.close(answer)
                os.close(write_end)
                self.assert_ended_by_gone_reader(proc, how)
                self.assertFalse(os.path.exists(self.output))

    def test_after_the_prompt_the_old_report_stays(self):
        # The reader goes once it has seen the question: the run ends at its
        # banner, before it has emptied anything.
        old = b"an old report" + NL
        for how in self.DISPOSITIONS:
            with self.subTest(sigpipe=how):
                self.new_folder()
                with open(self.output, "wb") as f:
                    f.write(old)
                proc = self.start(None, stdin=subprocess.PIPE, preexec_fn=inherit_sigpipe(how))
                self.assertEqual(read_exactly(proc.stdout, len(PROMPT)), PROMPT)
                proc.stdout.close()
                proc.stdout = None
                proc.stdin.write(b"F\n")
                proc.stdin.close()
                self.assert_ended_by_gone_reader(proc, how)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), old)

    @unittest.skipIf(WINDOWS and EMULATOR, "wine writes notes of its own to standard error")
    def test_the_line_goes_right_after_the_report_when_standard_error_is_the_report(self):
        # Standard error a second open of the report, at its start, as
        # `2> Cyclothrowoutput.out` gives it: the line must come after the
        # report's last byte, not over its first rounds.
        with open(self.output, "wb") as f:
            f.write(b"an old report" + NL)
        err_fd = os.open(self.output, os.O_WRONLY)
        try:
            proc, shown = self.start_file_mode(stderr=err_fd, preexec_fn=inherit_sigpipe("ignored"))
        finally:
            os.close(err_fd)
        self.assertEqual(shown, PROMPT + BANNER)
        wait_for_size(self.output, len(expected_report(3000)), proc)
        proc.stdout.close()
        proc.stdout = None
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        line = b"cyclothrow: cannot write to standard output: %s%s" % (os.strerror(errno.EPIPE).encode(), NL)
        with open(self.output, "rb") as f:
            report = f.read()
        self.assertTrue(report.endswith(NL + NL + line), report[-200:])
        self.assertEqual(report, expected_report(rounds_in(report)) + line)

    @unittest.skipUnless(POSIX, "a named pipe in a folder is POSIX's")
    def test_a_report_that_is_a_pipe_whose_reader_goes_away(self):
        # A failed write of the report like any other, whatever SIGPIPE is.
        os.mkfifo(self.output)
        reader = os.open(self.output, os.O_RDONLY | os.O_NONBLOCK)
        proc, shown = self.start_file_mode()
        self.assertEqual(shown, PROMPT + BANNER)
        os.set_blocking(reader, True)
        with os.fdopen(reader, "rb") as report:
            self.assertEqual(read_exactly(report, 1000), expected_report(100)[:1000])
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assert_message(read_all(proc.stderr), b"cannot write to Cyclothrowoutput.out", errno.EPIPE)


class OneRunTest(ScratchFolder):
    """One live run writes a report at a time."""

    IN_USE = b"another run is writing it"

    def test_a_second_run_leaves_the_report_and_the_first_run_alone(self):
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        for into_report in (False, True):
            with self.subTest(standard_error_into_the_report=into_report):
                if into_report and WINDOWS and EMULATOR:
                    self.skipTest("wine writes notes of its own to standard error")
                # Held still, the first run leaves the report as it is while
                # the second one runs.
                first.send_signal(signal.SIGSTOP)
                try:
                    if into_report:  # as `2>> Cyclothrowoutput.out` would
                        err_fd = os.open(self.output, os.O_WRONLY | os.O_APPEND)
                        try:
                            status, out, err = self.run_to_end(b"F\n", stderr=err_fd)
                        finally:
                            os.close(err_fd)
                    else:
                        status, out, err = self.run_to_end(b"F\n")
                        self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    self.assertEqual(status, 1)
                    self.assertEqual(out, PROMPT)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
                finally:
                    first.send_signal(signal.SIGCONT)
        size = os.path.getsize(self.output)
        wait_for_size(self.output, size + 1, first)
        self.stop_and_check_report(first)

    def test_standard_output_into_the_live_report_gets_no_prompt(self):
        # As `cyclothrow 1<> Cyclothrowoutput.out` and `>>` would, while
        # another run writes the file: the refused run must not write its
        # question over the first rounds, nor after them.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        for how in (os.O_RDWR, os.O_WRONLY | os.O_APPEND):
            with self.subTest(flags=how):
                first.send_signal(signal.SIGSTOP)
                try:
                    fd = os.open(self.output, how)
                    try:
                        status, _, err = self.run_to_end(b"F\n", stdout=fd)
                    finally:
                        os.close(fd)
                    self.assertEqual(status, 1)
                    self.assert_message(err, b"cannot open Cyclothrowoutput.out", self.IN_USE)
                    with open(self.output, "rb") as f:
                        self.assert_report_prefix(f.read())
                finally:
                    first.send_signal(signal.SIGCONT)
        self.stop_and_check_report(first)

    @unittest.skipUnless(POSIX, "Windows cannot tell whose lock it is")
    def test_another_programs_lock_is_not_another_run(self):
        # A lock of the claim's byte alone, exclusive, is a run's; any other
        # lock over it is another program's, which the message names.
        old = b"an old report" + NL
        cases = (("whole file, exclusive", os.O_WRONLY, fcntl.LOCK_EX, 0, 0, b"another program has locked it"),
                 ("whole file, shared", os.O_RDONLY, fcntl.LOCK_SH, 0, 0, b"another program has locked it"),
                 ("two bytes from the claim's", os.O_WRONLY, fcntl.LOCK_EX, 2, CLAIM_OFFSET,
                  b"another program has locked it"),
                 ("the claim's byte", os.O_WRONLY, fcntl.LOCK_EX, 1, CLAIM_OFFSET, self.IN_USE))
        for case, flags, kind, length, start, reason in cases:
            with self.subTest(lock=case):
                self.new_folder()
                with open(self.output, "wb") as f:
                    f.write(old)
                fd = os.open(self.output, flags)
                try:
                    fcntl.lockf(fd, kind | fcntl.LOCK_NB, length, start)
                    status, out, err = self.run_to_end(b"F\n")
                finally:
                    os.close(fd)
                self.assertEqual((status, out), (1, PROMPT))
                self.assert_message(err, b"cannot open Cyclothrowoutput.out", reason)
                with open(self.output, "rb") as f:
                    self.assertEqual(f.read(), old)

    def test_the_claim_ends_with_the_run(self):
        # Killed, a run leaves the report free: the next one starts at once.
        first, _ = self.start_file_mode()
        wait_for_size(self.output, len(expected_report(1000)), first)
        self.kill_run(first)
        report, shown = self.file_mode_until(10)
        self.assertTrue(shown.startswith(PROMPT + BANNER), shown[:200])
        self.assert_report_prefix(report)


class FullDiskTest(ScratchFolder):
    """A device or a real file system that fills up (a small one, mounted
    for the test) stops the run with the reason."""

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_full_device(self):
        for answer in (b"C\n", b"F\n"):
            with self.subTest(answer=answer):
                self.new_folder()
                with open("/dev/full", "wb") as full:
                    if answer == b"F\n":
                        os.symlink("/dev/full", self.output)
                        status, out, err = self.run_to_end(answer)
                        self.assertEqual(out, PROMPT + BANNER)
                        what = b"cannot write to Cyclothrowoutput.out"
                    else:
                        status, _, err = self.run_to_end(answer, stdout=full)
                        what = b"cannot write to standard output"
                self.assertEqual(status, 1)
                self.assert_message(err, what, errno.ENOSPC)

    def test_file_mode_stops_with_the_reason_and_an_exact_report(self):
        mount_small_disk(self, self.folder)
        # The second run finds the full file of the first, empties it and
        # fills it again.
        for run in ("first", "second"):
            with self.subTest(run=run):
                status, out, err = self.run_to_end(b"F\n")
                self.assertEqual(status, 1)
                self.assertEqual(out[:len(PROMPT + BANNER)], PROMPT + BANNER)
                self.assert_message(err, b"cannot write to Cyclothrowoutput.out", errno.ENOSPC)
                with open(self.output, "rb") as f:
                    report = f.read()
                self.assertGreater(len(report), 100000)
                self.assertEqual(report, expected_report(rounds_in(report)))

    def test_console_mode_into_a_file_stops_with_the_reason(self):
        mount_small_disk(self, self.folder)
        captured = os.path.join(self.folder, "console.txt")
        with open(captured, "wb") as console:
            status, _, err = self.run_to_end(b"C\n", stdout=console)
        self.assertEqual(status, 1)
        self.assert_message(err, b"cannot write to standard output", errno.ENOSPC)
        with open(captured, "rb") as f:
            shown = f.read()
        self.assertEqual(shown, (PROMPT + expected_report(20000))[:len(shown)])

    def test_standard_error_into_the_report_writes_nothing_inside_it(self):
        # The line goes after the last whole round if it fits there whole,
        # else not at all.
        mount_small_disk(self, self.folder)
        fd = os.open(self.output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            status, _, _ = self.run_to_end(b"F\n", stderr=fd)
        finally:
            os.close(fd)
        self.assertEqual(status, 1)
        with open(self.output, "rb") as f:
            report = f.read()
        rounds = expected_report(rounds_in(report))
        line = b"cyclothrow: cannot write to Cyclothrowoutput.out: %s%s" % (os.strerror(errno.ENOSPC).encode(), NL)
        self.assertIn(report, (rounds, rounds + line))


    def test_files_of_the_same_number_on_other_file_systems_are_not_the_report(self):
        # Three small file systems whose first files share one number: the
        # report on one, standard error and standard output on the others.
        # Neither may be taken for the report: the banner and the marks
        # show, and the line goes to standard error.
        places = {}
        for name, file in (("a", FILE_NAME), ("b", "err.txt"), ("c", "out.txt")):
            folder = os.path.join(self.folder, name)
            os.mkdir(folder)
            mount_small_disk(self, folder) if name == "a" else mount_tmpfs(self, folder, "256k")
            places[name] = os.path.join(folder, file)
            open(places[name], "wb").close()
        numbers = {os.stat(path).st_ino for path in places.values()}
        if len(numbers) != 1:
            self.skipTest("the three files have different numbers here: %s" % numbers)
        with open(places["b"], "wb") as err, open(places["c"], "wb") as out:
            proc = subprocess.Popen(EMULATOR + [PROGRAM], cwd=os.path.dirname(places["a"]), stdin=subprocess.PIPE,
                                    stdout=out, stderr=err)
            self.procs.append(proc)
            proc.stdin.write(b"F\n")
            proc.stdin.close()
            proc.wait(timeout=120)
        self.assertEqual(proc.returncode, 1)
        with open(places["a"], "rb") as f:
            report = f.read()
        self.assertEqual(report, expected_report(rounds_in(report)))
        with open(places["b"], "rb") as f:
            self.assert_message(f.read(), b"cannot write to Cyclothrowoutput.out", errno.ENOSPC)
        with open(places["c"], "rb") as f:
            shown = f.read()
        self.assertEqual(shown, PROMPT + BANNER + b"." * ((rounds_in(report) + 1) // 1000))


class ConsoleModeTest(ScratchFolder):

    def test_report_is_exact_for_many_rounds(self):
        head = PROMPT + expected_report(20000)
        proc = self.start(b"C\n")
        self.assertEqual(read_exactly(proc.stdout, len(head)), head)
        self.assertIsNone(proc.poll(), "console mode plays on")


class FileModeTest(ScratchFolder):

    CANNOT_WRITE_FILE = b"cannot write to Cyclothrowoutput.out"

    def test_report_is_exact_for_many_rounds_and_stdout_shows_banner_and_marks(self):
        report, shown = self.file_mode_until(20000)
        self.assertGreaterEqual(rounds_in(report), 20000)
        self.assert_report_prefix(report)
        self.assertTrue(shown.startswith(PROMPT + BANNER), shown[:200])
        marks = shown[len(PROMPT + BANNER):]
        self.assertEqual(marks, b"." * len(marks))

    @unittest.skipUnless(hasattr(fcntl, "F_SETPIPE_SZ"), "needs a Linux pipe whose size can be set")
    def test_the_next_run_empties_the_file_this_run_made_after_its_banner(self):
        # The file a run creates must be one that the next run may open and
        # empty (on Windows, it must not come out read-only). Filled with
        # more than the next run writes before it is stopped, it shows
        # whether that run emptied it or wrote over it. The next run shows
        # its banner into a pipe with room for the prompt alone, and waits
        # there, with the old report still whole; once the banner is read
        # it empties the file and plays.
        self.file_mode_until(10)
        old = b"x" * 20_000_000
        with open(self.output, "r+b") as f:
            f.write(old)
        read_end, write_end, size = pipe_with_room(len(PROMPT))
        proc = self.start(b"F\n", stdout=write_end)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as console:
            self.assertTrue(stays_asleep(proc.pid), "the program does not wait on the full pipe")
            self.assertTrue(report_claimed(self.output), "it waits at its banner before it has claimed the file")
            with open(self.output, "rb") as f:
                self.assertEqual(f.read(), old)
            shown = read_exactly(console, size + len(BANNER))
            self.assertEqual(shown[size - len(PROMPT):], PROMPT + BANNER)
            # Stopped as soon as its first rounds are there, it has written
            # far less than the old content by then.
            first = expected_report(10)
            end = time.monotonic() + 60
            while time.monotonic() < end and proc.poll() is None:
                with open(self.output, "rb") as f:
                    if f.read(len(first)) == first:
                        break
                time.sleep(0.001)
            self.assertIsNone(proc.poll(), "play goes on")
        proc.kill()
        proc.wait()
        with open(self.output, "rb") as f:
            self.assert_report_prefix(f.read())

    @unittest.skipUnless(os.path.isdir("/proc/self/fdinfo") and POSIX, "needs Linux's /proc")
    def test_the_file_takes_no_standard_descriptor_and_is_not_inherited(self):
        # Started with standard descriptors closed, the file could take
        # their place: then an error message, or the banner, could land in
        # the report. Nor may a child process inherit it, in an ordinary
        # start or any other.
        for closed in ((), (1,), (2,), (1, 2)):
            with self.subTest(closed=closed):
                self.new_folder()
                stdout = None if 1 in closed else subprocess.PIPE
                proc = self.start(b"F\n", stdout=stdout, preexec_fn=limits(close=closed))
                wait_for_size(self.output, 1, proc)
                found = {}
                for fd in os.listdir("/proc/%d/fd" % proc.pid):
                    try:
                        target = os.readlink("/proc/%d/fd/%s" % (proc.pid, fd))
                    except FileNotFoundError:
                        continue
                    if target == os.path.realpath(self.output):
                        with open("/proc/%d/fdinfo/%s" % (proc.pid, fd)) as info:
                            flags = int(info.read().split("flags:")[1].split()[0], 8)
                        found[int(fd)] = flags
                self.assertEqual(len(found), 1, found)
                fd, flags = found.popitem()
                self.assertGreater(fd, 2)
                self.assertTrue(flags & os.O_CLOEXEC, oct(flags))
                self.stop_and_check_report(proc)

    def test_killed_at_random_moments_the_file_is_always_an_exact_prefix(self):
        rng = random.Random(577)
        for _ in range(25):
            proc, _ = self.start_file_mode()
            time.sleep(rng.uniform(0.0, 0.08))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            with open(self.output, "rb") as f:
                report = f.read()
            self.assert_report_prefix(report)

    def test_a_file_that_cannot_be_opened_gives_prompt_message_and_status_1(self):
        os.mkdir(self.output)  # fails for root too
        status, out, err = self.run_to_end(b"F\n")
        self.assertEqual(status, 1)
        self.assertEqual(out, PROMPT)
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", errno.EISDIR, windows_error=errno.EACCES)


    @unittest.skipUnless(WINDOWS and EMULATOR, "cmd's redirection, under wine")
    def test_a_report_held_open_without_sharing_is_in_use(self):
        # cmd opens the file of its `>` for itself alone: the program cannot
        # open it, and must say why in its own words, not "Permission denied".
        status, _, err = self.run_to_end(b"F\n", command=EMULATOR + ["cmd", "/c", PROGRAM + " > " + FILE_NAME])
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", b"in use by another program")
        self.assertEqual(status, 1, "cmd's status")

    def test_standard_output_into_the_report_itself_leaves_out_banner_and_marks(self):
        # As `cyclothrow > Cyclothrowoutput.out` and `>> Cyclothrowoutput.out`
        # would: the banner and the marks must not land inside the report.
        for redirect, flag in ((">", os.O_TRUNC), (">>", os.O_APPEND)):
            with self.subTest(redirect=redirect):
                self.new_folder()
                with open(self.output, "wb") as f:
                    f.write(b"an old report" + NL)
                fd = os.open(self.output, os.O_WRONLY | flag)
                try:
                    proc = self.start(b"F\n", stdout=fd)
                finally:
                    os.close(fd)
                wait_for_size(self.output, len(expected_report(3000)), proc)
                self.stop_and_check_report(proc)

    @unittest.skipIf(WINDOWS, "descriptor limits are POSIX's")
    @unittest.skipIf(SANITIZED, "the sanitizers' runtime waits forever at start for a descriptor of its own")
    def test_no_descriptor_free_above_standard_error_keeps_an_old_report(self):
        # With standard output closed the file would get descriptor 1, and
        # the limit leaves no other: the run cannot go on, so the old report
        # must stay as it was and the message must give the true reason.
        old = b"an old report" + NL
        with open(self.output, "wb") as f:
            f.write(old)
        status, _, err = self.run_to_end(b"F\n", stdout=None, preexec_fn=limits(close=(1,), nofile=3))
        self.assertEqual(status, 1, err)
        self.assert_message(err, b"cannot open Cyclothrowoutput.out", errno.EMFILE)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), old)

    def test_a_console_that_cannot_be_written_does_not_stop_play(self):
        # The banner and the marks fail harmlessly and play goes on.
        for console in ("full", "closed"):
            with self.subTest(console=console):
                self.new_folder()
                if console == "full":
                    if not os.path.exists("/dev/full"):
                        self.skipTest("needs /dev/full")
                    with open("/dev/full", "wb") as full:
                        proc = self.start(b"F\n", stdout=full)
                else:
                    if WINDOWS:
                        self.skipTest(CLOSING_IS_WINES)
                    proc = self.start(b"F\n", stdout=None, preexec_fn=lambda: os.close(1))
                wait_for_size(self.output, len(expected_report(3000)), proc)
                self.stop_and_check_report(proc)

    @unittest.skipIf(WINDOWS, NO_LIMIT_ON_WINDOWS)
    def test_a_file_size_limit_stops_the_run_on_a_whole_round(self):
        # A limit makes the write that passes it fail part-way. File mode
        # cuts the report back to its last whole round; console mode leaves
        # standard output as the system left it. The marks count the rounds
        # begun, the failing one included: the mark comes before its round.
        # With no room at all, the prompt's own write is the first to fail:
        # the limit must already be a failure then, not a signal.
        prompted = PROMPT + expected_report(3000)
        for answer, size in ((b"C\n", 0), (b"C\n", len(PROMPT + expected_report(100))),
                             (b"C\n", len(PROMPT + expected_report(1000)) + 29),
                             (b"F\n", 1), (b"F\n", 4096), (b"F\n", len(expected_report(998))),
                             (b"F\n", len(expected_report(999))), (b"F\n", len(expected_report(2500)) - 3),
                             (b"F\n", len(expected_report(9999))), (b"F\n", len(expected_report(10000)))):
            with self.subTest(answer=answer, limit=size):
                self.new_folder()
                if answer == b"C\n":
                    captured = os.path.join(self.folder, "console.txt")
                    with open(captured, "wb") as console:
                        self.run_into_size_limit(answer, size, b"cannot write to standard output", stdout=console)
                    with open(captured, "rb") as f:
                        self.assertEqual(f.read(), prompted[:size])
                else:
                    whole = whole_rounds_within(size)
                    out = self.run_into_size_limit(answer, size, self.CANNOT_WRITE_FILE)
                    self.assertEqual(out, PROMPT + BANNER + b"." * ((whole + 1) // 1000))
                    with open(self.output, "rb") as f:
                        self.assertEqual(f.read(), expected_report(whole))

    @unittest.skipIf(WINDOWS, CLOSING_IS_WINES)
    def test_a_closed_standard_error_never_takes_the_report(self):
        # With standard error closed, a failure is not written into the report.
        size = len(expected_report(500))
        proc = self.start(b"F\n", preexec_fn=size_limit(size, close=(2,)))
        self.assertEqual(read_all(proc.stdout), PROMPT + BANNER)
        proc.wait(timeout=60)
        self.assertEqual(proc.returncode, 1)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(), expected_report(500))


@unittest.skipUnless(FAULTS, "the fault library preloads into a native glibc build only")
@unittest.skipIf(SANITIZED, "the sanitizers' runtime must come first among the preloaded libraries")
class FaultTest(ScratchFolder):
    """System calls that fail where no real setup makes them fail, one at
    a time, each with what the program must then do."""

    # The names each function may be imported by.
    NAMES = {"open": ("open", "open64"), "stat": ("stat", "stat64"), "fstat": ("fstat", "fstat64"),
             "fcntl": ("fcntl", "fcntl64"), "ftruncate": ("ftruncate", "ftruncate64"), "lseek": ("lseek", "lseek64"),
             "write": ("write",), "read": ("read", "__read_chk"), "poll": ("poll",)}
    REPORT_FD = 3  # the first descriptor above the standard ones
    OLD = b"an old report" + NL
    CANNOT_OPEN = b"cannot open Cyclothrowoutput.out"

    # (case, the fault: function, key, which call, errno (0: returns 0),
    #  the answer (None: a non-blocking pipe, answered once the fault has
    #  fired), a file size limit or None, what follows)
    CASES = [
        ("a write that takes nothing is a full device", ("write", REPORT_FD, 5, 0), b"F\n", None,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.ENOSPC, 2)),
        ("a failing write", ("write", REPORT_FD, 7, errno.EIO), b"F\n", None,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.EIO, 3)),
        ("a failing cut still gives the write's reason", ("ftruncate", REPORT_FD, 2, errno.EIO), b"F\n",
         len(expected_report(100)) + 10, ("stops torn", b"cannot write to Cyclothrowoutput.out", errno.EFBIG)),
        ("a cut whose offset cannot be moved still gives the write's reason", ("lseek", REPORT_FD, 2, errno.EIO),
         b"F\n", len(expected_report(100)) + 10,
         ("stops", b"cannot write to Cyclothrowoutput.out", errno.EFBIG, 100)),
        ("no lock manager: plays unclaimed", ("fcntl", fcntl.F_OFD_SETLK, 1, errno.ENOLCK), b"F\n", None,
         ("plays", "unclaimed")),
        ("no open-file locks: the process lock instead", ("fcntl", fcntl.F_OFD_SETLK, 1, errno.EINVAL), b"F\n",
         None, ("plays", "POSIX")),
        ("the file cannot be examined", ("fstat", REPORT_FD, 1, errno.EIO), b"F\n", None,
         ("refused", PROMPT, errno.EIO)),
        ("the file cannot be emptied", ("ftruncate", REPORT_FD, 1, errno.EIO), b"F\n", None,
         ("refused", PROMPT + BANNER, errno.EIO)),
        ("a failing read ends the input", ("read", 0, 1, errno.EIO), b"F\n", None, ("console",)),
        ("a failing wait ends the input", ("poll", 0, 1, errno.ENOMEM), None, None, ("console",)),
        ("an interrupted open", ("open", "*", 1, errno.EINTR), b"F\n", None, ("plays", "OFDLCK")),
        ("an interrupted emptying", ("ftruncate", REPORT_FD, 1, errno.EINTR), b"F\n", None, ("plays", "OFDLCK")),
        ("an interrupted write", ("write", REPORT_FD, 3, errno.EINTR), b"F\n", None, ("plays", "OFDLCK")),
        ("an interrupted read", ("read", 0, 1, errno.EINTR), b"F\n", None, ("plays", "OFDLCK")),
        ("an interrupted wait", ("poll", 0, 1, errno.EINTR), None, None, ("plays", "OFDLCK")),
    ]

    def test_the_library_catches_every_name_the_program_imports(self):
        def symbols(path, which):
            listed = subprocess.run(["nm", "-D", which, path], check=True, capture_output=True, text=True).stdout
            return {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.strip()}
        imported = symbols(PROGRAM, "--undefined-only")
        caught = symbols(FAULTS, "--defined-only")
        for function, names in self.NAMES.items():
            with self.subTest(function=function):
                used = imported & set(names)
                self.assertTrue(used, "the program imports %s by a name not listed here" % function)
                self.assertLessEqual(used, caught)

    def claim_kind(self):
        """How the report is locked at the claim's byte, as /proc/locks
        shows it: "OFDLCK", "POSIX", or None."""
        inode = os.stat(self.output).st_ino
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                if fields[1] in ("OFDLCK", "POSIX") and fields[5].endswith(":%d" % inode) and \
                        fields[6] == str(CLAIM_OFFSET):
                    return fields[1]
        return None

    def test_each_fault_and_what_follows(self):
        for case, (function, key, nth, error), answer, limit, outcome in self.CASES:
            with self.subTest(case=case):
                self.new_folder()
                with open(self.output, "wb") as f:
                    f.write(self.OLD)
                fired = os.path.join(self.folder, "fired")
                env = dict(os.environ, LD_PRELOAD=FAULTS, CYCLOTHROW_FAULT="%s %s %d %d" % (function, key, nth, error),
                           CYCLOTHROW_FAULT_FIRED=fired)
                stdin = None
                if answer is None:
                    read_end, write_end = os.pipe()
                    os.set_blocking(read_end, False)
                    stdin = read_end
                proc = self.start(answer, stdin=stdin, env=env, preexec_fn=size_limit(limit) if limit else None)
                if answer is None:
                    os.close(read_end)
                    end = time.monotonic() + 60
                    while not os.path.exists(fired) and proc.poll() is None and time.monotonic() < end:
                        time.sleep(0.01)
                    os.write(write_end, b"F\n")
                    os.close(write_end)
                kind = outcome[0]
                if kind in ("stops", "stops torn", "refused"):
                    out = read_all(proc.stdout)
                    err = read_all(proc.stderr)
                    proc.wait(timeout=60)
                    self.assertEqual(proc.returncode, 1, err)
                    with open(self.output, "rb") as f:
                        report = f.read()
                    if kind == "refused":
                        self.assertEqual(out, outcome[1])
                        self.assert_message(err, self.CANNOT_OPEN, outcome[2])
                        self.assertEqual(report, self.OLD)
                    else:
                        self.assert_message(err, outcome[1], outcome[2])
                        expected = expected_report(outcome[3]) if kind == "stops" else expected_report(101)[:limit]
                        self.assertEqual(report, expected)
                elif kind == "console":
                    head = PROMPT + expected_report(50)
                    self.assertEqual(read_exactly(proc.stdout, len(head)), head)
                else:
                    self.assertEqual(read_exactly(proc.stdout, len(PROMPT + BANNER)), PROMPT + BANNER)
                    wait_for_size(self.output, len(expected_report(3000)), proc)
                    self.assertEqual(self.claim_kind(), None if outcome[1] == "unclaimed" else outcome[1])
                    self.stop_and_check_report(proc)
                self.assertTrue(os.path.exists(fired), "the fault was never met")


@unittest.skipUnless(POSIX, "permission bits and the umask are POSIX's; Windows keeps only a read-only flag")
class PosixFileTest(ScratchFolder):

    def test_permission_bits_are_requested_as_0664(self):
        for mask, mode in ((0o000, 0o664), (0o022, 0o644)):
            with self.subTest(umask=oct(mask)):
                self.new_folder()
                old = os.umask(mask)
                try:
                    self.file_mode_until(1)
                finally:
                    os.umask(old)
                self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), mode)

    def test_an_existing_file_keeps_its_mode(self):
        with open(self.output, "wb") as f:
            f.write(b"old")
        os.chmod(self.output, 0o600)
        self.file_mode_until(1)
        self.assertEqual(stat.S_IMODE(os.stat(self.output).st_mode), 0o600)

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

    def test_console_mode_scrolls_the_rounds(self):
        fd = self.spawn_on_terminal()
        self.read_until(fd, PROMPT)
        os.write(fd, b"C\n")
        self.read_until(fd, b"\r\n\r\nPlayer 1 throws...")


@unittest.skipUnless(WINDOWS and EMULATOR, "a Windows console, which wine makes for a program "
                     "started on a pseudo-terminal")
class WindowsConsoleTest(ScratchFolder):
    """An error stays on screen when the console would close with the program."""

    PRESS_ENTER = b"Press Enter to close this window."

    def run_on_console(self, command, answer_from=None, error_to=None):
        """Starts `command` on a new pseudo-terminal, with standard input
        from the descriptor `answer_from` and standard error to
        `error_to` instead, when they are given."""
        os.mkdir(self.output)  # the error: the file cannot be opened

        def console():
            os.chdir(self.folder)
            if answer_from is not None:
                os.dup2(answer_from, 0)
            if error_to is not None:
                os.dup2(error_to, 2)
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

# The status of a run whose every test skipped: CTest shows it as skipped.
ALL_SKIPPED = 77

if __name__ == "__main__":
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    skipped = [test for test, _ in result.skipped if type(test).__name__ != "_SubTest"]
    sys.exit(ALL_SKIPPED if result.testsRun and len(skipped) == result.testsRun else 0)