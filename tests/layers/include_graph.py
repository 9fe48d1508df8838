#!/usr/bin/env python3
"""Fails when a source of the installer includes a header of a higher layer.

The layers, bottom to top: the portable archive, the base, the setup script,
the engine, the wizard and dialogs, the program. A folder's rank is that of
the first layer its path starts with; an include names its header by its path
below setup/ ("engine/install/copy.h") or, inside one folder, by its bare
name.

    include_graph.py SETUP_DIR     check the tree
    include_graph.py --self-test   check that an upward include is caught
"""
import os
import re
import sys
import tempfile

LAYERS = ["archive", "base", "script", "engine", "gui", "control"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank(rel_path):
    top = rel_path.replace("\\", "/").split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def violations(setup_dir):
    found = []
    for root, _, files in os.walk(setup_dir):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, setup_dir)
            own = rank(rel)
            if own is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                if "/" not in header:
                    continue  # a neighbour in the same folder
                other = rank(header)
                if other is None:
                    found.append(f"{rel}: includes \"{header}\", which is in no layer")
                elif other > own:
                    found.append(f"{rel}: includes \"{header}\" of the higher layer {LAYERS[other]}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "engine"))
        os.makedirs(os.path.join(d, "gui"))
        with open(os.path.join(d, "gui", "page.cpp"), "w") as f:
            f.write('#include "engine/phases.h"\n')
        with open(os.path.join(d, "engine", "step.cpp"), "w") as f:
            f.write('#include "base/box.h"\n')
        if violations(d):
            return ["a downward include was refused"]
        with open(os.path.join(d, "engine", "bad.cpp"), "w") as f:
            f.write('#include "gui/pages.h"\n')
        if len(violations(d)) != 1:
            return ["an upward include was not caught"]
    return []


def main():
    problems = self_test() if sys.argv[1:] == ["--self-test"] else violations(sys.argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
