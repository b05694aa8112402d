"""Checks the dynamic symbol table of the installed library: it must define no symbol of the
standard library (std, __gnu_cxx) or of Eigen, only the library's own API.

Usage: check_exports.py LIBRARY
"""
import re
import subprocess
import sys

FOREIGN = ("std::", "__gnu_cxx::", "__cxxabiv1::", "Eigen::")
RECORDS = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
           "construction vtable for ", "guard variable for ", "non-virtual thunk to ",
           "virtual thunk to ")


def entity(name):
    """The qualified name of the entity a demangled symbol names: the record prefix ("typeinfo
    for ") and a function template's return type dropped, the parameters cut off."""
    for prefix in RECORDS:
        if name.startswith(prefix):
            name = name[len(prefix):]
    # Operators whose spelling holds brackets: operator(), operator<, operator<<, operator->.
    name = re.sub(r"operator(\(\)|<=>|<<=|>>=|<<|>>|<=|>=|->\*|->|<|>)", "operator@", name)
    depth, start = 0, 0
    for i, c in enumerate(name):
        if c in "<(":
            if c == "(" and depth == 0:
                return name[start:i]
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == " " and depth == 0:
            start = i + 1
    return name[start:]


def main(library):
    lines = subprocess.run(["nm", "-D", "--defined-only", "--demangle", library], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    names = [line.split(" ", 2)[2] for line in lines if line.count(" ") >= 2]
    foreign = [n for n in names if entity(n).startswith(FOREIGN)]
    if not names:
        return "no symbol defined in " + library
    if foreign:
        return f"{len(foreign)} foreign symbols exported, for example:\n  " + "\n  ".join(
            foreign[:20])
    print(f"{len(names)} symbols exported, none of the standard library or Eigen")
    return None


if __name__ == "__main__":
    failure = main(sys.argv[1])
    if failure:
        sys.exit(failure)
