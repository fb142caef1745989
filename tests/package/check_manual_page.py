#!/usr/bin/env python3
"""Checks a manual page against the program's --help: every long option --help prints is a term
of the page's option list, and every option the page lists is one --help prints, so a page cannot
fall behind the program or describe an option it no longer has.

    check_manual_page.py PROGRAM PAGE.1

PAGE.1 is the roff the build made from the page's source. Exits with status 1 and one line per
difference otherwise.
"""
import re
import subprocess
import sys

LONG_OPTION = re.compile(r"(?<![\w-])--[a-z0-9][a-z0-9-]*")


def help_options(program):
    text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    return set(LONG_OPTION.findall(text))


def page_terms(page):
    """The options named by the terms of the page's definition lists: a term is the line
    before an indented block (.RS)."""
    with open(page, encoding="utf-8") as file:
        lines = file.read().splitlines()
    options = set()
    for line, following in zip(lines, lines[1:]):
        if not following.startswith(".RS") or line.startswith("."):
            continue
        text = re.sub(r"\\f[BIRP]|\\&", "", line).replace("\\-", "-")
        if text.startswith("-"):
            options.update(LONG_OPTION.findall(text))
    return options


def main():
    program, page = sys.argv[1:3]
    in_help = help_options(program)
    in_page = page_terms(page)
    problems = [] if in_help else [f"{program} --help names no option"]
    problems += [f"{page}: {option} (in --help) is not described" for option in sorted(in_help - in_page)]
    problems += [f"{page}: {option} is described but --help has no such option" for option in sorted(in_page - in_help)]
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{page}: all {len(in_help)} options of --help are described")
    return 0


if __name__ == "__main__":
    sys.exit(main())
