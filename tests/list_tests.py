#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints, one a line, the tests of a unittest file as CLASS.METHOD (the
methods named test_... of each class), read from its source without
importing it."""
import ast
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    tree = ast.parse(f.read(), sys.argv[1])
for node in tree.body:
    if isinstance(node, ast.ClassDef):
        for item in node.body:
            if isinstance(item, ast.FunctionDef) and item.name.startswith("test"):
                print("%s.%s" % (node.name, item.name))
