# SPDX-License-Identifier: MIT
"""Small file systems for the tests that fill a disk: natively one mounted
nowhere; under wine one mounted on a folder in a mount namespace of the
test process's own, entered the first time one is asked for. FUSE file
systems, mounted in that namespace too."""

import errno
import os
import subprocess
import sys
import time

from e2e_process import dies_with_the_test, from_proc
from e2e_settings import UNDER_WINE


def enter_private_mount_namespace():
    """Moves this test process, as root, into a mount namespace of its own
    whose mounts are private, so that what a test mounts on a folder never
    reaches the machine's; returns None, or what failed. The namespace is
    the calling thread's, which starts every program of the test."""
    if os.geteuid() != 0:
        return "mounting a file system needs root"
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


_private_mounts = []


def why_no_private_mounts():
    """None once this process has mounts of its own, else why it cannot:
    asked the first time a test needs them, and remembered."""
    if not _private_mounts:
        _private_mounts.append(enter_private_mount_namespace())
    return _private_mounts[0]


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
    return from_proc("/proc/%d/fd/%d" % (os.getpid(), mounted))


def mount_tmpfs(test, folder, size):
    """Mounts a tmpfs of `size` on `folder` in this process's own private
    mount namespace until the test ends, or skips."""
    # Only wine needs mounts on folders: natively a small disk is mounted
    # nowhere.
    reason = why_no_private_mounts()
    if reason:
        test.skipTest(reason)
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


def fusepy_interpreter():
    """A Python that has fusepy: this one, or the system's (where a Python
    of its own runs the tests), or None."""
    import importlib.util
    if importlib.util.find_spec("fusepy"):
        return sys.executable
    system = "/usr/bin/python3"
    if os.path.exists(system) and subprocess.run([system, "-c", "import fusepy"], capture_output=True).returncode == 0:
        return system
    return None


def mount_fuse(test, command, folder, needs):
    """Mounts the FUSE file system that `command` serves in the foreground
    on `folder`, in this process's own private mount namespace, until the
    test ends; skips, naming what is missing (`needs` names the program),
    where it cannot."""
    if not os.path.exists("/dev/fuse"):
        test.skipTest("needs /dev/fuse")
    from_proc("/proc/self/mountinfo")  # what umount reads to undo it
    reason = why_no_private_mounts()
    if reason:
        test.skipTest(reason)
    server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              preexec_fn=dies_with_the_test())
    test.addCleanup(server.wait)
    test.addCleanup(server.kill)
    end = time.monotonic() + 60
    while not os.path.ismount(folder):
        if server.poll() is not None or time.monotonic() > end:
            server.kill()
            said = server.stdout.read().decode(errors="replace").strip()
            test.skipTest("cannot mount %s here: %s" % (needs, said or "it did not mount in time"))
        time.sleep(0.01)
    test.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
