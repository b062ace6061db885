#!/usr/bin/env python3
"""Checks that every source folder includes only folders below it.

The layers run from the lowest (the platform stand-ins) to the highest (the
engine and its plug-ins). A file may include headers of its own folder and
of any folder of a lower layer; an include of a higher layer is reported with
the line that makes it. Folders that share a layer may include each other.
Every folder that holds sources must be listed, so that a new folder gets a
place in the order on purpose.

Tests, benchmarks, fuzz targets and the applications sit above everything
and are not checked.

Usage: tools/check_layers.py [repository root]. Exit code 0 when the order
holds, 1 with a report otherwise.
"""
import os
import re
import sys

# Lowest first. An entry is a folder; a folder ending in "/..." stands for it
# and everything below it, as one layer.
LAYERS = [
    # The platform stand-ins, one per line so that new ones merge cleanly.
    [
        "platform/win32",
        "platform/d3d11",
        "platform/nvtristrip",
        "platform/renderdoc",
        "platform/dinput8",
        "platform/xinput",
        "platform/wmi",
        "platform/dbghelp",
        "platform/crashsender",
    ],
    ["common/commoncore"],
    ["common/commoncore/forward"],
    # Threads, locks, the engine heap, the string heap, errors, byte streams.
    ["scenegraph/os"],
    ["common/utilitythreading"],
    ["common/utility/uio"],
    ["common/utility/upr"],
    ["common/xml"],
    ["scenegraph/core"],
    ["scenegraph/io"],
    ["scenegraph/nodes"],
    ["scenegraph/animation"],
    ["scenegraph/renderdata"],
    ["scenegraph/render"],
    ["scenegraph/shading"],
    ["scenegraph/modifiers"],
    ["scenegraph/dx11"],
    # Helpers over everything above: database and texture utilities, built-in
    # shapes, drawing and camera helpers.
    ["scenegraph/extra"],
    # Meshes, welding and topology, triangle trees, bounding volumes, the
    # geometry helper and builder.
    ["scenegraph/geometry"],
    # Particle systems, behaviours and stream processing.
    ["scenegraph/particles"],
    ["scenegraph/init"],
    ["common/utility/uan"],
    ["common/utility/usn"],
    ["common/utility/urm"],
    # The engine's subsystems, and the plug-ins that share the engine's
    # interface headers, are one layer for now.
    ["engine/...", "game/...", "profileinterfacesteam/..."],
]

NOT_CHECKED = ("tests", "bench", "fuzz", "apps", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(folder, ranks, trees):
    if folder in ranks:
        return ranks[folder]
    for prefix, rank in trees:
        if folder == prefix or folder.startswith(prefix + "/"):
            return rank
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    ranks, trees = {}, []
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            if folder.endswith("/..."):
                trees.append((folder[:-4], rank))
            else:
                ranks[folder] = rank

    problems = []
    unplaced = set()
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root).replace(os.sep, "/")
        subdirectories[:] = [d for d in subdirectories if not d.startswith(".")]
        if relative == "." or relative.split("/")[0] in NOT_CHECKED or relative.startswith("build"):
            continue
        sources = [f for f in files if f.endswith(SOURCE_SUFFIXES)]
        if not sources:
            continue
        rank = layer_of(relative, ranks, trees)
        if rank is None:
            unplaced.add(relative)
            continue
        for name in sources:
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    if not os.path.exists(os.path.join(root, included)):
                        continue  # a system or same-folder header
                    target = os.path.dirname(included)
                    target_rank = layer_of(target, ranks, trees)
                    if target_rank is None:
                        unplaced.add(target)
                    elif target_rank > rank:
                        problems.append(f"{relative}/{name}:{number}: includes {included} ({target} is above {relative})")

    for folder in sorted(unplaced):
        problems.append(f"{folder}: holds sources but has no place in the layer order (tools/check_layers.py)")
    if problems:
        print("Layer order broken:")
        for problem in problems:
            print("  " + problem)
        return 1
    print(f"Layer order holds ({len(LAYERS)} layers).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
