# SPDX-License-Identifier: MIT
"""Processes and descriptors as the tests hand them to the program: reads
with deadlines, limits, signal dispositions, prepared pipes, the claim as
seen from outside, and children that die with the test."""

import contextlib
import errno
import fcntl
import os
import resource
import select
import shutil
import signal
import sys
import time


@contextlib.contextmanager
def opened(path, flags, mode=0o644):
    """A descriptor of `path`, as os.open gives it, closed when the block
    ends: one a program is handed, which the test lets go once it has."""
    fd = os.open(path, flags, mode)
    try:
        yield fd
    finally:
        os.close(fd)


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


def remove_folder(folder):
    """Removes `folder` with all it holds, folders a test closed too."""
    def writable_again(function, path, _):
        os.chmod(os.path.dirname(path), 0o700)
        if os.path.isdir(path) and not os.path.islink(path):
            os.chmod(path, 0o700)
        function(path)
    if os.path.lexists(folder):
        if sys.version_info >= (3, 12):
            shutil.rmtree(folder, onexc=writable_again)
        else:
            shutil.rmtree(folder, onerror=writable_again)


# How much any file a program that a test starts may grow to, unless the
# test sets a limit of its own: far beyond what any test waits for, so
# that a run that plays where a test expects a stop fills no disk.
WRITE_GUARD = 32 << 20


def dies_with_the_test(preexec=None, guard=WRITE_GUARD):
    """A preexec function that has the child killed when the test process
    that started it ends, however it ends (a timeout, a watchdog's exit),
    so that no run is left writing, and bounds the files it writes by
    `guard`; then runs `preexec`, if any."""
    # Found before the fork: a child that has given up root may no longer
    # read the modules.
    import ctypes
    prctl = ctypes.CDLL(None).prctl
    pr_set_pdeathsig = 1

    def run():
        prctl(pr_set_pdeathsig, signal.SIGKILL, 0, 0, 0)
        resource.setrlimit(resource.RLIMIT_FSIZE, (guard, guard))
        if preexec:
            preexec()
    return run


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


def from_proc(path):
    """`path`, a file under /proc, or a skip of the test that needs it,
    where /proc is not mounted (a build chroot, say)."""
    if not os.path.isdir("/proc/self"):
        import unittest
        raise unittest.SkipTest("needs /proc, which is not mounted here")
    return path


def process_state(pid):
    """The kernel's one-letter state of `pid`: R running or ready, S asleep..."""
    with open(from_proc("/proc/%d/stat" % pid)) as f:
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


# Linux's command that sets a pipe's size, which Python names from 3.10.
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def pipe_with_room(room):
    """A Linux pipe filled with "x" but for `room` bytes: its read end, its
    write end and its whole size."""
    read_end, write_end = os.pipe()
    size = fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
    os.write(write_end, b"x" * (size - room))
    return read_end, write_end, size


def answer_pipe(answer):
    """A pipe's read end that holds `answer` and then ends: an answer that
    is there even for a program that ends before reading it."""
    read_end, write_end = os.pipe()
    os.write(write_end, answer)
    os.close(write_end)
    return read_end
