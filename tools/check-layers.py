#!/usr/bin/env python3
"""Checks that the source folders include each other only downward.

The layers, lowest first:
    platform, crypto, transport, input, imaging
    protocol (with protocol/decoders), settings
    pacing
    session
    keyring
    ui
    app, tools/snapshot

A file may include headers of its own folder and of the folders its folder
is allowed to use (ALLOWED below, taken transitively). Tests, benchmarks and
the fuzzer sit on top and are not checked. Also fails on an include cycle
between files, which the folder rule alone would allow within one folder.

The window and its dialogs reach the engine through the connection object
only: a file in ui/ may include from the engine's folders (transport,
protocol, pacing, session) nothing but the connection object's header
(UI_ENGINE_GATEWAY), which names the engine's vocabulary it needs.

Prints one line per offending include and exits 1 when there is any.
"""
import os
import re
import sys

# The folders each folder may use directly; what they may use is allowed too.
ALLOWED = {
    "platform": [],
    "crypto": [],
    "transport": [],
    "input": [],
    "imaging": [],
    "settings": ["platform"],
    "protocol": ["transport", "crypto", "input"],
    "protocol/decoders": ["protocol"],
    "pacing": ["protocol"],
    "session": ["pacing"],
    "keyring": ["session"],
    "ui": ["session", "keyring", "settings", "imaging", "platform"],
    "app": ["ui"],
    "tools/snapshot": ["session", "imaging", "platform"],
}

# The engine's folders, and the only headers of theirs ui/ may include.
ENGINE_FOLDERS = {"transport", "protocol", "protocol/decoders", "pacing", "session"}
UI_ENGINE_GATEWAY = {"session/VNCConnection.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def closure(folder):
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        for g in ALLOWED[f]:
            if g not in seen:
                seen.add(g)
                todo.append(g)
    return seen


def folder_of(path):
    d = os.path.dirname(path)
    return d if d in ALLOWED else None


def main(root):
    os.chdir(root)
    problems = []
    edges = {}
    for folder in ALLOWED:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            allowed = closure(folder) | {folder}
            # A decoder file may use the engine's headers, and the engine
            # the decoders': the subfolder is part of the protocol layer.
            if folder == "protocol":
                allowed.add("protocol/decoders")
            edges[path] = []
            with open(path, encoding="utf-8") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.exists(target):
                        # Includes relative to the file (same folder).
                        local = os.path.join(folder, target)
                        if os.path.exists(local):
                            edges[path].append(local)
                        continue
                    edges[path].append(target)
                    tfolder = folder_of(target)
                    if tfolder is None:
                        problems.append(f"{path}:{lineno}: includes {target}, outside the layered folders")
                    elif tfolder not in allowed:
                        problems.append(f"{path}:{lineno}: {folder} must not include {target} ({tfolder})")
                    elif folder == "ui" and tfolder in ENGINE_FOLDERS and target not in UI_ENGINE_GATEWAY:
                        problems.append(f"{path}:{lineno}: ui reaches the engine only through "
                                        f"{', '.join(sorted(UI_ENGINE_GATEWAY))}, not {target}")

    # File-level cycles, by depth-first search.
    state = {}

    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in edges.get(node, []):
            if state.get(nxt) == 1:
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [])

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print(f"layers: {len(edges)} files include only downward")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
