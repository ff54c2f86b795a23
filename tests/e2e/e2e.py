#!/usr/bin/env python3
"""SCOPE.COM in DOSBox, QEMU and Bochs, end to end: one case on one platform per ctest test.

  e2e.py CASE --runner tools/dosbox-run --programs build/dos --vpc build/e2e_vpc --out DIR
  e2e.py CASE --platform P --boot build/e2e-boot/boot.bin --programs ... --vpc ... --out DIR
  e2e.py --list [--platform P]

A screen case runs PROBE, FEED and PROBE in one DOSBox session under Xvfb with a key script.
FEED (feed.cpp) runs the shipped SCOPE.COM with the case's signal in place of the 7Fh that
DOSBox's card answers (or with DOSBox's own answers for a case without a signal) and logs every
key SCOPE read with the sample it came at. The virtual PC (e2e_vpc) then runs SCOPE with the same
samples and the same keys at the same samples. Every screenshot of DOSBox must equal the virtual
PC's pixel by pixel, by palette index and by palette entry. Both runs must end with the case's
return code and standard output, every key of the script must have been read once, and the two
PROBE lines must agree: the video mode, vector 0Dh and the PIC mask are as SCOPE found them.
A failure case runs the same session headless on a DOSBox without VESA, without a Sound
Blaster or with the card at another port, where SCOPE must refuse to run with its message and
return code.

On QEMU (-vga std or cirrus) and Bochs (its VBE or its Cirrus card), which have no DOS, SCOPE.COM
runs from a boot disk built here from the shipped file (boot.S, boot_disk.py): its loader serves
SCOPE's DOS calls, feeds the samples and logs the keys as FEED does, and writes each held screen
to COM1 (DAC and display memory); on QEMU the monitor's screendump must show that screen too. The
keys are typed as the loader's COM1 lines tell, through QEMU's monitor or with xdotool into
Bochs's window. The virtual PC runs with that emulator's window granularity
and card's answer; the screens, the output, the return code, the keys and the PROBE lines are
checked as on DOSBox. A failure case runs where the emulator can lack the card or move it;
refuses-other-dos-calls boots a program that asks for the DOS version, which the loader must
refuse.

Script steps: "key KEY..." types keys together (xdotool names), "sweep" waits until two sweep
ends have passed since the last key was read (FEED leaves a flag file for it), "shot NAME"
presses p, waits until the pause has begun (another flag) and takes the held screen; the next
key ends the pause. Nothing waits a fixed time for the screen.

DIR receives dosbox/NAME.png (PLATFORM/NAME.png off DOSBox), vpc/NAME.png and, where they
differ, NAME-diff.png. Prints PASS/FAIL lines and "N passed, M failed"; exits 0 when all passed,
1 otherwise, 77 (skipped) when the platform's emulator, Xvfb or xdotool is missing.
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

# The DOS tests' driver brings the check counting and the runner call.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "dos"))
from dosbox_checks import SKIPPED, Checks, run_dosbox

import boot_disk

NO_VESA = "VESA mode 103h (800 x 600, 256 colours) is not available."
NO_DSP = "No Sound Blaster DSP answered at port 220h."

# The gap after typed keys, so that SDL sees a key typed twice as two presses; and how long a
# flag may take (a sweep at delay 255 with bars takes a few seconds).
KEY_GAP = 0.1
REPEAT_DELAY_MS = 30
FLAG_WAIT = 60


def sine():
    """Full scale, 240 samples a period: each sweep starts a third of a period on."""
    return bytes(round(127.5 + 127.5 * math.sin(2 * math.pi * i / 240)) for i in range(2400))


def square():
    """Vertical edges every 125 samples, between rows 188 and 412."""
    return bytes([16] * 125 + [240] * 125)


def noise():
    """An LCG's high bytes; not a whole number of sweeps long."""
    state, out = 12345, bytearray()
    for _ in range(4007):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 23)
    return bytes(out)


def extremes():
    """0 and 255, rows 172 and 427, in runs that cross the sweep's ends."""
    return bytes([0] * 500 + [255] * 500)


def alternate():
    """0, 255, 0, ...: every segment spans the whole range and reverses. An odd length swaps the
    phase from one sweep to the next, so a sweep end erases the other zigzag."""
    return bytes([0, 255] * 799 + [0])


def ramp():
    """A sawtooth over all 256 rows: its points and bars cross every bank boundary in rows
    172..427 (rows 245/246, 327/328, 409/410 at 800 bytes a line), and its fall is vertical."""
    return bytes(range(256))


# Lines, then colour, delay and style keys, and bars: each shot after two sweep ends, so that the
# sweep end before the shot erases another trace.
SIGNAL_SCRIPT = """
    sweep
    shot lines
    key space
    key minus
    key r g b
    sweep
    shot colour
    key space
    key plus
    key d
    sweep
    shot delay
    key space
    key x
    sweep
    shot bars
    key space
    key minus
    key d r
    sweep
    shot bars-again
    key space
    key Escape
"""


@dataclass
class ScreenCase:
    script: str
    output: str = ""  # SCOPE's standard output
    font: bool = True  # DIGIT.FNT in the current directory
    signal: object = None  # the samples' maker; None leaves DOSBox's 7Fh


@dataclass
class FailureCase:
    machine: str
    sbtype: str
    vpc_options: list
    return_code: int
    output: str = ""
    runner_options: list = field(default_factory=list)
    feed: bool = True  # through FEED, on memory that a program before left dirty
    # How QEMU and Bochs give the same lack: (card, Sound Blaster, its port), or None where the
    # emulator cannot.
    qemu: tuple = None
    bochs: tuple = None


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
    # Real signals through the shipped program, in both styles.
    "signal-sine": ScreenCase(SIGNAL_SCRIPT, signal=sine),
    "signal-square": ScreenCase(SIGNAL_SCRIPT, signal=square),
    "signal-noise": ScreenCase(SIGNAL_SCRIPT, signal=noise),
    "signal-extremes": ScreenCase(SIGNAL_SCRIPT, signal=extremes),
    "signal-alternate": ScreenCase(SIGNAL_SCRIPT, signal=alternate),
    "signal-ramp": ScreenCase(SIGNAL_SCRIPT, signal=ramp),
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
        sweep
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
        sweep
        shot no-font
        key space
        key Escape
    """, output="63:63:63" "0:63:63" "0" "255", font=False),
}

FAILURE_CASES = {
    # Not on QEMU: -vga none leaves no video BIOS at all, not even text mode, and its std and
    # Cirrus BIOSes both have VBE.
    "no-vesa": FailureCase("vgaonly", "sb16", ["--no-vbe"], 1, NO_VESA + "\n",
                           bochs=("none", True, None)),
    "no-dsp": FailureCase("svga_s3", "none", ["--no-dsp"], 2, NO_DSP + "\n",
                          qemu=(None, False, None), bochs=(None, False, None)),
    # A card that answers, but at another port than the one SCOPE knows; SCOPE started by DOS.
    "card-at-240h": FailureCase("svga_s3", "sb16", ["--dsp-base", "240"], 2, NO_DSP + "\n",
                                ["--sbbase", "240"], feed=False, qemu=(None, True, 0x240)),
}

# On the boot disk only: a program that makes a DOS call the loader does not serve (INT 21h 30h,
# the DOS version) and would end with 0; the loader must refuse it, and the case's checks fail.
BOOT_REFUSAL = "refuses-other-dos-calls"
ASKS_DOS_VERSION = bytes([0xB4, 0x30, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21])


def parse_steps(script):
    """(verb, words) per step. The script starts with a sweep; a shot needs a sweep after the
    last key, and a key after it."""
    steps = []
    for raw in script.replace("\n", ";").split(";"):
        words = raw.split()
        if words:
            steps.append((words[0], words[1:]))
    if steps and steps[0][0] != "sweep":
        raise ValueError("a script starts with a sweep: keys typed before SCOPE runs are lost")
    swept, paused = False, False
    for verb, rest in steps:
        if verb == "key" and rest:
            swept, paused = False, False
        elif verb == "sweep" and not rest:
            if paused or swept:
                raise ValueError("a sweep while paused or right after another")
            swept = True
        elif verb == "shot" and len(rest) == 1:
            if not swept or paused:
                raise ValueError(f"shot {rest} without a sweep drawn before it")
            paused = True
        else:
            raise ValueError(f"cannot read step {verb} {rest}")
    if paused:
        raise ValueError("the script ends in a pause")
    return steps


def dosbox_script(steps):
    """The runner's script: keys, and waits for FEED's flags, never for a fixed time."""
    out, reads, holds = [], 0, 0
    for verb, rest in steps:
        if verb == "key":
            # Typed together, as the virtual PC's keys wait in the buffer together. SDL takes a
            # release and a press of one key at the same X time for auto-repeat and drops both,
            # so a key typed twice needs time in between.
            delay = 0 if len(set(rest)) == len(rest) else REPEAT_DELAY_MS
            out += [f"key --delay {delay} " + " ".join(rest), f"wait {KEY_GAP}"]
            reads += len(rest)
        elif verb == "sweep":
            out.append(f"await SWPT{reads % 1000:03d}.FLG {FLAG_WAIT}")
        elif verb == "shot":
            reads += 1
            holds += 1
            out += ["key p", f"await HOLD{holds % 1000:03d}.FLG {FLAG_WAIT}", f"shot {rest[0]}.png"]
    return "; ".join(out), reads


# What xdotool's names give as INT 16h words (scan code, ASCII); a single character is checked by
# its ASCII alone.
NAMED_KEYS = {"Escape": 0x011B, "Return": 0x1C0D, "space": 0x3920, "plus": 0x0D2B,
              "minus": 0x0C2D, "Up": 0x4800, "F1": 0x3B00, "ctrl+c": 0x2E03}


def typed_keys(steps):
    """The keys of the script in the order SCOPE must read them, "p" for each shot."""
    keys = []
    for verb, rest in steps:
        keys += rest if verb == "key" else ["p"] if verb == "shot" else []
    return keys


def key_matches(name, code):
    if name in NAMED_KEYS:
        return code == NAMED_KEYS[name]
    return len(name) == 1 and code & 0xFF == ord(name)


FEED_END = re.compile(r"\nFEED fed (\w{8}) of (\w{8})\n((?:KEY \w{8} \w{4}\n)*)FEED end (\d+)\n\Z")


def read_feed(output):
    """SCOPE's output, and FEED's report: samples fed and seen, the keys read and the code."""
    found = FEED_END.search(output)
    if not found:
        return None
    keys = [(int(s, 16), int(k, 16)) for s, k in re.findall(r"KEY (\w{8}) (\w{4})", found[3])]
    return (output[:found.start()], int(found[1], 16), int(found[2], 16), keys,
            int(found[4]))


def replay_plan(keys, shots):
    """e2e_vpc's key lines: a key read after the loop's sample S waits once the DSP has given
    answer S + 1 (the start-up's sample is the first); a key read in the sample of a "p" read
    before it is the one that ended that pause."""
    lines, pauses, previous = [], 0, None
    for sample, code in keys:
        opened = previous is not None and previous[0] == sample and \
            previous[1] & 0xFF in b"pP" and not previous[2]
        if opened:
            name = shots[pauses] if pauses < len(shots) else f"unplanned-{pauses}"
            lines.append(f"pause {name} {code:04X}")
            pauses += 1
        else:
            lines.append(f"after {sample + 1} {code:04X}")
        previous = (sample, code, opened)
    return "\n".join(lines) + "\n"


def run_session(args, folder, program, *options):
    """PROBE, the program and PROBE in one DOSBox session; returns the runner's record."""
    _, record = run_dosbox(args, folder, ["PROBE", program, "PROBE"], *options)
    return record


def run_vpc(args, folder, keys, samples, options, shots):
    result = os.path.join(folder, "vpc.json")
    keys_file = os.path.join(folder, "keys.txt")
    with open(keys_file, "w") as f:
        f.write(keys)
    more = []
    if samples is not None:
        more = ["--samples", os.path.join(folder, "samples.bin")]
        with open(more[1], "wb") as f:
            f.write(samples)
    completed = subprocess.run([args.vpc, "run", "--dir", os.path.join(folder, "c"),
                                "--keys", keys_file, "--shots", shots, "--result", result,
                                *more, *options], capture_output=True, text=True, timeout=120)
    if completed.returncode != 0:
        return {"error": completed.stderr.strip() or f"exit status {completed.returncode}"}
    with open(result) as f:
        return json.load(f)


PROBE_LINE = re.compile(r"mode (\w\w) vbe (\w+) vector (\w{4}:\w{4}) mask (\w\w)")


def check_dosbox(checks, record, return_code, output):
    """Checks the session; returns the middle command's record, or None."""
    checks.check("dosbox-run", record["error"] is None, str(record["error"]))
    commands = record["commands"]
    if not checks.check("dosbox-commands", len(commands) == 3, f"{len(commands)} commands"):
        return None
    before, scope, after = commands
    checks.check("dosbox-return-code", scope["errorlevel"] == return_code,
                 f"ERRORLEVEL {scope['errorlevel']}, expected {return_code}")
    if output is not None:
        checks.check("dosbox-output", scope["output"] == output,
                     f"output {scope['output']!r}, expected {output!r}")
    check_probes(checks, before["output"].strip(), after["output"].strip())
    return scope


def check_probes(checks, before, after):
    """The PROBE lines before and after SCOPE: it leaves the screen and IRQ 5 as it found them."""
    probes = [PROBE_LINE.fullmatch(line) for line in (before, after)]
    if not checks.check("probe-ran", all(probes), f"probe lines {before!r} and {after!r}"):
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


def check_feed(checks, scope, case, steps, fed):
    """FEED's report: SCOPE's output and return code, every sample fed, every key read once."""
    report = read_feed(scope["output"])
    if not checks.check("feed-report", report is not None, f"output {scope['output']!r}"):
        return None
    output, fed_samples, seen, keys, code = report
    checks.check("dosbox-output", output == case.output,
                 f"output {output!r}, expected {case.output!r}")
    checks.check("feed-return-code", code == 0 == scope["errorlevel"],
                 f"SCOPE ended with {code}, FEED with {scope['errorlevel']}")
    return check_fed_keys(checks, steps, fed, fed_samples, seen, keys)


def check_fed_keys(checks, steps, fed, fed_samples, seen, keys):
    """Every sample fed (or none), every key of the script read once, in its order."""
    checks.check("feed-samples", seen >= 800 and fed_samples == (seen if fed else 0),
                 f"{fed_samples} of {seen} samples fed")
    typed = typed_keys(steps)
    mismatch = next((f"key {i + 1}: {name} typed, {code:04X}h read"
                     for i, (name, (_, code)) in enumerate(zip(typed, keys))
                     if not key_matches(name, code)), None)
    checks.check("keys-read", len(keys) == len(typed) and mismatch is None,
                 mismatch or f"{len(keys)} keys read, {len(typed)} typed")
    return keys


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


def symbol_address(map_path, symbol):
    """A symbol's offset in the program's segment, from the linker's map."""
    with open(map_path) as f:
        found = re.search(rf"^\s+0x([0-9a-f]+)\s+{re.escape(symbol)}$", f.read(), re.M)
    if not found:
        raise ValueError(f"{symbol} is not in {map_path}")
    return int(found[1], 16)


def feed_data(args, samples):
    """FEED.DAT: where SCOPE keeps its sweep and its sample count, then the samples."""
    scope_map = os.path.join(args.programs, "SCOPE.map")
    sweep = symbol_address(scope_map, "currentSweep")
    # sampleCount follows delayCount, the first field of ScopeState.
    count = symbol_address(scope_map, "scopeState") + 2
    return struct.pack("<HH", sweep, count) + (samples or b"")


def run_screen_case(args, case, folder, checks):
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return SKIPPED
    steps = parse_steps(case.script)
    shots = [rest[0] for verb, rest in steps if verb == "shot"]
    c = os.path.join(folder, "c")
    os.makedirs(c)
    files = ["SCOPE.COM", "PROBE.COM", "FEED.COM"] + (["DIGIT.FNT"] if case.font else [])
    for f in files:
        shutil.copy(os.path.join(args.programs, f), c)
    samples = case.signal() if case.signal else None
    with open(os.path.join(c, "FEED.DAT"), "wb") as f:
        f.write(feed_data(args, samples))

    dosbox_shots = os.path.join(args.out, "dosbox")
    vpc_shots = os.path.join(args.out, "vpc")
    text, reads = dosbox_script(steps)
    record = run_session(args, folder, "FEED", "--xvfb", "--script", text, "--shots",
                         dosbox_shots, "--timeout", str(60 + 10 * reads))
    scope = check_dosbox(checks, record, 0, None)
    keys = check_feed(checks, scope, case, steps, samples is not None) if scope else None
    if keys is None:
        return None

    run = run_vpc(args, folder, replay_plan(keys, shots), samples, [], vpc_shots)
    check_vpc(checks, run, 0, case.output, len(shots))

    compare_shots(args, checks, shots, dosbox_shots, vpc_shots, "DOSBox")
    return None


def compare_shots(args, checks, shots, platform_shots, vpc_shots, platform):
    for shot in shots:
        theirs = os.path.join(platform_shots, shot + ".png")
        vpc = os.path.join(vpc_shots, shot + ".png")
        if not checks.check(f"shot-{shot}-taken", os.path.exists(theirs) and os.path.exists(vpc),
                            f"{platform}: {os.path.exists(theirs)}, "
                            f"virtual PC: {os.path.exists(vpc)}"):
            continue
        diff = os.path.join(args.out, shot + "-diff.png")
        compared = subprocess.run([args.vpc, "compare", theirs, vpc, diff],
                                  capture_output=True, text=True, timeout=60)
        checks.check(f"shot-{shot}-same", compared.returncode == 0,
                     f"{compared.stdout.strip() or compared.stderr.strip()}; {platform}: "
                     f"{theirs}, virtual PC: {vpc}, difference: {diff}")


def run_failure_case(args, case, folder, checks):
    c = os.path.join(folder, "c")
    os.makedirs(c)
    for f in ("SCOPE.COM", "PROBE.COM", "DIGIT.FNT", "FEED.COM"):
        shutil.copy(os.path.join(args.programs, f), c)
    with open(os.path.join(c, "FEED.DAT"), "wb") as f:
        f.write(feed_data(args, None))
    record = run_session(args, folder, "FEED" if case.feed else "SCOPE", "--machine",
                         case.machine, "--sbtype", case.sbtype, *case.runner_options,
                         "--timeout", "30")
    scope = check_dosbox(checks, record, case.return_code, None if case.feed else case.output)
    if scope and case.feed:
        report = read_feed(scope["output"])
        if checks.check("feed-report", report is not None, f"output {scope['output']!r}"):
            output, _, seen, keys, code = report
            # SCOPE's messages start on a line of their own only when DOS output came before.
            checks.check("dosbox-output", output == case.output,
                         f"output {output!r}, expected {case.output!r}")
            checks.check("feed-return-code", code == case.return_code == scope["errorlevel"],
                         f"SCOPE ended with {code}, FEED with {scope['errorlevel']}")
            checks.check("feed-no-samples", seen == 0 and not keys, f"{seen} samples, {keys}")
    run = run_vpc(args, folder, "", None, case.vpc_options, os.path.join(args.out, "vpc"))
    check_vpc(checks, run, case.return_code, case.output, 0)
    return None


# ---- QEMU and Bochs, from the boot disk ----

BOOT_EMULATOR_TIME = 120
SERVED_DOS_CALLS = {0x02, 0x09, 0x25, 0x35, 0x3D, 0x3F, 0x3E, 0x4C}


def boot_image(args, com, font, samples):
    scope_map = os.path.join(args.programs, "SCOPE.map")
    with open(args.boot, "rb") as f:
        loader = f.read()
    # On QEMU the monitor takes a picture of the display while the loader waits.
    on_qemu = boot_disk.PLATFORMS[args.platform][0] == "qemu"
    return boot_disk.disk_image(loader, com, font, samples or b"",
                                symbol_address(scope_map, "currentSweep"),
                                symbol_address(scope_map, "scopeState") + 2, wait=on_qemu)


def read_boot_report(report):
    """From the loader's lines: the DOS calls (AH), SCOPE's output, the exit code, the PROBE
    lines, the samples fed and seen, the keys read, and the lines that refused something."""
    calls, output, refused, probes = [], bytearray(), [], []
    exit_code = fed = None
    keys = []
    for line in report.lines:
        words = line.split()
        if line.startswith("DOS "):
            calls.append(int(words[1], 16))
            if words[1] == "02":
                output.append(int(words[3], 16))
            elif words[1] == "09":
                output += bytes(int(w, 16) for w in words[3:])
        elif line.startswith("REFUSED"):
            refused.append(line)
        elif line.startswith("PROBE "):
            probes.append(line[len("PROBE "):])
        elif words[:1] == ["EXIT"]:
            exit_code = int(words[1], 16)
        elif words[:1] == ["FED"]:
            fed = (int(words[1], 16), int(words[3], 16))
        elif words[:1] == ["KEY"]:
            keys.append((int(words[1], 16), int(words[2], 16)))
    return calls, output.decode("latin-1").replace("\r\n", "\n"), exit_code, probes, fed, \
        keys, refused


def check_boot_report(checks, report, why, return_code, output):
    """What the loader saw: only the calls it serves, SCOPE's exit, output and PROBE lines."""
    checks.check("boot-run", not why and not report.broken, why or report.broken)
    calls, said, exit_code, probes, fed, keys, refused = read_boot_report(report)
    checks.check("boot-nothing-refused", not refused, "; ".join(refused))
    checks.check("boot-dos-calls-served", set(calls) <= SERVED_DOS_CALLS,
                 f"calls {sorted(set(calls) - SERVED_DOS_CALLS)}")
    checks.check("boot-return-code", exit_code == return_code,
                 f"SCOPE ended with {exit_code}, expected {return_code}")
    checks.check("boot-output", said == output, f"output {said!r}, expected {output!r}")
    if checks.check("boot-probes", len(probes) == 2, f"PROBE lines {probes}"):
        check_probes(checks, *probes)
    return fed, keys


def boot_files(args, font=True):
    with open(os.path.join(args.programs, "SCOPE.COM"), "rb") as f:
        com = f.read()
    with open(os.path.join(args.programs, "DIGIT.FNT"), "rb") as f:
        return com, f.read() if font else b""


def run_boot_screen_case(args, case, folder, checks):
    emulator, _, bios, answer = boot_disk.PLATFORMS[args.platform]
    steps = parse_steps(case.script)
    shots = [rest[0] for verb, rest in steps if verb == "shot"]
    samples = case.signal() if case.signal else None
    image = boot_image(args, *boot_files(args, case.font), samples)
    report, why = boot_disk.run_platform(args.platform, image, BOOT_EMULATOR_TIME,
                                         typist=boot_disk.Typist(steps, emulator == "qemu"))
    fed, keys = check_boot_report(checks, report, why, 0, case.output)
    if not checks.check("boot-fed", fed is not None, "no FED line"):
        return None
    check_fed_keys(checks, steps, samples is not None, fed[0], fed[1], keys)

    platform_shots = os.path.join(args.out, args.platform)
    os.makedirs(platform_shots)
    os.makedirs(os.path.join(folder, "c"))
    if case.font:
        shutil.copy(os.path.join(args.programs, "DIGIT.FNT"), os.path.join(folder, "c"))
    run = run_vpc(args, folder, replay_plan(keys, shots), samples,
                  ["--bios", bios, "--answer", f"{answer:02X}"], os.path.join(args.out, "vpc"))
    check_vpc(checks, run, 0, case.output, len(shots))
    checks.check("boot-shots", len(report.shots) == len(shots),
                 f"{len(report.shots)} screens written, {len(shots)} shots")
    for name, shot in zip(shots, report.shots):
        # The reference's window must be the one this BIOS gives; each BIOS gives window A as
        # a 64 KiB window at A000h, present, readable and writable, and no window B.
        checks.check(f"shot-{name}-mode",
                     (shot.granularity, shot.pitch, shot.width, shot.height, shot.window_size,
                      shot.window_segment, shot.window_a & 7, shot.window_b & 1) ==
                     (run.get("granularity"), 800, 800, 600, 64, 0xA000, 7, 0),
                     f"granularity {shot.granularity} KiB (virtual PC: {run.get('granularity')}), "
                     f"{shot.pitch} bytes a line, {shot.width} x {shot.height}, window A of "
                     f"{shot.window_size} KiB at {shot.window_segment:04X}h, attributes "
                     f"{shot.window_a:02X}h, window B's {shot.window_b:02X}h")
        boot_disk.write_png(os.path.join(platform_shots, name + ".png"), shot)
    # On QEMU, what the display shows too: 8-bit colours, cut to the DAC's 6 bits.
    for name, shot, rgb in zip(shots, report.shots, report.displays):
        if checks.check(f"shot-{name}-display-taken", rgb is not None, "no 800 x 600 screendump"):
            differing = boot_disk.displayed_as_held(shot, rgb)
            checks.check(f"shot-{name}-displayed", differing == 0,
                         f"{differing} pixels of the display differ from display memory")
    compare_shots(args, checks, shots, platform_shots, os.path.join(args.out, "vpc"),
                  args.platform)
    return None


def run_boot_failure_case(args, case, folder, checks):
    emulator, _, bios, _ = boot_disk.PLATFORMS[args.platform]
    other_card, sb16, port = getattr(case, emulator)
    image = boot_image(args, *boot_files(args), None)
    report, why = boot_disk.run_platform(args.platform, image, BOOT_EMULATOR_TIME,
                                         card=other_card, sb16=sb16, sb16_port=port)
    fed, keys = check_boot_report(checks, report, why, case.return_code, case.output)
    checks.check("boot-no-samples", fed is not None and fed[1] == 0 and not keys,
                 f"samples fed and seen {fed}, keys {keys}")
    os.makedirs(os.path.join(folder, "c"))
    shutil.copy(os.path.join(args.programs, "DIGIT.FNT"), os.path.join(folder, "c"))
    run = run_vpc(args, folder, "", None, case.vpc_options + ["--bios", bios],
                  os.path.join(args.out, "vpc"))
    check_vpc(checks, run, case.return_code, case.output, 0)
    return None


def run_boot_refusal(args, checks):
    """A call the loader does not serve: a line on COM1 that names it, nothing after it but the
    END, and the checks of a case fail."""
    image = boot_image(args, ASKS_DOS_VERSION, b"", None)
    report, why = boot_disk.run_platform(args.platform, image, BOOT_EMULATOR_TIME)
    checks.check("boot-run", not why and not report.broken, why or report.broken)
    checks.check("refusal-on-com1", report.lines[-2:] == ["REFUSED INT 21 AX=3000", "END"],
                 f"COM1's last lines {report.lines[-3:]}")
    quiet = Checks()
    with open(os.devnull, "w") as sink:
        saved, sys.stdout = sys.stdout, sink
        try:
            check_boot_report(quiet, report, why, 0, "")
        finally:
            sys.stdout = saved
    checks.check("refusal-fails-the-case", quiet.failed > 0,
                 f"a refused call passed all {quiet.passed} checks of a case")
    return None


def platform_cases(platform):
    if platform == "dosbox":
        return list(SCREEN_CASES) + list(FAILURE_CASES)
    emulator = boot_disk.PLATFORMS[platform][0]
    return list(SCREEN_CASES) + [name for name, case in FAILURE_CASES.items()
                                 if getattr(case, emulator)] + [BOOT_REFUSAL]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true", help="print the case names and exit")
    parser.add_argument("--runner")
    parser.add_argument("--programs",
                        help="the folder of SCOPE.COM, its map, FEED.COM, PROBE.COM and DIGIT.FNT")
    parser.add_argument("--vpc", help="the e2e_vpc program")
    parser.add_argument("--out", help="the folder for screenshots and differences")
    parser.add_argument("--platform", default="dosbox",
                        choices=["dosbox"] + list(boot_disk.PLATFORMS))
    parser.add_argument("--boot", help="the boot disk's loader (boot.bin), off DOSBox")
    args = parser.parse_args()
    if args.list:
        print("\n".join(platform_cases(args.platform)))
        return 0
    if args.case not in platform_cases(args.platform):
        parser.error(f"unknown case {args.case!r} on {args.platform}")
    on_dosbox = args.platform == "dosbox"
    if not (args.programs and args.vpc and args.out and (args.runner if on_dosbox else args.boot)):
        parser.error("--programs, --vpc, --out and --runner (DOSBox) or --boot are needed")
    missing = boot_disk.emulator_missing(args.platform) if not on_dosbox else \
        None if shutil.which("dosbox") else "dosbox"
    if missing:
        print(f"SKIP: {missing} is not installed (tools/setup installs it)")
        return SKIPPED
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    checks = Checks()
    folder = tempfile.mkdtemp(prefix=f"e2e-{args.case}-")
    try:
        if not on_dosbox:
            outcome = run_boot_screen_case(args, SCREEN_CASES[args.case], folder, checks) \
                if args.case in SCREEN_CASES else run_boot_refusal(args, checks) \
                if args.case == BOOT_REFUSAL else \
                run_boot_failure_case(args, FAILURE_CASES[args.case], folder, checks)
        elif args.case in SCREEN_CASES:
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
