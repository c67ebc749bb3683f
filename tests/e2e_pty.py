# SPDX-License-Identifier: MIT
"""The program on a pseudo-terminal: started there, and read as a screen."""

import errno
import os
import select
import signal
import time

from e2e_process import dies_with_the_test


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


def fork_on_terminal(test, child):
    """Forks with a new pseudo-terminal as the child's console and runs
    `child()` there, which must exec or end with os._exit. The child is
    bounded as every program a test starts is (dies_with_the_test), and
    killed, if it still runs, and reaped when the test ends. Returns the
    child's pid and the terminal's master side."""
    import pty
    bound = dies_with_the_test()
    try:
        pid, fd = pty.fork()
    except OSError as e:  # a build chroot without /dev/pts, say
        test.skipTest("needs a pseudo-terminal, and none can be had here (is /dev/pts mounted?): %s" % e)
    if pid == 0:
        try:
            bound()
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
