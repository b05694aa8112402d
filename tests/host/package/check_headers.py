"""Compiles each installed header of the library on its own, as the first and only include of a
translation unit, with the build's compiler and warnings; then checks that a host compiled for
C++14 is told that the library needs C++17.

Usage: check_headers.py COMPILER PREFIX INCLUDEDIR EIGEN_INCLUDE_DIR [FLAG...]
"""
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile


def compile_alone(compiler, flags, header, root, standard):
    """The compiler's complaint about a unit that includes `header` alone, or None."""
    with tempfile.TemporaryDirectory() as scratch:
        unit = pathlib.Path(scratch) / "unit.cpp"
        unit.write_text(f'#include <{header.relative_to(root).as_posix()}>\n')
        result = subprocess.run([compiler, f"-std={standard}", "-fsyntax-only", *flags, str(unit)],
                                capture_output=True, text=True)
        return None if result.returncode == 0 else result.stderr


def main(compiler, prefix, includedir, eigen, *extra):
    root = pathlib.Path(prefix) / includedir
    library = root / "KelWorldModel"
    flags = [f"-I{library}", f"-I{library / 'platform'}", f"-I{root}", "-isystem", eigen, *extra]
    headers = sorted(library.rglob("*.h"))
    if not headers:
        return f"no header installed under {library}"
    failures = []
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        jobs = {pool.submit(compile_alone, compiler, flags, h, root, "c++17"): h for h in headers}
        for job, header in jobs.items():
            if job.result() is not None:
                failures.append(f"{header.relative_to(root)} does not compile alone:\n{job.result()}")
    told = compile_alone(compiler, flags, library / "KelBasicWorld.h", root, "c++14")
    if told is None or "KelWorldModel needs C++17" not in told:
        failures.append("a C++14 unit including KelBasicWorld.h is not told it needs C++17")
    if failures:
        return "\n".join(failures)
    print(f"{len(headers)} headers compile alone; a C++14 host is told to use C++17")
    return None


if __name__ == "__main__":
    failure = main(*sys.argv[1:])
    if failure:
        sys.exit(failure)
