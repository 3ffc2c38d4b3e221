#!/usr/bin/env python3
"""Checks the direction of includes in the back end and the desktop program.

- backend/base/ includes nothing else of the back end;
- no file under backend/ includes Qt, the desktop program or the command-line tool;
- the back end's subject folders never include the service above them;
- nothing under backend/ or cli/ includes the desktop program.

Usage: check_layers.py [SOURCE_DIR]. Prints each offending include and exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT = re.compile(r'^(Q[A-Za-z]*|Qt[A-Za-z]*/.*|q[a-z]+\.h)$')


def includes(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1), m.group(2)


def offences(root):
    for top in ("backend", "cli"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                for line, kind, target in includes(path):
                    where = f"{rel}:{line}: {target}"
                    if target.startswith("app/"):
                        yield where + " (the desktop program is above this file)"
                    if top != "backend":
                        continue
                    if QT.match(target):
                        yield where + " (the back end knows nothing of Qt)"
                    if target.startswith("cli/"):
                        yield where + " (the command-line tool is above the back end)"
                    if rel.startswith("backend/base/") and target.startswith("backend/") \
                            and not target.startswith("backend/base/"):
                        yield where + " (base includes nothing else of the back end)"
                    if rel.count("/") >= 2 and target == "backend/service.h":
                        yield where + " (the subjects are below the service)"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = list(offences(root))
    for o in found:
        print(o)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
