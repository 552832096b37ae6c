#!/usr/bin/env python3
"""Namespaces follow folders: the code of a folder lives in `corvane::` followed by the
folder's path, `/` read as `::` (emu/core/ in `corvane::emu::core`), except that sim/'s
subfolders only sort the board's library by kind and share `corvane::sim`, and that the
firmware keeps its own (startup/, app/ and display/ in `corvane`, each display driver
module's controller description in `corvane::` and the module's name; platform/ in
`corvane::platform`, with the register and cell descriptions in `corvane::hw` and
`corvane::cells`). A file may reopen another folder's namespace beside its own (to declare a
class ahead, or an operator for a test's messages); tests live in `corvane::testing` or in
the namespace of the code they test.

Fails naming each file that opens a namespace its folder does not give it.

usage: namespaces_check.py SOURCE_DIR
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
SKIPPED = {".git", "build", "node_modules", "static"}
FIRMWARE = {
    "startup": {"corvane"},
    "app": {"corvane"},
    "display": {"corvane"},
    "platform": {"corvane::platform", "corvane::hw", "corvane::cells"},
}
# A sorting folder: what is under it shares the namespace of the folder itself.
SORTED_BY_KIND = {"sim"}
OPENS = re.compile(r"^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{", re.M)


def own_namespaces(folder, root):
    parts = folder.split("/")
    if parts[0] == "display":
        modules = {name[: -len(".cpp")] for name in os.listdir(os.path.join(root, "display"))
                   if name.endswith(".cpp")}
        return FIRMWARE["display"] | {"corvane::" + m for m in modules}
    if parts[0] in FIRMWARE:
        return FIRMWARE[parts[0]]
    if parts[0] in SORTED_BY_KIND:
        parts = parts[:1]
    return {"corvane::" + "::".join(parts)}


def sources(root):
    for directory, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in SKIPPED and not f.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.relpath(os.path.join(directory, name), root)
                yield path.replace(os.sep, "/")


def main():
    root = sys.argv[1]
    files = list(sources(root))
    opened = {}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            opened[path] = set(OPENS.findall(f.read()))
    folders = {os.path.dirname(p) for p in files if not p.startswith("tests/") and "/" in p}
    known = set().union(*(own_namespaces(folder, root) for folder in folders))

    wrong = []
    for path, names in sorted(opened.items()):
        if not names or "/" not in path:
            continue
        if path.startswith("tests/"):
            # A test's namespace: the testing one, or that of code the tree has.
            allowed = known | {"corvane::testing"} | {k + "::testing" for k in known}
            strangers = names - allowed
            if strangers:
                wrong.append(f"{path}: opens {', '.join(sorted(strangers))}, which no folder of "
                             "the tree has (tests use corvane::testing or the tested code's)")
            continue
        own = own_namespaces(os.path.dirname(path), root)
        strangers = names - known
        if not names & own or strangers:
            wrong.append(f"{path}: opens {', '.join(sorted(names))}; its folder's namespace is "
                         f"{' or '.join(sorted(own))}")
    if not files:
        sys.exit(f"no sources under {root}")
    for line in wrong:
        print(line)
    if wrong:
        sys.exit(1)
    print(f"{len(files)} sources, every one in its folder's namespace")


if __name__ == "__main__":
    main()
