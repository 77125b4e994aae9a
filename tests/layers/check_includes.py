#!/usr/bin/env python3
"""Checks the layers of src/: a file includes only its own folder and the folders below it.

The order is the `layers` block of docs/architecture.md, drawn top to bottom; CMake builds its
libraries from the same block. A folder marked [app] may be included by app alone. Every folder of
src/ must stand in the block. Prints one line per fault (file, line, include) and exits 1 on any.

    check_includes.py <repository root>
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LAYER_LINE = re.compile(r"^([a-z_/]+)( +\[app\])?")


def read_layers(doc):
    """The folders bottom to top, and the set of those marked [app]."""
    folders, app_only, inside = [], set(), False
    with open(doc, encoding="utf-8") as text:
        for line in text:
            line = line.rstrip("\n")
            if line == "```layers":
                inside = True
            elif inside and line.startswith("```"):
                break
            elif inside:
                match = LAYER_LINE.match(line)
                if match:
                    folders.insert(0, match.group(1))
                    if match.group(2):
                        app_only.add(match.group(1))
    return folders, app_only


def layer_of(path, folders):
    """The layer a path under src/ (or an include path) belongs to: its longest listed folder."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = sys.argv[1]
    src = os.path.join(root, "src")
    folders, app_only = read_layers(os.path.join(root, "docs", "architecture.md"))
    if not folders:
        print("docs/architecture.md has no layers block")
        return 1
    rank = {folder: i for i, folder in enumerate(folders)}
    faults = []

    for entry in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, entry)) and entry not in rank:
            faults.append(f"src/{entry}: the folder is not in the layers of docs/architecture.md")

    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            own = layer_of(relative, folders)
            if own is None:
                continue  # its folder is reported above
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    target = layer_of(included, folders)
                    if target is None or target == own:
                        continue
                    if rank[target] > rank[own]:
                        faults.append(f"src/{relative}:{number}: includes \"{included}\": {target} stands above {own}")
                    elif target in app_only and own != "app":
                        faults.append(f"src/{relative}:{number}: includes \"{included}\": only app may include {target}")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layers of docs/architecture.md")
        return 1
    print(f"{len(folders)} layers, every include of src/ stands below its file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
