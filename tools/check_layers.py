#!/usr/bin/env python3
"""Checks the order of the folders: a kernel folder includes only folders below it, the
kernel includes nothing of platform/, appl/ or addin/, and appl/ and addin/ reach the
platform's host interfaces and shims but never the simulated host itself.

Prints one line per fault (file:line, the include, the two folders) and exits 1; exits 0
when the order holds. `--cycles` also prints the folder-level include cycles of the kernel.
Run from anywhere; tools/run_tests.sh runs it first.
"""
import os
import re
import sys

# Lowest first. A folder may include its own files and those of any folder before it.
ORDER = ["foundation", "geometry", "surface", "navigation", "grips", "legacy", "textio", "bfun",
         "patches", "extraction", "nurbs", "refine", "repair", "meshbuild", "symmetry", "fitting",
         "appl", "addin"]
KERNEL = ORDER[:ORDER.index("fitting") + 1]
RANK = {folder: i for i, folder in enumerate(ORDER)}

# include/cx4 holds headers of several levels: each one is ranked as the folder it belongs to.
# A new header there must be entered here.
CX4_LEVELS = {
    "mini_vector": "foundation",
    "Point": "geometry",
    "KnotVector": "geometry",
    "Nurbs4": "geometry",
}

# Upward includes that stay, each with its reason. Keep this short: an entry goes when its
# include goes (an entry that matches nothing is reported too).
ALLOWED = {
    ("navigation/GripWalker.h", "grips/GripHandle.h"):
        "the grip walker hands out grip handles: it walks the grips the mesh walker reaches",
    ("navigation/GripWalker.cpp", "grips/FnGrip.h"):
        "the grip walker reads grip positions and vertices of the grips it walks",
    ("navigation/SpokeWalker.cpp", "grips/FnGrip.h"):
        "the spoke walker steps along compound-grip spokes, which only the grips know",
}

INCLUDE = re.compile(r'\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")


def folder_of_include(path):
    """The folder an include names (None for the standard library and other libraries)."""
    top, _, rest = path.partition("/")
    if top == "cx4":
        return CX4_LEVELS.get(rest, "?" + path)
    if top in RANK or top == "platform":
        return top
    return None


def sources(root):
    """(folder, relative path) of every source file of the ordered folders and include/cx4."""
    for folder in ORDER:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if name.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(base, name)):
                yield folder, folder + "/" + name
    cx4 = os.path.join(root, "include", "cx4")
    if os.path.isdir(cx4):
        for name in sorted(os.listdir(cx4)):
            if os.path.isfile(os.path.join(cx4, name)):
                yield CX4_LEVELS.get(name, "?include/cx4/" + name), "include/cx4/" + name


def host_implementation(include):
    """The simulated host's own files: platform/Host* other than its interfaces and names."""
    name = include[len("platform/"):]
    return name.startswith("Host") and not name.endswith("Api.h") and name != "HostNames.h"


def check(root):
    faults = []
    used = set()
    edges = {}
    for folder, path in sources(root):
        if folder.startswith("?"):
            faults.append(f"{path}:1: a header of include/cx4 without a level: enter it in "
                          f"CX4_LEVELS of tools/check_layers.py")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                include = match.group(1)
                target = folder_of_include(include)
                if target is None or target == folder:
                    continue
                where = f"{path}:{number}: includes {include}:"
                if target.startswith("?"):
                    faults.append(f"{where} a header of include/cx4 without a level: enter it "
                                  f"in CX4_LEVELS of tools/check_layers.py")
                    continue
                if folder in KERNEL and target == "platform":
                    faults.append(f"{where} the kernel ({folder}) includes platform")
                    continue
                if target == "platform":
                    if host_implementation(include):
                        faults.append(f"{where} {folder} includes the simulated host "
                                      f"(only its *Api.h interfaces and HostNames.h)")
                    continue
                if folder in KERNEL:
                    edges.setdefault(folder, set()).add(target)
                if RANK[target] > RANK[folder]:
                    key = (path, include)
                    if key in ALLOWED:
                        used.add(key)
                        continue
                    faults.append(f"{where} {folder} includes {target}, a folder above it")
    for key in sorted(set(ALLOWED) - used):
        faults.append(f"tools/check_layers.py: the allowed include {key[1]} of {key[0]} is "
                      f"gone: take its entry out of ALLOWED")
    return faults, edges


def cycles(edges):
    """The strongly connected groups of more than one folder, lowest folder first."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group, key=RANK.get))

    for node in sorted(edges, key=RANK.get):
        if node not in index:
            visit(node)
    return groups


def main(argv):
    if "-h" in argv or "--help" in argv:
        print("usage: check_layers.py [--cycles]\n\n" + __doc__.strip())
        return 0
    unknown = [a for a in argv if a != "--cycles"]
    if unknown:
        print(f"check_layers.py: unknown argument {unknown[0]} (--help says more)", file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults, edges = check(root)
    for fault in faults:
        print(fault)
    if "--cycles" in argv:
        for group in cycles(edges):
            print("cycle: " + " <-> ".join(group))
    if faults:
        print(f"check_layers: {len(faults)} fault(s); the order is in README.md, Architecture")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
