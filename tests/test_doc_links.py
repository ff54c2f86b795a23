#!/usr/bin/env python3
"""Every link of the README and docs/ leads somewhere: a file of the sources, and where it names
a section (#anchor) of a Markdown file, a heading of that file.

  test_doc_links.py SOURCE_DIR
"""

import os
import re
import sys


def anchor(title):
    # As GitHub makes them: lower case, punctuation dropped, spaces as hyphens.
    return re.sub(r"[^a-z0-9 _-]", "", title.strip().lower()).replace(" ", "-")


def headings(path):
    text = re.sub(r"^```.*?^```", "", open(path, encoding="utf-8").read(), flags=re.M | re.S)
    return {anchor(line.lstrip("#")) for line in text.splitlines() if re.match(r"#+ ", line)}


def main():
    source = sys.argv[1]
    pages = [os.path.join(source, "README.md")] + sorted(
        os.path.join(source, "docs", name) for name in os.listdir(os.path.join(source, "docs"))
        if name.endswith(".md"))
    faults = []
    count = 0
    for page in pages:
        text = re.sub(r"^```.*?^```", "", open(page, encoding="utf-8").read(), flags=re.M | re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue  # an address outside the sources: not ours to check
            count += 1
            path, _, section = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = os.path.relpath(page, source)
            if not os.path.exists(file):
                faults.append(f"{where}: {target}: no such file")
            elif section and (not file.endswith(".md") or section not in headings(file)):
                faults.append(f"{where}: {target}: no such section")
    for fault in faults:
        print(f"FAIL: {fault}")
    print(f"{count} links in {len(pages)} pages, {len(faults)} broken")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
