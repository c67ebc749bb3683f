# SPDX-License-Identifier: MIT
"""Empties the tests' scratch home before a run of the suite, with
whatever a test killed in mid-run left there.

usage: empty_scratch.py FOLDER
"""

import os
import sys

from e2e_process import remove_folder

remove_folder(sys.argv[1])
os.makedirs(sys.argv[1])
