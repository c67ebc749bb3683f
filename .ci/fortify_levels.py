#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the _FORTIFY_SOURCE level in force for each compile command of a
build folder, as "LEVEL FILE" ("none" where it is not defined), read back
from the compiler itself: the command run again with -E -dM."""
import json
import re
import shlex
import subprocess
import sys

with open(sys.argv[1] + "/compile_commands.json", encoding="utf-8") as f:
    commands = json.load(f)
for entry in commands:
    words = shlex.split(entry["command"])
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MT", "-MF"):
            skip = True
        elif word not in ("-c", "-MD"):
            kept.append(word)
    macros = subprocess.run(kept + ["-E", "-dM"], cwd=entry["directory"], check=True,
                            capture_output=True, text=True).stdout
    level = re.search(r"^#define _FORTIFY_SOURCE (\S+)$", macros, re.M)
    print(level.group(1) if level else "none", entry["file"])
