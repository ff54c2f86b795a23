#!/usr/bin/env python3
"""SYSTEST.COM in DOSBox: the system's video, font and sound code against DOSBox's BIOS, DOS and
Sound Blaster.

  systest_checks.py --runner tools/dosbox-run --programs build/dos --font build/dos/DIGIT.FNT

Prints the program's PASS/FAIL lines and the driver's own, then "N passed, M failed"; exits 0
when all passed, 1 otherwise, and 77 (skipped) when dosbox is not installed.
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile

from dosbox_checks import SKIPPED, Checks, check_ending, check_summary, run_dosbox

# Every check the program makes; one that never reports has been skipped by a crash or a bug.
PROGRAM_CHECKS = ["start-values", "dsp-reset", "dsp-sample", "vesa-set-103", "vesa-bank-table", "vesa-pixels",
                  "vesa-mode-missing", "vesa-pixels-24", "font-missing", "font-load", "sound-startup",
                  "sound-irq5", "sound-irq5-again", "sound-shutdown"]
# printNumber(BEEFh, 16), (65535, 10) and (5, 2) after the failed load, through DOS output.
NUMBER_LINE = "number output: BEEF 65535 101"


def run(args, folder, checks):
    drive = os.path.join(folder, "c")
    os.makedirs(drive)
    shutil.copy(os.path.join(args.programs, "SYSTEST.COM"), drive)
    shutil.copy(args.font, os.path.join(drive, "DIGIT.FNT"))
    status, record = run_dosbox(args, folder, ["SYSTEST"], "--timeout", "30")
    command = record["commands"][0] if record["commands"] else {"errorlevel": None, "output": ""}
    output = command["output"]
    sys.stdout.write(output)
    lines = output.splitlines()

    finished = checks.check("finished", command["errorlevel"] is not None,
                            record["error"] or "no ERRORLEVEL")
    results = {}
    for line in lines:
        m = re.fullmatch(r"(PASS|FAIL) ([a-z0-9-]+)(: .*)?", line)
        if m:
            results.setdefault(m.group(2), []).append(m.group(1))
    program_passed = sum(r.count("PASS") for r in results.values())
    program_failed = sum(r.count("FAIL") for r in results.values())
    check_summary(checks, lines, program_passed, program_failed)
    missing = [name for name in PROGRAM_CHECKS if name not in results]
    checks.check("all-checks-ran", not missing, f"no result for {missing}")
    checks.check("number-output", NUMBER_LINE in lines,
                 f"{NUMBER_LINE!r} is not a line of the output")
    check_ending(checks, finished, command, status, record, program_passed, program_failed)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--programs", required=True, help="the folder of the .COM files")
    parser.add_argument("--font", required=True, help="the compiled DIGIT.FNT")
    args = parser.parse_args()
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed; the DOS tests need it (tools/setup installs it)")
        return SKIPPED
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    checks = Checks()
    folder = tempfile.mkdtemp(prefix="dos-system-")
    try:
        run(args, folder, checks)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
