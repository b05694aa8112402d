#!/usr/bin/env python3
"""Checks that the library's includes follow its module layering.

Every source under KelWDMMD.m/src/<module>/ and every public header belongs to a module: a public
header belongs to the module whose folder holds the source of the same name (or to the module the
table below gives it). A file may include files of its own module and of the modules its module is
allowed to use, never one of a module above it. Prints each offending include and exits 1 if
there is any; prints a one-line summary otherwise.
"""

import pathlib
import re
import sys

# Which modules each module may use. internal/ is the core's hidden machinery (the tree mechanics):
# it stands beside the core and every module may use it.
ALLOWED = {
    "core": {"internal"},
    "internal": {"core"},
    "spatial": {"core", "internal"},
    "bodies": {"spatial", "core", "internal"},
    "motion": {"bodies", "spatial", "core", "internal"},
    "change": {"bodies", "spatial", "core", "internal"},
    "record": {"change", "bodies", "spatial", "core", "internal"},
    "data": {"core", "internal"},
    "host": {"record", "change", "motion", "bodies", "spatial", "data", "core", "internal"},
}

# Public headers without a source of the same name.
HEADER_MODULES = {
    "KelWorldModelExport.h": "core",
    "KelHostInterface.h": "host",
    "KelIPerformingResource.h": "host",
    "KelIWDMBuild.h": "host",
    "KelIWDMBuildCustomPrd.h": "host",
    "KelIWDMExt.h": "host",
    "KelIWDMManager.h": "host",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


class LayerError(Exception):
    """A file or folder that belongs to no module."""


def module_files(root: pathlib.Path):
    """The library's files with their modules, and the module of each include text."""
    src = root / "KelWDMMD.m" / "src"
    public = root / "PublicInterfaces"

    module_of = {}  # include text -> module
    files = []  # (path, module)
    for module_dir in sorted(p for p in src.iterdir() if p.is_dir()):
        module = module_dir.name
        if module not in ALLOWED:
            raise LayerError(f"{module_dir.relative_to(root)}: a folder that is no known module")
        for path in sorted(module_dir.iterdir()):
            if path.suffix not in (".cpp", ".h"):
                continue
            files.append((path, module))
            if path.suffix == ".h":
                module_of[f"{module}/{path.name}"] = module
            else:
                module_of[path.stem + ".h"] = module
    module_of.update(HEADER_MODULES)

    for header in sorted(public.glob("*.h")):
        if header.name not in module_of:
            raise LayerError(
                f"{header.relative_to(root)}: belongs to no module (no source of that name)")
        files.append((header, module_of[header.name]))
    return files, module_of


def includes_between_modules(root: pathlib.Path):
    """Each include from one module into another: (path, module, included text, its module)."""
    files, module_of = module_files(root)
    for path, module in files:
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = module_of.get(included)
            if target is not None and target != module:
                yield path, module, included, target


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = 0
    arrows = 0
    try:
        for path, module, included, target in includes_between_modules(root):
            arrows += 1
            if target not in ALLOWED[module]:
                print(f"{path.relative_to(root)} ({module}) includes {included} ({target})")
                faults += 1
    except LayerError as error:
        print(error)
        return 1
    if faults:
        print(f"{faults} of {arrows} includes between modules run against the layering")
        return 1
    print(f"{arrows} includes between modules, all along the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
