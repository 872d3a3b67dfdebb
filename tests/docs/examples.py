#!/usr/bin/env python3
"""Runs the examples of the README, the docs and the manual page as they are written.

An example is a ```sh block of a Markdown file, or a command of the EXAMPLES section of the
manual page. Each one is preceded by a comment that says how it is run:

  <!-- example MODE ... -->   run in MODE (below); in the manual page:  .\\" example MODE ...
  <!-- by hand: REASON -->   not run, for one of the reasons the docs allow (root, network,
                             gigabytes); the reason must name one of them

A block without such a comment is an error, so that no example goes unchecked. MODE is one of

  dev      run by ctest against the dev build (hzl, its stub, the sample pre-installer)
  windows  run by ctest in the windows build (the build machine's hzl and the Windows stub)
  build    builds of presets, run by docs/check (`examples.py --mode build`) from .ci/run in the
           source tree; a line that .ci/run runs itself, word for word, is not run a second time

A mode may be followed by `tail`: the output shown is then the last lines of the output. A
```text block preceded by <!-- output --> is the output of the example before it: stdout and
stderr together, where a line `...` stands for any lines and the sandbox's folders read as the
names the docs show (TMPDIR as /tmp, HOME as ~).

The examples of one file run in order, in one sandbox: HOME is a folder of its own that holds
hzl and its stubs installed as `cmake --install` puts them under ~/.local, `myfiles/`, the ten
rows of the sample bundle (--installer), and what --setup makes there; PATH leads to ~/.local/bin
first; TMPDIR is a folder of the sandbox. Examples start in HOME, those of builds in the source
tree.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HAND_REASONS = ("root", "network", "gigabytes")
MODES = ("dev", "windows", "build")


class Example:
    def __init__(self, source, line, marker, code):
        self.source, self.line, self.code = source, line, code
        self.output = None
        words = marker.split()
        self.by_hand = words[0] == "by" and len(words) > 1 and words[1] == "hand:"
        self.modes, self.tail = [], False
        if self.by_hand:
            reason = " ".join(words[2:])
            if not any(r in reason for r in HAND_REASONS):
                raise SystemExit(f"{self.where()}: run by hand needs a reason of "
                                 f"{', '.join(HAND_REASONS)}, not '{reason}'")
            return
        if words[0] != "example" or len(words) < 2:
            raise SystemExit(f"{self.where()}: a marker 'example MODE' or 'by hand: REASON'")
        self.modes = words[1].split(",")
        for mode in self.modes:
            if mode not in MODES:
                raise SystemExit(f"{self.where()}: unknown mode {mode}")
        for word in words[2:]:
            if word == "tail":
                self.tail = True
            else:
                raise SystemExit(f"{self.where()}: unknown option {word}")

    def where(self):
        return f"{self.source}:{self.line}"


MARKER = re.compile(r"^<!--\s*(.*?)\s*-->\s*$")


def markdown_examples(path):
    """Each fenced block with the marker on the line right before its fence."""
    lines = open(path, encoding="utf-8").read().split("\n")
    examples, i = [], 0
    while i < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        end = i + 1
        while end < len(lines) and lines[end].rstrip() != "```":
            end += 1
        body = "\n".join(lines[i + 1:end]) + "\n"
        m = MARKER.match(lines[i - 1]) if i > 0 else None
        marker = m.group(1) if m else None
        if fence.group(1) == "sh":
            if marker is None or marker == "output":
                raise SystemExit(f"{path}:{i + 1}: an example with no marker before it")
            examples.append(Example(path, i + 1, marker, body))
        elif marker is not None and marker != "output":
            raise SystemExit(f"{path}:{i + 1}: an example marker before a block that is not sh")
        elif marker == "output":
            if not examples or examples[-1].output is not None:
                raise SystemExit(f"{path}:{i + 1}: an output with no example before it")
            examples[-1].output = body
        i = end + 1
    return examples


def roff_text(line):
    """A .B line of the manual page as the shell reads it."""
    line = re.sub(r"^\.B\s+", "", line)
    return line.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")


def man_examples(path):
    """Each .TP of the EXAMPLES section: its marker on the line before, its command after."""
    lines = open(path, encoding="utf-8").read().split("\n")
    examples, section = [], None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip()
        if section != "EXAMPLES" or not line.startswith(".TP"):
            continue
        m = re.match(r'^\.\\"\s*(.*)$', lines[i - 1])
        if not m:
            raise SystemExit(f"{path}:{i + 1}: an example with no marker before it")
        if not lines[i + 1].startswith(".B "):
            raise SystemExit(f"{path}:{i + 2}: an example's command is a .B line")
        examples.append(Example(path, i + 2, m.group(1), roff_text(lines[i + 1]) + "\n"))
    return examples


def matches(expected, actual, tail):
    pattern = ""
    for line in expected.rstrip("\n").split("\n"):
        pattern += r"(?:.*\n)*?" if line.strip() == "..." else re.escape(line) + r"\n"
    if tail:
        pattern = r"(?:.*\n)*?" + pattern
    return re.fullmatch(pattern, actual) is not None


def sandbox(args, root):
    home, tmp = os.path.join(root, "home"), os.path.join(root, "tmp")
    for folder in (home, tmp):
        os.makedirs(folder)
    work = args.source if args.mode == "build" else home
    local = os.path.join(home, ".local")
    os.makedirs(os.path.join(local, "bin"))
    os.makedirs(os.path.join(local, "lib", "preinstaller"))
    if args.hzl:
        shutil.copy2(args.hzl, os.path.join(local, "bin", "hzl"))
    for stub in args.stub or []:
        shutil.copy2(stub, os.path.join(local, "lib", "preinstaller", os.path.basename(stub)))
    env = dict(os.environ, HOME=home, TMPDIR=tmp, LC_ALL="C.UTF-8", TZ="UTC",
               PATH=os.path.join(local, "bin") + os.pathsep + os.environ["PATH"])
    env.pop("MAKEFLAGS", None)
    if args.installer:
        subprocess.run([args.hzl, "extract", "-q", "-o", os.path.join(home, "myfiles"),
                        args.installer], check=True, env=env)
    for setup in args.setup:
        subprocess.run(["bash", os.path.abspath(setup)], check=True, env=env, cwd=home)
    return env, work, tmp


def run_example(example, args, env, work, tmp, ci):
    code = example.code
    if args.mode == "build":
        code = "\n".join(line for line in code.split("\n")
                         if not line.split("#")[0].strip() or line.split("#")[0].strip() not in ci)
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", code], cwd=work, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    shown = result.stdout.decode("utf-8", "replace").replace(tmp, "/tmp")
    shown = shown.replace(env["HOME"], "~")
    if result.returncode != 0:
        return f"exit status {result.returncode}\n{shown}"
    if example.output is not None and not matches(example.output, shown, example.tail):
        return f"the output is not the one shown:\n--- shown\n{example.output}--- got\n{shown}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True, choices=("dev", "windows", "build"))
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--hzl")
    parser.add_argument("--stub", action="append")
    parser.add_argument("--installer", help="a pre-installer whose rows make myfiles/")
    parser.add_argument("--setup", action="append", default=[],
                        help="a script that makes further files in HOME")
    parser.add_argument("--clean", action="append", default=[],
                        help="a build folder of the examples, removed after them")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    ci = {line.strip() for line in open(os.path.join(args.source, ".ci", "run"), encoding="utf-8")}
    ran, failed = 0, []
    for name in args.files:
        path = os.path.join(args.source, name)
        examples = man_examples(path) if name.endswith(".1") else markdown_examples(path)
        with tempfile.TemporaryDirectory() as root:
            env, work, tmp = sandbox(args, root)
            for example in examples:
                if example.by_hand:
                    continue
                if args.mode not in example.modes:
                    continue
                fault = run_example(example, args, env, work, tmp, ci)
                ran += 1
                print(f"{example.where()}: {'FAILED' if fault else 'ok'}")
                if fault:
                    failed.append(f"{example.where()}: {fault}")
    for folder in args.clean:
        shutil.rmtree(os.path.join(args.source, folder), ignore_errors=True)
    for fault in failed:
        print(fault, file=sys.stderr)
    print(f"{ran} examples, {len(failed)} failed")
    if ran == 0:
        print("no example ran", file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
