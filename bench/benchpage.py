"""What the bench's report scripts share: reading a run's machine.txt, the
targets' verdicts, and the sections of docs/benchmarks.md.

docs/benchmarks.md is written by several scripts. bench/run writes the page
anew; bench/plugin and bench/network each own a section of it, between
"<!-- NAME: written by bench/SCRIPT -->" and "<!-- /NAME -->", which bench/run
keeps in their order and each of those scripts replaces on its own.
"""
import os
import re

OWNED = re.compile(r"<!-- (\w+): written by bench/\w+ -->.*?<!-- /\1 -->\n", re.S)


def read_machine(path):
    """The KEY=VALUE lines of a run's machine.txt."""
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def verdict(ok):
    return "**met**" if ok else "**missed**"


def print_targets(targets):
    """targets: (what, ok, detail) tuples."""
    for what, ok, detail in targets:
        print(f"  {'met   ' if ok else 'MISSED'}  {what}: {detail}")


def owned_sections(doc):
    """The sections of doc that other scripts wrote, in their order ([] when
    there is no doc yet)."""
    if not os.path.exists(doc):
        return []
    with open(doc) as f:
        return [m.group(0) for m in OWNED.finditer(f.read())]


def put_section(doc, name, section):
    """Replaces section NAME of doc by section, or adds it at the end."""
    if os.path.exists(doc):
        with open(doc) as f:
            text = f.read()
    else:
        text = "# NORVALIX benchmarks\n"
    pattern = re.compile(rf"<!-- {name}: .*?<!-- /{name} -->\n?", re.S)
    if pattern.search(text):
        text = pattern.sub(lambda m: section, text)
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(doc, "w") as f:
        f.write(text)
