"""Checks that the C++ snippets of the README's "Writing a host" section, and the analysis one
that opens "Change tracking", are the code of examples/host_quickstart.cpp, which the build
compiles and the tests run: each snippet, cut at its "// ..." lines, must appear in the program
piece by piece, in order, each piece as a run of consecutive lines (indentation aside).

Usage: readme_snippets.py README PROGRAM
"""
import re
import sys

# The README's parts whose snippets come from the program: a section heading and the text that
# ends the part (None: the next section).
PARTS = [("## Writing a host", None), ("## Change tracking", "A change is told two ways.")]
ELISION = "// ..."


def snippets(readme):
    found = []
    for heading, end in PARTS:
        part = readme.split(heading, 1)[1].split("\n## ", 1)[0]
        if end is not None:
            part = part.split(end, 1)[0]
        found += re.findall(r"```cpp\n(.*?)```", part, re.S)
    return found


def pieces(snippet):
    piece = []
    for line in snippet.splitlines():
        if line.strip() == ELISION:
            if piece:
                yield piece
            piece = []
        elif line.strip():
            piece.append(line.strip())
    if piece:
        yield piece


def find(piece, program, start):
    """The index after the first run of `piece` in `program` at or after `start`, or -1."""
    for i in range(start, len(program) - len(piece) + 1):
        if program[i:i + len(piece)] == piece:
            return i + len(piece)
    return -1


def main(readme_path, program_path):
    readme = open(readme_path, encoding="utf-8").read()
    program = [line.strip() for line in open(program_path, encoding="utf-8").read().splitlines()]
    program = [line for line in program if line]
    found = snippets(readme)
    if not found:
        return "no C++ snippet in the parts checked"
    failures = []
    for number, snippet in enumerate(found, 1):
        at = 0
        for piece in pieces(snippet):
            at = find(piece, program, at)
            if at < 0:
                failures.append(f"snippet {number} is not in the program as written:\n  " +
                                "\n  ".join(piece))
                break
    if failures:
        return "\n".join(failures)
    print(f"{len(found)} snippets are the program's code")
    return None


if __name__ == "__main__":
    failure = main(*sys.argv[1:])
    if failure:
        sys.exit(failure)
