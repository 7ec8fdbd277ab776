#!/usr/bin/env python3
"""Checks that every target includes only headers of what it links.

Every library exports the repository root as its include path, so any file
can include any module's header; the build alone does not stop a target from
using a module it does not link. This check does: for each target of the
build in BUILD_DIR (default build/), every `#include "..."` in its sources
that names a file of the repository must name a file of the target itself or
of a target it links, directly or through other targets. Exits non-zero and
names each include that breaks the rule.

The link graph comes from CMake's --graphviz output, the files of each
target from CMake's file API (codemodel-v2); both are produced by
re-running the configure step of BUILD_DIR.

    python3 scripts/check-includes.py [BUILD_DIR]
"""

import json
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def configure(build):
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a").close()
    out = os.path.join(build, "include-check")
    os.makedirs(out, exist_ok=True)
    dot = os.path.join(out, "targets.dot")
    subprocess.run(["cmake", "--graphviz=" + dot, build], check=True,
                   stdout=subprocess.DEVNULL)
    return dot


def link_graph(dot):
    """Target name -> names of the targets it links directly."""
    labels = {}
    edges = defaultdict(set)
    with open(dot) as f:
        text = f.read()
    for node, label in re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', text):
        labels[node] = label
    for a, b in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', text):
        edges[labels[a]].add(labels[b])
    return edges


def target_files(build):
    """Target name -> files of the target (absolute paths inside the repository)."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max(f for f in os.listdir(reply) if f.startswith("index-"))
    with open(os.path.join(reply, index)) as f:
        codemodel = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, codemodel)) as f:
        model = json.load(f)
    files = {}
    source_dir = model["paths"]["source"]
    for target in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, target["jsonFile"])) as f:
            data = json.load(f)
        paths = set()
        for source in data.get("sources", []):
            path = os.path.realpath(os.path.join(source_dir, source["path"]))
            if path.startswith(ROOT + os.sep) and not path.startswith(os.path.realpath(build)):
                paths.add(path)
        files[data["name"]] = paths
    return files


def closure(edges, name):
    seen, stack = {name}, [name]
    while stack:
        for other in edges.get(stack.pop(), ()):
            if other not in seen:
                seen.add(other)
                stack.append(other)
    return seen


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    edges = link_graph(configure(build))
    files = target_files(build)

    owners = defaultdict(set)
    for name, paths in files.items():
        for path in paths:
            owners[path].add(name)
    # A header listed in no target belongs to the targets of its folder.
    folder_owners = defaultdict(set)
    for path, names in owners.items():
        folder_owners[os.path.dirname(path)] |= names

    def owners_of(path):
        return owners.get(path) or folder_owners.get(os.path.dirname(path), set())

    faults = set()
    for name, paths in sorted(files.items()):
        reachable = closure(edges, name)
        for path in sorted(paths):
            if not path.endswith((".cpp", ".h")):
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                candidates = [os.path.join(os.path.dirname(path), included),
                              os.path.join(ROOT, included)]
                found = next((os.path.realpath(c) for c in candidates if os.path.isfile(c)), None)
                if found is None:
                    continue
                by = owners_of(found)
                if by and not by & reachable:
                    faults.add("%s: %s includes \"%s\" of %s, which %s does not link" % (
                        name, os.path.relpath(path, ROOT), included,
                        " / ".join(sorted(by)), name))
    if faults:
        print("check-includes: includes of modules a target does not link:", file=sys.stderr)
        for fault in sorted(faults):
            print("  " + fault, file=sys.stderr)
        return 1
    print("check-includes: %d targets include only what they link" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
