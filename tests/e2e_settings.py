# SPDX-License-Identifier: MIT
"""What the end-to-end tests are told about the program under test and
where it runs, read from the environment that CTest gives them.

Required (a test file run without one stops at once, naming it):
  CYCLOTHROW_PROGRAM     the executable under test
  CYCLOTHROW_RAND_HANDS  the helper built for the same target
  CYCLOTHROW_TARGET      the target's system as CMake names it ("Linux",
                         "Windows", ...); a Windows target writes CR LF
  CYCLOTHROW_VERSION     the version the program says it is
  CYCLOTHROW_PROGRESS_INTERVAL  the rounds per progress mark, as the
                         program's sources keep it

Optional (empty or unset where they do not apply):
  CYCLOTHROW_EMULATOR    a command to run both under (wine, qemu-s390x, ...)
  CYCLOTHROW_SANITIZED   set when the program is built with the sanitizers
  CYCLOTHROW_FAULTS      the fault library to preload, in a native glibc
                         build
  CYCLOTHROW_STAND_IN    a Windows helper that runs a command with a
                         standard output no shell hands over
  CYCLOTHROW_POSIX_ONLY  1 when the program is built with only POSIX.1-2008
                         declared, so without Linux's own calls
  CYCLOTHROW_SCRATCH     the folder under which each test keeps a folder of
                         its own (CTest gives one in the build folder; by
                         hand, the system's temporary folder)

What a test needs from the target (POSIX or Windows) and what it needs
from the way the target runs (natively, or under an emulator that stands
between the program and the system) are two separate questions.
"""

import os
import shlex
import sys
import tempfile


def required(name):
    """A setting without which no test means anything."""
    value = os.environ.get(name)
    if value is None:
        sys.exit("%s is not set: CTest sets it; by hand, set it as HACKING.md shows" % name)
    return value


PROGRAM = required("CYCLOTHROW_PROGRAM")
RAND_HANDS = required("CYCLOTHROW_RAND_HANDS")
SCRATCH = os.environ.get("CYCLOTHROW_SCRATCH") or tempfile.gettempdir()
# Rounds per mark in file mode, and so how often a run asks whether its
# report was deleted.
INTERVAL = int(required("CYCLOTHROW_PROGRESS_INTERVAL"))
WINDOWS = required("CYCLOTHROW_TARGET") == "Windows"
VERSION = required("CYCLOTHROW_VERSION")
POSIX = not WINDOWS
EMULATOR = shlex.split(os.environ.get("CYCLOTHROW_EMULATOR", ""))
UNDER_WINE = WINDOWS and bool(EMULATOR)
SANITIZED = bool(os.environ.get("CYCLOTHROW_SANITIZED"))
FAULTS = os.environ.get("CYCLOTHROW_FAULTS", "")
POSIX_ONLY = os.environ.get("CYCLOTHROW_POSIX_ONLY", "0") == "1"
STAND_IN = os.environ.get("CYCLOTHROW_STAND_IN", "")

# Wine's notes of its own would go into a standard error that a test reads
# whole.
QUIET_WINE = dict(os.environ, WINEDEBUG="-all")

# Reasons to skip that several files give.
LINUX_CALLS_ONLY = "the program is built with only POSIX declared, so without Linux's own calls"
CLOSING_IS_WINES = "closing a standard descriptor here would close wine's, not the program's"
NO_LIMIT_ON_WINDOWS = ("Windows has no file size limit, and one set here would pass to wine's own "
                       "server, which then cannot save its state")
