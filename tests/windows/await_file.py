#!/usr/bin/env python3
"""Waits, however long it takes, for a file that a detached Windows program writes under Wine:
on the file system's own events (inotify on its folder), not by looking again and again.

    await_file.py [--nonempty | --count N] PATH [PID]

Ends with 0 once PATH exists (with --nonempty, once it holds a byte; with --count, PATH is a
pattern of names in one folder, and N of them must exist), or with 1 once the process PID, when
given, has ended without it (a pidfd, which becomes readable at the process's end)."""
import ctypes
import glob
import os
import select
import sys

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x8, 0x80, 0x100


def there(path, nonempty, count=None):
    if count is not None:
        return len(glob.glob(path)) >= count
    try:
        size = os.stat(path).st_size
    except FileNotFoundError:
        return False
    return size > 0 or not nonempty


def main(argv):
    nonempty = argv[:1] == ["--nonempty"]
    if nonempty:
        argv = argv[1:]
    count = None
    if argv[:1] == ["--count"]:
        count = int(argv[1])
        argv = argv[2:]
    path = argv[0]
    pid = int(argv[1]) if len(argv) > 1 else None
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init1(os.O_CLOEXEC)
    if watch < 0 or libc.inotify_add_watch(
            watch, os.fsencode(os.path.dirname(os.path.abspath(path))),
            IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0:
        sys.exit(f"await_file.py: cannot watch the folder of {path}: "
                 f"{os.strerror(ctypes.get_errno())}")
    waited = [watch]
    if pid is not None:
        try:
            waited.append(os.pidfd_open(pid))
        except ProcessLookupError:
            return 0 if there(path, nonempty, count) else 1
    # Looked at once after the watch is set, so that a file made before it is not missed.
    while not there(path, nonempty, count):
        ready, _, _ = select.select(waited, [], [])
        if watch in ready:
            os.read(watch, 65536)
        elif not there(path, nonempty, count):
            return 1
    return 0


sys.exit(main(sys.argv[1:]))
