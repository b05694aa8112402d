#!/usr/bin/env python3
"""Checks that the public headers state the cost and the locks of every documented operation.

For each public member function of PublicInterfaces/*.h that has a doc comment (/// lines), the
comment, or the doc comment of its class where one rule covers every operation, must say a word
on cost (constant, linear, O(...), costs, ...) and one on locks (lock, Lock). A comment that
starts with "See " points to the text that does; deleted functions and members of classes
declared in a protected or private part are not operations a host calls. Prints each
declaration that falls short with its file and line and exits 1 if there is any; prints a
one-line summary otherwise.
"""

import pathlib
import re
import sys

COST = re.compile(r"\b(constant|linear|logarithmic|quadratic|amorti[sz]ed|costs?)\b|\bO\(",
                  re.IGNORECASE)
LOCK = re.compile(r"lock", re.IGNORECASE)
CLASS = re.compile(r"^\s*(?:template\s*<.*>\s*)?(class|struct)\s+(?:KEL_EXPORT\s+)?\w+[^;]*$")
ACCESS = re.compile(r"^\s*(public|protected|private)\s*:")
NOT_FUNCTION = re.compile(r"^\s*(#|using\b|typedef\b|enum\b|static_assert\b|friend\b|template\b"
                          r"|class\b|struct\b|[A-Z_]+\()")


def code_of(line):
    """The line without its comment and string literals, for counting braces."""
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
    return line.split("//", 1)[0]


def check(path):
    """The (line, declaration, missing) of each documented public operation that falls short."""
    lines = path.read_text(encoding="utf-8").splitlines()
    faults = []
    depth = 0
    # One entry per open class: [depth inside its body, access, its doc comment, whether it is
    # reachable from outside (top level, or declared public in a reachable class)].
    classes = []
    doc = []
    pending_class = None
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("///"):
            doc.append(stripped[3:])
            continue
        if re.match(r"template\s*<.*>$", stripped):
            # The doc comment above a template belongs to the declaration after it.
            continue
        comment, doc = " ".join(doc), []
        if classes and depth == classes[-1][0] and ACCESS.match(line):
            classes[-1][1] = ACCESS.match(line).group(1)
        elif CLASS.match(line) and not stripped.endswith(";"):
            reachable = not classes or (classes[-1][1] == "public" and classes[-1][3])
            pending_class = (CLASS.match(line).group(1), comment, reachable)
        elif (comment and classes and depth == classes[-1][0] and classes[-1][1] == "public"
              and classes[-1][3] and not NOT_FUNCTION.match(line)):
            declaration = stripped
            j = i
            while not re.search(r"[;{]", code_of(lines[j])) and j + 1 < len(lines):
                j += 1
                declaration += " " + lines[j].strip()
            head = re.split(r"[;{]|\s=\s", declaration, 1)[0]
            deleted = re.search(r"=\s*delete\s*;", declaration)
            if "(" in head and not deleted and not comment.lstrip().startswith("See "):
                scope = comment + " " + classes[-1][2]
                missing = [name for name, word in (("cost", COST), ("locks", LOCK))
                           if not word.search(scope)]
                if missing:
                    faults.append((i + 1, head.strip(), missing))
        for char in code_of(line):
            if char == "{":
                depth += 1
                if pending_class:
                    kind, class_doc, reachable = pending_class
                    access = "public" if kind == "struct" else "private"
                    classes.append([depth, access, class_doc, reachable])
                    pending_class = None
            elif char == "}":
                if classes and depth == classes[-1][0]:
                    classes.pop()
                depth -= 1
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    headers = sorted((root / "PublicInterfaces").glob("*.h"))
    count = 0
    for header in headers:
        for line, declaration, missing in check(header):
            print(f"{header.relative_to(root)}:{line}: no word on {' or '.join(missing)}: "
                  f"{declaration}")
            count += 1
    if count:
        print(f"{count} documented public operations do not state their cost or locks")
        return 1
    print(f"header docs: every documented public operation of {len(headers)} headers states "
          "its cost and locks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
