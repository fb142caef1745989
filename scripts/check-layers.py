#!/usr/bin/env python3
"""Keeps the include lines of the sources to the one-way module graph.

    text, log, results <- options <- search <- net <- walk <- transfer <- ftp <- sftp <- engine <- cli, gui

A core folder may include only itself and the folders to its left (results may use text and log,
log may use text). The front-ends may include every core folder and their own files. Exits with
status 1 and one line per offending include otherwise.
"""
import pathlib
import re
import sys

CORE_ORDER = ["text", "log", "results", "options", "search", "net", "walk", "transfer", "ftp", "sftp", "engine"]
ALLOWED = {module: set(CORE_ORDER[: i + 1]) for i, module in enumerate(CORE_ORDER)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".cpp"}


def includes(path):
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def check_core(src):
    problems = []
    for path in sorted((src / "core").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        module = path.relative_to(src / "core").parts[0]
        if module not in ALLOWED:
            problems.append(f"{path.relative_to(src.parent)}: folder '{module}' is not in the module graph")
            continue
        for number, target in includes(path):
            folder = target.split("/")[0] if "/" in target else None
            if folder is None:
                problems.append(f"{path.relative_to(src.parent)}:{number}: core includes name their folder: \"{target}\"")
            elif folder not in ALLOWED[module]:
                problems.append(f"{path.relative_to(src.parent)}:{number}: {module}/ may not include \"{target}\"")
    return problems


def check_front_end(src, name):
    root = src / name
    own = {p.name for p in root.iterdir() if p.is_dir()} if root.is_dir() else set()
    problems = []
    for path in sorted(root.rglob("*")) if root.is_dir() else []:
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        for number, target in includes(path):
            if "/" not in target:
                continue  # a file of the front-end itself
            folder = target.split("/")[0]
            if folder not in CORE_ORDER and folder not in own:
                problems.append(f"{path.relative_to(src.parent)}:{number}: {name}/ may not include \"{target}\"")
    return problems


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    problems = check_core(src) + check_front_end(src, "cli") + check_front_end(src, "gui")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("check-layers: includes against the module graph (see scripts/check-layers.py)",
              file=sys.stderr)
        return 1
    print("check-layers: every include follows the module graph")
    return 0


if __name__ == "__main__":
    sys.exit(main())
