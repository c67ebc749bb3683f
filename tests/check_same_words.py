# SPDX-License-Identifier: MIT
"""Holds README.md and the manual page to the same words where both tell a
user the same thing. Each such passage is marked in both files by name:

  README.md:  <!-- same words in the manual: NAME -->  ...  <!-- end -->
  manual:     .\\" same words in README.md: NAME  ...  .\\" end

The manual's passage is rendered by mandoc, the README's read as Markdown
with its marks of code, emphasis and list items dropped, and the two must
be the same words in the same order. Prints each passage that differs,
with the words around the first difference, and exits 1; exits 0 when all
agree, and 77 when mandoc is missing.

usage: check_same_words.py README MANUAL
"""

import difflib
import re
import shutil
import subprocess
import sys

README_MARK = re.compile(r"<!-- same words in the manual: (\S+) -->(.*?)<!-- end -->", re.S)
MANUAL_MARK = re.compile(r'^\.\\" same words in README\.md: (\S+)\n(.*?)^\.\\" end$', re.S | re.M)


def passages(pattern, text):
    found = {}
    for match in pattern.finditer(text):
        name = match.group(1)
        if name in found:
            sys.exit("passage %s is marked twice" % name)
        found[name] = match.group(2)
    return found


def readme_words(markdown):
    text = re.sub(r"^\s*- ", " ", markdown, flags=re.M)
    return text.replace("`", "").replace("**", "").split()


def manual_words(roff):
    page = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=1000"], input=".TH X 6\n.SH X\n" + roff,
                          capture_output=True, text=True, check=True).stdout
    lines = [line for line in re.sub(".\b", "", page).splitlines() if line.strip()]
    # Between the title's line and the footer's, the section's heading
    # starts in the first column and the passage is indented.
    body = [line for line in lines[1:-1] if line.startswith(" ")]
    return [word for word in " ".join(body).split() if word != "\u2022"]


def difference(ours, theirs):
    matcher = difflib.SequenceMatcher(None, ours, theirs, autojunk=False)
    for tag, a, b, c, d in matcher.get_opcodes():
        if tag != "equal":
            context = " ".join(ours[max(0, a - 6):a])
            return "after \"%s\": README.md says \"%s\", the manual \"%s\"" % (
                context, " ".join(ours[a:b + 3]), " ".join(theirs[c:d + 3]))
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    if shutil.which("mandoc") is None:
        print("skipped: rendering the manual needs mandoc (apt-get install mandoc)")
        return 77
    with open(sys.argv[1], encoding="utf-8") as f:
        readme = passages(README_MARK, f.read())
    with open(sys.argv[2], encoding="utf-8") as f:
        manual = passages(MANUAL_MARK, f.read())
    broken = []
    if not readme:
        broken.append("README.md marks no passage")
    for name in sorted(readme.keys() ^ manual.keys()):
        broken.append("passage %s is marked in %s only" % (name, "README.md" if name in readme else "the manual"))
    for name in sorted(readme.keys() & manual.keys()):
        differs = difference(readme_words(readme[name]), manual_words(manual[name]))
        if differs:
            broken.append("passage %s differs %s" % (name, differs))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
