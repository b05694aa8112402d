"""Builds a host program against the installed library with nothing but pkg-config's flags (and
the C++17 the headers ask for), then runs it.

Usage: pkgconfig_host.py COMPILER PREFIX LIBDIR SOURCE OUTPUT [FLAG...]
"""
import os
import shlex
import subprocess
import sys


def main(compiler, prefix, libdir, source, output, *extra):
    environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, libdir, "pkgconfig"))
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "KelWorldModel"], env=environment,
                           check=True, capture_output=True, text=True).stdout
    library_dir = os.path.join(prefix, libdir)
    command = [compiler, "-std=c++17", *extra, source, "-o", output, *shlex.split(flags),
               f"-Wl,-rpath,{library_dir}"]
    built = subprocess.run(command, capture_output=True, text=True)
    if built.returncode != 0:
        return "the host does not build with pkg-config's flags:\n" + " ".join(command) + "\n" + \
            built.stderr
    ran = subprocess.run([output], capture_output=True, text=True)
    if ran.returncode != 0:
        return f"the host built with pkg-config's flags failed:\n{ran.stdout}{ran.stderr}"
    print(f"built and ran {os.path.basename(source)} with: {flags.strip()}")
    return None


if __name__ == "__main__":
    failure = main(*sys.argv[1:])
    if failure:
        sys.exit(failure)
