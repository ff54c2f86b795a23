#!/usr/bin/env python3
"""tools/test asks tools/setup for what its run needs: the quick run for the build's packages
alone, every other run for everything.

  test_setup_parts.py SOURCE_DIR

tools/test is run from a copy beside a stand-in tools/setup that records its arguments and
stops the run; then the real tools/setup --dry-run shows what each part would install.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def setup_asked(source, args):
    with tempfile.TemporaryDirectory(prefix="scope-setup-") as tmp:
        os.mkdir(os.path.join(tmp, "tools"))
        shutil.copy(os.path.join(source, "tools", "test"), os.path.join(tmp, "tools", "test"))
        record = os.path.join(tmp, "asked")
        stand_in = os.path.join(tmp, "tools", "setup")
        with open(stand_in, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" > "{record}"\nexit 3\n')
        os.chmod(stand_in, 0o755)
        run = subprocess.run([os.path.join(tmp, "tools", "test"), *args], capture_output=True,
                             text=True, timeout=60)
        if run.returncode != 3 or not os.path.exists(record):
            fail(f"tools/test {' '.join(args)} went on without its setup (return code "
                 f"{run.returncode}): {run.stderr}")
        return open(record).read().split()


def dry_run(source, part):
    out = subprocess.run([os.path.join(source, "tools", "setup"), part, "--dry-run"],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    parts = [line.split()[1].rstrip(",") for line in out.splitlines() if line.startswith("setup: ")]
    packages = " ".join(line.split(":", 1)[1] for line in out.splitlines()
                        if line.strip().startswith("packages:")).split()
    return parts, packages


def main():
    source = sys.argv[1]
    for args, part in ((["--quick"], "build"), (["--quick", "-j", "2", "-R", "font"], "build"),
                       ([], "all"), (["-L", "unit"], "all")):
        asked = setup_asked(source, args)
        if asked != [part]:
            fail(f"tools/test {' '.join(args)} asked tools/setup for {asked}, not [{part!r}]")
        print(f"tools/test {' '.join(args) or '(no arguments)'}: tools/setup {part}")

    parts, packages = dry_run(source, "build")
    if parts != ["build"]:
        fail(f"tools/setup build --dry-run names the parts {parts}")
    for heavy in ("chromium", "clang", "emscripten", "dosbox", "libsdl2-dev", "npm"):
        if heavy in packages:
            fail(f"the build's packages hold {heavy}")
    everything = dry_run(source, "all")[1]
    if "chromium" not in everything or not set(packages) < set(everything):
        fail("tools/setup all --dry-run does not hold the build's packages and Chromium")
    print(f"tools/setup build: {' '.join(packages)}")


if __name__ == "__main__":
    main()
