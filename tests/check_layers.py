# SPDX-License-Identifier: MIT
"""Holds every include of the program's sources to the layers that the
build's links draw: a source in src/MODULE/ may include the headers of its
own module and of the modules MODULE links, and nothing else of the
project's; the program's entry may include what the program links. Every
form of include counts: quotes or angle brackets, and paths with "../",
which are resolved from the including file's folder. The links themselves
must point down: a module links only modules listed before it. Prints
each break, with its file and line, and exits 1; exits 0 when none.

usage: check_layers.py SOURCE_FOLDER LAYERS_FILE
  LAYERS_FILE  "MODULE: LINKED ..." lines, bottom first, then one
               "program FILE: LINKED ..." line, as src/CMakeLists.txt
               writes them
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def read_layers(layers_file):
    """The modules in order, what each may include, and the program's
    entry with what it may include."""
    order, allowed, program = [], {}, {}
    with open(layers_file) as f:
        for line in f:
            name, _, linked = line.partition(":")
            words = name.split()
            if not words:
                continue
            if words[0] == "program":
                for entry in words[1:]:
                    program[entry] = set(linked.split())
            else:
                order.append(words[0])
                allowed[words[0]] = {words[0]} | set(linked.split())
    return order, allowed, program


def upward_links(order, allowed):
    broken = []
    for place, module in enumerate(order):
        for linked in sorted(allowed[module] - {module}):
            if linked not in order[:place]:
                broken.append("%s links %s, which is not below it" % (module, linked))
    return broken


def module_of(include, path, source_folder, modules):
    """The project's module that `include`, written in the file at `path`,
    reaches, or None for anything else (the standard library, a system
    header)."""
    if include.startswith("."):
        reached = os.path.join(os.path.dirname(path), include)
    elif "/" in include:
        reached = os.path.join(source_folder, include)
    else:
        # Named alone: a header beside the file, of its own module.
        reached = os.path.join(os.path.dirname(path), include)
        if not os.path.exists(reached):
            return None
    relative = os.path.relpath(os.path.normpath(reached), source_folder)
    top = relative.split(os.sep)[0]
    return top if top in modules else None


def main(source_folder, layers_file):
    order, allowed, program = read_layers(layers_file)
    if not order:
        print("no layers in %s" % layers_file)
        return 1
    broken = upward_links(order, allowed)
    includes = 0
    for module in order:
        folder = os.path.join(source_folder, module)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cc", ".h")):
                continue
            entry = module + "/" + name
            may = program[entry] | {module} if entry in program else allowed[module]
            path = os.path.join(folder, name)
            with open(path) as source:
                for number, text in enumerate(source, 1):
                    match = INCLUDE.match(text)
                    if not match:
                        continue
                    reached = module_of(match.group(1), path, source_folder, allowed)
                    if reached is None:
                        continue
                    includes += 1
                    if reached not in may:
                        broken.append("%s:%d: %s includes %s, which it does not link" %
                                      (entry, number, "the program" if entry in program else module,
                                       text.strip()))
    for line in broken:
        print(line)
    print("%d modules, %d includes of theirs, %d breaks" % (len(order), includes, len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
