#!/usr/bin/env python3
"""The release installer where nothing else is.

The release build's sample installer, its Setup.ex_ replaced by the static build of the sample
second stage (hzl extract, pack and bundle with the release stub), goes into a root folder that
holds nothing else but an empty /tmp: no C library, no program interpreter, no /dev, /proc or
shell. There, entered with chroot, the installer does its whole run: the work folder under /tmp
with the ten rows, Setup.exe expanded from Setup.ex_ and started, which writes its report. This
script becomes the child subreaper, so that it waits for the second stage as well, which the
pre-installer does not wait for; every process of the run must exit 0. Outside the root the work
folder is compared with the rows and with the second stage the build linked.

    installer_empty_root.py [RELEASE_BUILD]     by default build/release; skips unless root
"""
import ctypes
import shutil
import filecmp
import os
import subprocess
import sys
import tempfile

PR_SET_CHILD_SUBREAPER = 36


def fail(message):
    print(f"installer_empty_root: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    hzl = os.path.join(build, "bin", "hzl")
    sample = os.path.join(build, "bin", "preinstaller")
    stub = os.path.join(build, "lib", "preinstaller", "stub")
    setup = os.path.join(build, "bin", "second_stage_static")
    for path in (hzl, sample, stub, setup):
        if not os.path.isfile(path):
            fail(f"{path} missing: build {build} first (cmake --workflow --preset release)")
    if os.geteuid() != 0:
        print("installer_empty_root: SKIPPED, chroot needs root (CI runs it as root)", file=sys.stderr)
        return 0

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail(f"cannot become the child subreaper: {os.strerror(ctypes.get_errno())}")

    with tempfile.TemporaryDirectory() as scratch:
        rows = os.path.join(scratch, "rows")
        installer = os.path.join(scratch, "installer")
        subprocess.run([hzl, "extract", "-q", "-o", rows, sample], check=True)
        subprocess.run([hzl, "pack", "-q", "-f", "-o", os.path.join(rows, "Setup.ex_"), setup],
                       check=True)
        subprocess.run([hzl, "bundle", "-q", "--stub", stub, "-o", installer, rows], check=True)
        names = sorted(os.listdir(rows))
        if len(names) != 10:
            fail(f"hzl extract gave {len(names)} rows, not 10")

        root = os.path.join(scratch, "root")
        os.mkdir(root)
        subprocess.run(["cp", installer, os.path.join(root, "preinstaller")], check=True)
        tmp = os.path.join(root, "tmp")
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)

        # The run, and every program it starts: each one waited for, none may fail.
        chroot = shutil.which("chroot") or "/usr/sbin/chroot"
        started = subprocess.Popen([chroot, root, "/preinstaller"], env={"PATH": "/"})
        statuses = {}
        while True:
            try:
                pid, status = os.wait()
            except ChildProcessError:
                break
            statuses[pid] = status
        started.returncode = 0  # reaped above
        if statuses.get(started.pid) != 0:
            fail(f"the pre-installer's run failed in the empty root (wait status {statuses.get(started.pid)})")
        if len(statuses) < 2:
            fail("the pre-installer started no second stage")
        failed = {pid: status for pid, status in statuses.items() if status != 0}
        if failed:
            fail(f"a program of the run failed in the empty root: {failed}")

        folders = os.listdir(tmp)
        if folders != ["Inst-Setup_Zandro"]:
            fail(f"/tmp of the root holds {folders}, not the one work folder Inst-Setup_Zandro")
        work = os.path.join(tmp, folders[0])

        expected = sorted(names + [".lock", "Setup.exe", "Setup.log"])
        found = sorted(os.listdir(work))
        if found != expected:
            fail(f"the work folder holds {found}, not {expected}")
        for name in names:
            if not filecmp.cmp(os.path.join(rows, name), os.path.join(work, name), shallow=False):
                fail(f"{name} in the work folder differs from the installer's row")
        if not filecmp.cmp(setup, os.path.join(work, "Setup.exe"), shallow=False):
            fail("the Setup.exe expanded in the empty root is not the second stage packed")
        with open(os.path.join(work, "Setup.log"), "rb") as report:
            lines = report.read().split(b"\r\n")
        if lines[0] != b"/tmp/Inst-Setup_Zandro" or any(l.startswith(b"FEHLT") for l in lines):
            fail(f"the second stage's report says: {lines}")
    print("installer_empty_root: the whole run, Setup.exe started, in a root holding only the installer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
