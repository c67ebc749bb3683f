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
  CYCLOTHROW_REFUSE_STATX  a helper that runs a command under a seccomp
                         filter refusing statx, in a native Linux build;
                         empty elsewhere
  CYCLOTHROW_STAND_IN    a Windows helper that runs a command with a
                         standard output no shell hands over; empty
                         elsewhere
  CYCLOTHROW_POSIX_ONLY  1 when the program is built with only POSIX.1-2008
                         declared, so without Linux's own calls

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
REFUSE_STATX = os.environ.get("CYCLOTHROW_REFUSE_STATX", "")
POSIX_ONLY = os.environ.get("CYCLOTHROW_POSIX_ONLY", "0") == "1"
STAND_IN = os.environ.get("CYCLOTHROW_STAND_IN", "")
LINUX_CALLS_ONLY = "the program is built with only POSIX declared, so without Linux's own calls"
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


def shown_at_stop(rounds):
    """What a file-mode run that stops by itself after `rounds` whole
    rounds has shown on standard output: the prompt, the banner, a mark
    for each thousandth round begun (the failing one included: its mark
    comes before it), and a line end after the marks, if any."""
    marks = (rounds + 1) // 1000
    return PROMPT + BANNER + b"." * marks + (NL if marks else b"")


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


UNDER_WINE = WINDOWS and bool(EMULATOR)


def enter_private_mount_namespace():
    """Moves this test process, as root, into a mount namespace of its own
    whose mounts are private, so that what a test mounts on a folder never
    reaches the machine's; returns None, or what failed. Called once at
    start, while the process has one thread, as unshare(2) requires."""
    if os.geteuid() != 0:
        return "mounting a small file system needs root"
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 0x40000
    if libc.unshare(clone_newns) != 0:
        return "no mount namespace of its own: " + os.strerror(ctypes.get_errno())
    if libc.mount(b"none", b"/", None, ms_rec | ms_private, None) != 0:
        error = ctypes.get_errno()
        if error == errno.EINVAL:  # a chroot's /, say
            return "/ is not a mount point, so its mounts cannot be made private"
        return "cannot make the mounts private: " + os.strerror(error)
    return None


# Only wine needs mounts on folders: natively a small disk is mounted nowhere.
NO_PRIVATE_MOUNTS = enter_private_mount_namespace() if UNDER_WINE else None


def detached_tmpfs(test, size):
    """A tmpfs of `size` that is mounted nowhere (fsopen, fsmount), which no
    mount propagation can carry anywhere, whatever / is: returns a path to
    its root through this process's descriptor of it, which the program
    can start in and the test can read through, or skips, naming what
    failed. It goes when the descriptor is closed and nothing is in it."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    sys_fsopen, sys_fsconfig, sys_fsmount = 430, 431, 432
    cloexec, set_string, create = 1, 1, 6

    def call(what, *arguments):
        result = libc.syscall(*arguments)
        if result < 0:
            test.skipTest("cannot make a small file system here: %s: %s" %
                          (what, os.strerror(ctypes.get_errno())))
        return result
    context = call("fsopen", sys_fsopen, b"tmpfs", cloexec)
    try:
        call("fsconfig size", sys_fsconfig, context, set_string, b"size", size.encode(), 0)
        call("fsconfig create", sys_fsconfig, context, create, None, None, 0)
        mounted = call("fsmount", sys_fsmount, context, cloexec, 0)
    finally:
        os.close(context)
    test.addCleanup(os.close, mounted)
    return "/proc/%d/fd/%d" % (os.getpid(), mounted)


def mount_tmpfs(test, folder, size):
    """Mounts a tmpfs of `size` on `folder` in this process's own private
    mount namespace until the test ends, or skips."""
    if NO_PRIVATE_MOUNTS:
        test.skipTest(NO_PRIVATE_MOUNTS)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "cyclothrow-test", folder],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
    test.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)


def small_disk(test, name, size="256k"):
    """A folder on a small tmpfs of its own for the test: natively one
    mounted nowhere; under wine, whose server opens the program's files by
    path, one mounted on a new folder `name` in the test's folder, with a
    wine server of the test's own in the namespace, on the same prefix,
    ended with the test (one that runs outside would not see the mount).
    Returns the folder's path."""
    if not UNDER_WINE:
        return detached_tmpfs(test, size)
    folder = os.path.join(test.folder, name)
    os.mkdir(folder)
    mount_tmpfs(test, folder, size)
    if not getattr(test, "own_wine_server", False):
        # Two servers on one prefix stall each other: the shared one, which
        # lingers a moment after the last test that used it, must end first.
        subprocess.run(["wineserver", "-w"], capture_output=True, timeout=120)
        # Wine finds its server by a socket in this folder; an empty one
        # here makes the next wine program start a new server.
        sockets = "/tmp/.wine-%d" % os.getuid()
        os.makedirs(sockets, mode=0o700, exist_ok=True)
        mount_tmpfs(test, sockets, "1m")
        os.chmod(sockets, 0o700)
        test.addCleanup(subprocess.run, ["wineserver", "-k"], capture_output=True, timeout=120)
        test.own_wine_server = True
    return folder


def fork_on_terminal(test, child):
    """Forks with a new pseudo-terminal as the child's console and runs
    `child()` there, which must exec or end with os._exit. The child is
    killed, if it still runs, and reaped when the test ends. Returns the
    child's pid and the terminal's master side."""
    import pty
    try:
        pid, fd = pty.fork()
    except OSError as e:  # a build chroot without /dev/pts, say
        test.skipTest("needs a pseudo-terminal, and none can be had here (is /dev/pts mounted?): %s" % e)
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


def fault_env(folder, fault):
    """The environment that preloads the fault library with `fault`
    ("FUNCTION KEY NTH ERROR"), and the file it creates once it fires."""
    fired = os.path.join(folder, "fired")
    return dict(os.environ, LD_PRELOAD=FAULTS, CYCLOTHROW_FAULT=fault, CYCLOTHROW_FAULT_FIRED=fired), fired


# Wine's notes of its own would go into a standard error that a test reads
# whole.
QUIET_WINE = dict(os.environ, WINEDEBUG="-all")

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
        self.move_to(scratch.name)

    def move_to(self, folder):
        """Runs the program in `folder` from now on."""
        self.folder = folder
        self.output = os.path.join(self.folder, FILE_NAME)

    def move_to_small_disk(self):
        self.move_to(small_disk(self, "disk"))

    def tearDown(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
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
                   command=None, env=None):
        proc = self.start(answer, stdout, preexec_fn, stderr=stderr, command=command, env=env)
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


# The status of a run whose every test skipped: CTest shows it as skipped.
ALL_SKIPPED = 77


class _CountingResult(unittest.TextTestResult):
    """Counts, for each test method, the cases (subtests) that passed and
    those that skipped, so that a method none of whose cases ran counts as
    skipped, though unittest marks it passed."""

    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.cases_passed = {}
        self.cases_skipped = {}

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is None:
            self.cases_passed[test.id()] = self.cases_passed.get(test.id(), 0) + 1

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        parent = getattr(test, "test_case", None)
        if parent is not None:
            self.cases_skipped[parent.id()] = self.cases_skipped.get(parent.id(), 0) + 1

    def ran_nothing(self, test_id):
        """Whether a method that passed had cases, and none of them ran."""
        return self.cases_skipped.get(test_id, 0) > 0 and self.cases_passed.get(test_id, 0) == 0


def main():
    """Runs the tests named on the command line (CLASS.TEST), or all of the
    calling file's; exits 77 when no test ran: each was skipped, or every
    one of its cases was."""
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_CountingResult)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[1:], testRunner=runner,
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    skipped = {test.id() for test, _ in result.skipped if getattr(test, "test_case", None) is None}
    methods = set(skipped) | set(result.cases_passed) | set(result.cases_skipped)
    ran = result.testsRun - len(skipped) - sum(1 for test_id in methods - skipped if result.ran_nothing(test_id))
    sys.exit(ALL_SKIPPED if result.testsRun and ran == 0 else 0)
