#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks what Windows shows of a program or an installer: its version
resource, and for the program its manifest and icon.

usage: windows_resources.py program|installer FILE VERSION COPYRIGHT
Prints what it found; exits 1 with the reason when something is missing.
"""
import sys

import pefile

kind, path, version, copyright_line = sys.argv[1:5]
pe = pefile.PE(path)
problems = []

strings = {}
for info in getattr(pe, "FileInfo", []) or []:
    for entry in info:
        for table in getattr(entry, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
print("%s: %s" % (path, strings))

quad = tuple(int(p) for p in (version + ".0").split(".")[:4])
if fixed is None:
    problems.append("no fixed version information")
else:
    got = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
           fixed.FileVersionLS & 0xFFFF)
    product = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16,
               fixed.ProductVersionLS & 0xFFFF)
    if got != quad or product != quad:
        problems.append("fixed versions %s and %s, not %s" % (got, product, quad))

wanted = {"ProductVersion": version, "FileVersion": version, "LegalCopyright": copyright_line,
          "ProductName": "cyclothrow"}
if kind == "program":
    wanted.update({"OriginalFilename": "cyclothrow.exe", "InternalName": "cyclothrow"})
for key in ("FileDescription", "CompanyName"):
    if not strings.get(key):
        problems.append("no " + key)
for key, value in wanted.items():
    if strings.get(key) != value:
        problems.append("%s is %r, not %r" % (key, strings.get(key), value))

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
types = {}
for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    types[entry.id] = entry
for needed in (RT_ICON, RT_GROUP_ICON):
    if needed not in types:
        problems.append("no icon (resource type %d)" % needed)
if kind == "program":
    if RT_MANIFEST not in types:
        problems.append("no manifest")
    else:
        leaf = types[RT_MANIFEST].directory.entries[0].directory.entries[0].data.struct
        manifest = pe.get_data(leaf.OffsetToData, leaf.Size).decode("utf-8", "replace")
        for text in ('level="asInvoker"', "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"):
            if text not in manifest:
                problems.append("the manifest lacks " + text)

if problems:
    print("%s: %s" % (path, "; ".join(problems)), file=sys.stderr)
    sys.exit(1)
