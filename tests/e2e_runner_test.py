# SPDX-License-Identifier: MIT
"""The runner that every end-to-end file shares: a test that ran nothing,
itself skipped or with every case skipped, shows as not run (status 77),
and a test with a case that ran shows as passed."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from e2e_support import ALL_SKIPPED, main

# A test file of its own, each method a way of running or skipping.
SAMPLE = textwrap.dedent("""
    import sys
    import unittest
    sys.path.insert(0, %r)
    from e2e_support import main

    class Sample(unittest.TestCase):
        def test_every_case_skips(self):
            for i in range(3):
                with self.subTest(i=i):
                    self.skipTest("needs what is not here")

        def test_one_case_runs(self):
            for i in range(3):
                with self.subTest(i=i):
                    if i:
                        self.skipTest("needs what is not here")

        def test_without_cases(self):
            pass

        @unittest.skip("needs what is not here")
        def test_skipped_whole(self):
            pass

    if __name__ == "__main__":
        main()
    """) % os.path.dirname(os.path.abspath(__file__))


class RunnerTest(unittest.TestCase):

    def test_a_test_that_ran_nothing_shows_as_not_run(self):
        with tempfile.TemporaryDirectory(prefix="cyclothrow-") as folder:
            path = os.path.join(folder, "sample.py")
            with open(path, "w") as f:
                f.write(SAMPLE)
            cases = [(["Sample.test_every_case_skips"], ALL_SKIPPED), (["Sample.test_skipped_whole"], ALL_SKIPPED),
                     (["Sample.test_one_case_runs"], 0), (["Sample.test_without_cases"], 0),
                     (["Sample.test_every_case_skips", "Sample.test_without_cases"], 0)]
            for tests, status in cases:
                with self.subTest(tests=tests):
                    done = subprocess.run([sys.executable, path] + tests, capture_output=True, timeout=120)
                    self.assertEqual(done.returncode, status, done.stderr.decode()[-2000:])


if __name__ == "__main__":
    main()
