#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints, one a line, the classes of a unittest file that hold tests of
their own (methods named test_...), read from its source without
importing it."""
import ast
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    tree = ast.parse(f.read(), sys.argv[1])
for node in tree.body:
    if isinstance(node, ast.ClassDef) and any(
            isinstance(item, ast.FunctionDef) and item.name.startswith("test") for item in node.body):
        print(node.name)
