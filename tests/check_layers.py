# SPDX-License-Identifier: MIT
"""Holds every include of the program's sources to the layers that the
build's links draw: a source in src/MODULE/ may include the headers of its
own module and of the modules MODULE links, and nothing else of the
project's. Prints each include that breaks the drawing, with its file and
line, and exits 1; exits 0 when none does.

usage: check_layers.py SOURCE_FOLDER LAYERS_FILE
  LAYERS_FILE  "MODULE: LINKED ..." lines, as src/CMakeLists.txt writes them
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"')


def main(source_folder, layers_file):
    allowed = {}
    with open(layers_file) as f:
        for line in f:
            module, _, linked = line.partition(":")
            allowed[module.strip()] = {module.strip()} | set(linked.split())
    broken = []
    for module in sorted(allowed):
        folder = os.path.join(source_folder, module)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cc", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path) as source:
                for number, text in enumerate(source, 1):
                    match = INCLUDE.match(text)
                    if match and match.group(1) in allowed and match.group(1) not in allowed[module]:
                        broken.append("%s:%d: %s includes %s, which it does not link" %
                                      (os.path.relpath(path, source_folder), number, module, text.strip()))
    for line in broken:
        print(line)
    if not allowed:
        print("no layers in %s" % layers_file)
        return 1
    print("%d modules, %d includes out of their layer" % (len(allowed), len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
