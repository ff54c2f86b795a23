#!/usr/bin/env python3
"""SCOPE.COM in DOSBox, end to end: one case per ctest test.

  e2e.py CASE --runner tools/dosbox-run --programs build/dos --vpc build/e2e_vpc --out DIR
  e2e.py --list

A screen case runs PROBE, SCOPE and PROBE in one DOSBox session under Xvfb with a key script,
and the same script on the virtual PC (e2e_vpc, whose DSP answers 7Fh as DOSBox's does). Every
screenshot of DOSBox must equal the virtual PC's pixel by pixel, by palette index and by palette
entry. Both runs must end with the case's return code and standard output, and the two PROBE
lines must agree: the video mode, vector 0Dh and the PIC mask are as SCOPE found them.
A failure case runs the same session headless on a DOSBox without VESA, without a Sound
Blaster or with the card at another port, where SCOPE must refuse to run with its message and
return code.

Script steps (see e2e_vpc): "key KEY..." types keys together, "sweep [SECONDS]" lets a whole
sweep be drawn, "shot NAME" presses p and takes the held screen; the next key ends the pause.

DIR receives dosbox/NAME.png, vpc/NAME.png and, where they differ, NAME-diff.png. Prints
PASS/FAIL lines and "N passed, M failed"; exits 0 when all passed, 1 otherwise, 77 (skipped)
when dosbox, Xvfb or xdotool is missing.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

# The DOS tests' driver brings the check counting and the runner call.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "dos"))
from dosbox_checks import SKIPPED, Checks, run_dosbox

NO_VESA = "VESA mode 103h (800 x 600, 256 colours) is not available."
NO_DSP = "No Sound Blaster DSP answered at port 220h."

# DOSBox's side of the script, in seconds: booting and starting SCOPE, the gap after typed keys,
# a sweep step (a sweep at delay 1 takes a few hundredths of a second, at delay 255 a few tenths),
# and the time between "p" and the screenshot.
BOOT_WAIT = 1.5
KEY_GAP = 0.1
SWEEP_WAIT = 0.5
PAUSE_WAIT = 0.3
REPEAT_DELAY_MS = 30


@dataclass
class ScreenCase:
    script: str
    output: str = ""  # SCOPE's standard output
    font: bool = True  # DIGIT.FNT in the current directory


@dataclass
class FailureCase:
    machine: str
    sbtype: str
    vpc_options: list
    return_code: int
    output: str = ""
    runner_options: list = field(default_factory=list)


SCREEN_CASES = {
    # The start-up screen, and Esc ending the program.
    "startup": ScreenCase("""
        sweep
        shot start
        key space
        key Escape
    """),
    # Each component steps on its own and wraps both ways: 63 + 1 gives 0, 0 - 1 gives 63.
    "colours": ScreenCase("""
        sweep
        key r
        sweep
        shot red-wrapped-up
        key space
        key minus
        key r
        key g b b
        sweep
        shot stepped-down
        key space
        key plus
        key b
        sweep
        shot stepped-up
        key space
        key Escape
    """),
    # The delay readout across 9/10: growing covers the old digit, shrinking paints it out.
    "delay-9-10": ScreenCase("""
        sweep
        key d d d d d d d d
        sweep
        shot delay-9
        key space
        key D
        sweep
        shot delay-10
        key space
        key minus
        key d
        sweep
        shot delay-9-again
        key space
        key Escape
    """),
    # Across 0/255 both ways, never waiting at 0 (65,536 waits per sample).
    "delay-0-255": ScreenCase("""
        sweep
        key minus
        key d d
        sweep 1.5
        shot delay-255
        key space
        key plus
        key d d
        sweep
        shot delay-1
        key space
        key Escape
    """),
    # Upper-case R, Enter, a cursor key, a function key and Ctrl-C switch the style; two
    # switches in one go leave it as it was.
    "styles": ScreenCase("""
        sweep
        key R
        sweep
        shot bars
        key space
        key Return
        sweep
        shot lines
        key space
        key Up F1
        sweep
        shot two-switches
        key space
        key ctrl+c
        sweep
        shot ctrl-c
        key space
        key Escape
    """),
    # The key that ends a pause is used up by it: Esc does not exit, r does not step red.
    "pause-esc": ScreenCase("""
        sweep
        shot paused
        key Escape
        sweep
        shot after-escape
        key r
        key g
        sweep
        shot after-r-g
        key space
        key Escape
    """),
    # Without DIGIT.FNT the readouts go to standard output and nothing is drawn below the trace.
    "no-font": ScreenCase("""
        sweep
        key r
        key minus
        key d d
        sweep 1.5
        shot no-font
        key space
        key Escape
    """, output="63:63:63" "0:63:63" "0" "255", font=False),
}

FAILURE_CASES = {
    "no-vesa": FailureCase("vgaonly", "sb16", ["--no-vbe"], 1, NO_VESA + "\n"),
    "no-dsp": FailureCase("svga_s3", "none", ["--no-dsp"], 2, NO_DSP + "\n"),
    # A card that answers, but at another port than the one SCOPE knows.
    "card-at-240h": FailureCase("svga_s3", "sb16", ["--dsp-base", "240"], 2, NO_DSP + "\n",
                                ["--sbbase", "240"]),
}


def parse_steps(script):
    """(verb, words) per step; a shot needs a sweep after the last key, and a key after it."""
    steps = []
    for raw in script.replace("\n", ";").split(";"):
        words = raw.split()
        if words:
            steps.append((words[0], words[1:]))
    swept, paused = False, False
    for verb, rest in steps:
        if verb == "key":
            swept, paused = False, False
        elif verb == "sweep":
            if paused:
                raise ValueError("a sweep while paused")
            swept = True
        elif verb == "shot":
            if not swept or paused:
                raise ValueError(f"shot {rest} without a sweep drawn before it")
            paused = True
        else:
            raise ValueError(f"unknown step {verb}")
    return steps


def dosbox_script(steps):
    """The runner's script: its own waits, and "p" before each screenshot."""
    out = [f"wait {BOOT_WAIT}"]
    for verb, rest in steps:
        if verb == "key":
            # Typed together, as the virtual PC's keys wait in the buffer together. SDL takes a
            # release and a press of one key at the same X time for auto-repeat and drops both,
            # so a key typed twice needs time in between.
            delay = 0 if len(set(rest)) == len(rest) else REPEAT_DELAY_MS
            out += [f"key --delay {delay} " + " ".join(rest), f"wait {KEY_GAP}"]
        elif verb == "sweep":
            out.append(f"wait {float(rest[0]) if rest else SWEEP_WAIT}")
        elif verb == "shot":
            out += ["key p", f"wait {PAUSE_WAIT}", f"shot {rest[0]}.png"]
    return "; ".join(out), sum(float(s.split()[1]) for s in out if s.startswith("wait "))


def run_session(args, folder, *options):
    """PROBE, SCOPE and PROBE in one DOSBox session; returns the runner's record."""
    _, record = run_dosbox(args, folder, ["PROBE", "SCOPE", "PROBE"], *options)
    return record


def run_vpc(args, folder, script, options, shots):
    result = os.path.join(folder, "vpc.json")
    completed = subprocess.run([args.vpc, "run", "--dir", os.path.join(folder, "c"),
                                "--script", script, "--shots", shots, "--result", result,
                                *options], capture_output=True, text=True, timeout=120)
    if completed.returncode != 0:
        return {"error": completed.stderr.strip() or f"exit status {completed.returncode}"}
    with open(result) as f:
        return json.load(f)


PROBE_LINE = re.compile(r"mode (\w\w) vbe (\w+) vector (\w{4}:\w{4}) mask (\w\w)")


def check_dosbox(checks, record, return_code, output):
    checks.check("dosbox-run", record["error"] is None, str(record["error"]))
    commands = record["commands"]
    if not checks.check("dosbox-commands", len(commands) == 3, f"{len(commands)} commands"):
        return
    before, scope, after = commands
    checks.check("dosbox-return-code", scope["errorlevel"] == return_code,
                 f"ERRORLEVEL {scope['errorlevel']}, expected {return_code}")
    checks.check("dosbox-output", scope["output"] == output,
                 f"output {scope['output']!r}, expected {output!r}")
    probes = [PROBE_LINE.fullmatch(c["output"].strip()) for c in (before, after)]
    if not checks.check("probe-ran", all(probes),
                        f"probe lines {before['output']!r} and {after['output']!r}"):
        return
    mode_before, vbe_before, vector_before, mask_before = probes[0].groups()
    mode_after, vbe_after, vector_after, mask_after = probes[1].groups()
    checks.check("probe-started-in-text-mode", mode_before == "03",
                 f"DOSBox started SCOPE in mode {mode_before}")
    checks.check("text-mode-back", mode_after == "03" and vbe_after == vbe_before,
                 f"mode {mode_after}, VBE mode {vbe_after} after SCOPE ({vbe_before} before)")
    checks.check("vector-0Dh-back", vector_after == vector_before,
                 f"vector 0Dh {vector_before} before SCOPE, {vector_after} after")
    checks.check("pic-mask-back", mask_after == mask_before,
                 f"PIC mask {mask_before} before SCOPE, {mask_after} after")


def check_vpc(checks, run, return_code, output, pauses):
    if not checks.check("vpc-run", "error" not in run, run.get("error", "")):
        return
    ended = run["end"] == "terminated" and run["return_code"] == return_code
    checks.check("vpc-return-code", ended,
                 f"ended {run['end']} with {run['return_code']} {run['message']}")
    checks.check("vpc-output", run["output"].replace("\r\n", "\n") == output,
                 f"output {run['output']!r}, expected {output!r}")
    checks.check("vpc-text-mode-back", run["video_mode"] == 3, f"mode {run['video_mode']:X}h")
    checks.check("vpc-vector-0Dh-back", run["vector_after"] == run["vector_before"],
                 f"{run['vector_before']} before, {run['vector_after']} after")
    checks.check("vpc-irq5-masked", run["pic_mask"] & 0x20, f"PIC mask {run['pic_mask']:02X}h")
    checks.check("vpc-pauses", run["pauses_reached"] == pauses,
                 f"{run['pauses_reached']} of {pauses} pauses reached")


def run_screen_case(args, case, folder, checks):
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return SKIPPED
    steps = parse_steps(case.script)
    shots = [rest[0] for verb, rest in steps if verb == "shot"]
    c = os.path.join(folder, "c")
    os.makedirs(c)
    files = ["SCOPE.COM", "PROBE.COM"] + (["DIGIT.FNT"] if case.font else [])
    for f in files:
        shutil.copy(os.path.join(args.programs, f), c)

    dosbox_shots = os.path.join(args.out, "dosbox")
    vpc_shots = os.path.join(args.out, "vpc")
    text, waits = dosbox_script(steps)
    record = run_session(args, folder, "--xvfb", "--script", text, "--shots", dosbox_shots,
                         "--timeout", str(30 + 2 * waits))
    check_dosbox(checks, record, 0, case.output)

    run = run_vpc(args, folder, case.script, [], vpc_shots)
    check_vpc(checks, run, 0, case.output, len(shots))

    for shot in shots:
        dosbox = os.path.join(dosbox_shots, shot + ".png")
        vpc = os.path.join(vpc_shots, shot + ".png")
        if not checks.check(f"shot-{shot}-taken", os.path.exists(dosbox) and os.path.exists(vpc),
                            f"DOSBox: {os.path.exists(dosbox)}, virtual PC: {os.path.exists(vpc)}"):
            continue
        diff = os.path.join(args.out, shot + "-diff.png")
        compared = subprocess.run([args.vpc, "compare", dosbox, vpc, diff],
                                  capture_output=True, text=True, timeout=60)
        checks.check(f"shot-{shot}-same", compared.returncode == 0,
                     f"{compared.stdout.strip() or compared.stderr.strip()}; DOSBox: {dosbox}, "
                     f"virtual PC: {vpc}, difference: {diff}")
    return None


def run_failure_case(args, case, folder, checks):
    c = os.path.join(folder, "c")
    os.makedirs(c)
    for f in ("SCOPE.COM", "PROBE.COM", "DIGIT.FNT"):
        shutil.copy(os.path.join(args.programs, f), c)
    record = run_session(args, folder, "--machine", case.machine, "--sbtype", case.sbtype,
                         *case.runner_options, "--timeout", "30")
    check_dosbox(checks, record, case.return_code, case.output)
    run = run_vpc(args, folder, "", case.vpc_options, os.path.join(args.out, "vpc"))
    check_vpc(checks, run, case.return_code, case.output, 0)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true", help="print the case names and exit")
    parser.add_argument("--runner")
    parser.add_argument("--programs", help="the folder of SCOPE.COM, PROBE.COM and DIGIT.FNT")
    parser.add_argument("--vpc", help="the e2e_vpc program")
    parser.add_argument("--out", help="the folder for screenshots and differences")
    args = parser.parse_args()
    if args.list:
        print("\n".join(list(SCREEN_CASES) + list(FAILURE_CASES)))
        return 0
    if args.case not in SCREEN_CASES and args.case not in FAILURE_CASES:
        parser.error(f"unknown case {args.case!r}")
    if not (args.runner and args.programs and args.vpc and args.out):
        parser.error("--runner, --programs, --vpc and --out are needed")
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed (tools/setup installs it)")
        return SKIPPED
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    checks = Checks()
    folder = tempfile.mkdtemp(prefix=f"e2e-{args.case}-")
    try:
        if args.case in SCREEN_CASES:
            outcome = run_screen_case(args, SCREEN_CASES[args.case], folder, checks)
        else:
            outcome = run_failure_case(args, FAILURE_CASES[args.case], folder, checks)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if outcome == SKIPPED:
        print("SKIP: Xvfb or xdotool is not installed (tools/setup installs them)")
        return SKIPPED
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
