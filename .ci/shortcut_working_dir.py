#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the working folder that a Windows shortcut (.lnk) starts in.

The shell link format: a 76-byte header whose flags say which parts
follow, an optional item list and link information, each led by its size,
then counted strings (the name, the relative path, the working folder, …),
in UTF-16 when the flags say so.
"""
import struct
import sys

HAS_ITEM_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 1, 2, 4, 8, 16
IS_UNICODE = 0x80


def working_dir(data):
    if data[:4] != b"\x4c\x00\x00\x00":
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ITEM_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    width = 2 if flags & IS_UNICODE else 1
    for part in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
        if not flags & part:
            if part == HAS_WORKING_DIR:
                return ""
            continue
        count = struct.unpack_from("<H", data, at)[0]
        text = data[at + 2:at + 2 + count * width]
        at += 2 + count * width
        if part == HAS_WORKING_DIR:
            return text.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
    return ""


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(working_dir(f.read()))
