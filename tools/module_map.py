#!/usr/bin/env python3
"""Draws the library's module map from its real includes, as a Mermaid graph.

An arrow from one module to another means that files of the first include files of the second. The layering the arrows must follow is the one
tools/check_layers.py checks. Prints the graph; with --check FILE, exits 1 unless FILE (the
architecture page) shows the graph as the includes draw it today.
"""

import argparse
import pathlib
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
from check_layers import ALLOWED, includes_between_modules  # noqa: E402

# Top to bottom: the order in which the modules are drawn.
ORDER = ["host", "record", "change", "motion", "data", "bodies", "spatial", "core", "internal"]


def module_map(root: pathlib.Path) -> str:
    arrows = {(module, target) for _, module, _, target in includes_between_modules(root)}
    assert set(ORDER) == set(ALLOWED)
    lines = ["```mermaid", "flowchart TD"]
    lines += [f"  {module}[{module}/]" for module in ORDER]
    lines += [f"  {module} --> {target}"
              for module in ORDER for target in ORDER if (module, target) in arrows]
    lines.append("```")
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=".")
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    graph = module_map(pathlib.Path(args.root).resolve())
    if args.check is None:
        sys.stdout.write(graph)
        return 0
    if graph in pathlib.Path(args.check).read_text(encoding="utf-8"):
        return 0
    print(f"{args.check} does not show the module map as the includes draw it; it is now:")
    sys.stdout.write(graph)
    return 1


if __name__ == "__main__":
    sys.exit(main())
