"""A host in Python: ctypes opens the plug-in (which links the world model library), builds a world
through the plug-in's C entry on a thread of its own, closes the plug-in and checks in
/proc/self/maps that the library has gone with it.

Usage: python_host.py PLUGIN LIBRARY_SONAME
"""
import _ctypes
import ctypes
import os
import sys
import threading
import time


def is_mapped(name):
    with open("/proc/self/maps") as maps:
        return any(name in line for line in maps)


def main(plugin_path, soname):
    if is_mapped("libstdc++"):
        return "the C++ standard library is mapped before the plug-in is opened"
    if is_mapped(soname):
        return "the library is mapped before the plug-in is opened"
    plugin = ctypes.CDLL(plugin_path, mode=ctypes.RTLD_LOCAL)
    entry = plugin.kelWorldPluginRun
    entry.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    entry.restype = ctypes.c_int
    report = ctypes.create_string_buffer(256)
    result = []
    # A thread that has run a propagation keeps the library until it ends, so the world is built
    # on a thread of its own.
    thread = threading.Thread(target=lambda: result.append(entry(report, len(report))))
    thread.start()
    thread.join()
    # join() returns before the system thread has ended (and run the library's thread-local
    # destructors, which hold the library until then): wait until this is the only thread.
    for _ in range(3000):
        if len(os.listdir("/proc/self/task")) == 1:
            break
        time.sleep(0.01)
    if not result or result[0] <= 0:
        return "the plug-in failed: " + report.value.decode()
    handle = plugin._handle
    del entry, plugin
    _ctypes.dlclose(handle)
    if is_mapped(soname):
        return "the library is still mapped after its plug-in was closed"
    print(f"built a world with {result[0]} classes registered; the library was unmapped")
    return None


if __name__ == "__main__":
    failure = main(sys.argv[1], sys.argv[2])
    if failure:
        sys.exit(failure)
