# SPDX-License-Identifier: MIT
"""The report's permission bits on POSIX."""

import os
import stat
import unittest

from e2e_settings import POSIX
from e2e_support import ScratchFolder, main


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


if __name__ == "__main__":
    main()
