#!/usr/bin/env python3
"""DOSBox runs of the DOS test programs, one check group per ctest test.

  dosbox_checks.py GROUP --runner tools/dosbox-run --programs build/dos

GROUP is one of:
  platform            PLATTEST.COM: the DOS platform layer against DOSBox's DOS, BIOS, hardware
  runner-errorlevels  EXITCODE.COM several times in one session: each ERRORLEVEL and output
  runner-time-limit   a program that never ends: the runner ends DOSBox at its limit and fails
  runner-xvfb         KEYTEST.COM under Xvfb: keys with Shift, a screenshot's pixels and palette
  runner-machine      --machine vgaonly --sbtype none: PLATTEST.COM finds no VBE and no DSP
  runner-options      the card's port and IRQ, a user's configuration, and the values DOSBox
                      does not know refused with the list of those it knows
  runner-not-run      missing commands told from those that ran; no ERRORLEVEL carried over
  runner-refusals     bad paths and values refused in one line, before DOSBox starts
  runner-dosbox-gone  script steps after DOSBox has ended fail (or end) at once
  runner-await        "await FILE": a flag written during the run, and one that never comes

Prints PASS/FAIL lines and "N passed, M failed"; exits 0 when all passed, 1 otherwise, and 77
(skipped) when dosbox is not installed.
"""

import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
# The runner's exit status for a command that did not run, and for arguments it refused.
NOT_RUN = 3
REFUSED = 4


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, why=""):
        if ok:
            print(f"PASS {name}")
            self.passed += 1
        else:
            print(f"FAIL {name}: {why}")
            self.failed += 1
        return ok

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def run_dosbox(args, folder, commands, *options):
    """Runs the runner; returns its exit status and its JSON record."""
    result = os.path.join(folder, "result.json")
    # A record left by an earlier run must not pass for this one's.
    if os.path.exists(result):
        os.remove(result)
    runner = subprocess.Popen(
        [sys.executable, args.runner, "--dir", os.path.join(folder, "c"), "--result", result,
         "--quiet", *options, *commands])
    try:
        status = runner.wait()
    finally:
        # Stopped from outside: the runner ends DOSBox and Xvfb when it is terminated.
        if runner.poll() is None:
            runner.terminate()
            runner.wait()
    if not os.path.exists(result):
        return status, {"commands": [], "shots": [], "error": f"no record (exit status {status})",
                        "dosbox_pid": None, "xvfb_pid": None}
    with open(result) as f:
        return status, json.load(f)


def process_gone(pid):
    if pid is None:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def check_processes_ended(checks, record, names):
    for key in names:
        pid = record.get(key)
        checks.check(f"{key.split('_')[0]}-ended", process_gone(pid),
                     f"process {pid} still exists after the run")


def check_summary(checks, lines, program_passed, program_failed):
    """The program's one summary line agrees with its PASS and FAIL lines."""
    summary = [m for m in (re.fullmatch(r"(\d+) passed, (\d+) failed", line) for line in lines)
               if m]
    if checks.check("summary", len(summary) == 1, "no summary line" if not summary else
                    "more than one summary line"):
        counts = (int(summary[0].group(1)), int(summary[0].group(2)))
        checks.check("summary-counts", counts == (program_passed, program_failed),
                     f"summary says {counts}, lines say {(program_passed, program_failed)}")


def check_ending(checks, finished, command, status, record, program_passed, program_failed):
    """ERRORLEVEL and the runner's status follow the program's failures, DOSBox has ended, and
    the program's own checks count in this test's summary."""
    if finished:
        expected = 0 if program_failed == 0 else 1
        checks.check("errorlevel", command["errorlevel"] == expected,
                     f"ERRORLEVEL {command['errorlevel']}, expected {expected}")
        checks.check("runner-status", status == expected, f"runner exit status {status}")
    check_processes_ended(checks, record, ["dosbox_pid"])
    checks.passed += program_passed
    checks.failed += program_failed


def prepare(args, folder, program):
    os.makedirs(os.path.join(folder, "c"))
    shutil.copy(os.path.join(args.programs, program), os.path.join(folder, "c"))


def prepare_platform_test(args, folder):
    prepare(args, folder, "PLATTEST.COM")
    with open(os.path.join(folder, "c", "FILECHK.DAT"), "wb") as f:
        f.write(bytes((i * 37 + 11) & 0xFF for i in range(300)))


def group_platform(args, folder, checks):
    prepare_platform_test(args, folder)
    # The second run shows that DOS put back the exit vectors that the first one took over.
    status, record = run_dosbox(args, folder, ["PLATTEST", "PLATTEST"], "--timeout", "60")
    command = record["commands"][0] if record["commands"] else {"errorlevel": None, "output": ""}
    output = command["output"]
    second = record["commands"][1]["output"] if len(record["commands"]) > 1 else ""
    vectors = [[line for line in out.splitlines() if line.startswith("exit vectors:")]
               for out in (output, second)]
    checks.check("dos-exits-restored", vectors[0] and vectors[0] == vectors[1],
                 f"first run {vectors[0]}, second run {vectors[1]}")
    sys.stdout.write(output)
    lines = output.splitlines()

    finished = checks.check("finished", command["errorlevel"] is not None,
                            record["error"] or "no ERRORLEVEL")
    probe = "output probe: " + "".join(chr(c) for c in range(0x21, 0x7F))
    checks.check("char-output", probe in lines,
                 "the probe line written through INT 21h 02h is missing or changed")
    program_passed = sum(1 for line in lines if line.startswith("PASS "))
    program_failed = sum(1 for line in lines if line.startswith("FAIL "))
    check_summary(checks, lines, program_passed, program_failed)
    check_ending(checks, finished, command, status, record, program_passed, program_failed)


def group_machine(args, folder, checks):
    prepare_platform_test(args, folder)
    status, record = run_dosbox(args, folder, ["PLATTEST"], "--timeout", "30",
                                "--machine", "vgaonly", "--sbtype", "none")
    output = record["commands"][0]["output"] if record["commands"] else ""
    failed = {line.split(":")[0][5:] for line in output.splitlines() if line.startswith("FAIL ")}
    passed = {line[5:] for line in output.splitlines() if line.startswith("PASS ")}
    expected = {"irq5-test-handler", "vbe-controller-info", "vbe-mode-info", "vbe-set-mode"}
    checks.check("finished", status == 1 and record["error"] is None,
                 f"status {status}, {record['error']}")
    checks.check("no-vbe-no-dsp", failed == expected,
                 f"failed {sorted(failed)}, expected {sorted(expected)}")
    checks.check("rest-works", "file-read" in passed and "text-mode" in passed,
                 f"passed only {sorted(passed)}")
    check_processes_ended(checks, record, ["dosbox_pid"])


def group_errorlevels(args, folder, checks):
    prepare(args, folder, "EXITCODE.COM")
    cases = [("0", 0, "exit 0"), ("1", 1, "exit 1"), ("7", 7, "exit 7"),
             ("200", 200, "exit 200"), ("255", 255, "exit 255"), ("return", 0, "return")]
    status, record = run_dosbox(args, folder, [f"EXITCODE {a}" for a, _, _ in cases],
                                "--timeout", "30")
    checks.check("run", record["error"] is None, str(record["error"]))
    for (argument, level, text), command in zip(cases, record["commands"]):
        checks.check(f"errorlevel-{argument}", command["errorlevel"] == level,
                     f"ERRORLEVEL {command['errorlevel']}, expected {level}")
        checks.check(f"output-{argument}", command["output"] == text + "\n",
                     f"output {command['output']!r}, expected {text!r}")
    checks.check("runner-status", status == 1,
                 f"exit status {status}, expected 1 (a command ended with ERRORLEVEL > 0)")
    check_processes_ended(checks, record, ["dosbox_pid"])


def group_time_limit(args, folder, checks):
    prepare(args, folder, "EXITCODE.COM")
    status, record = run_dosbox(args, folder, ["EXITCODE hang", "EXITCODE 3"], "--timeout", "5")
    checks.check("runner-status", status == 2, f"exit status {status}, expected 2")
    checks.check("error", "time limit" in (record["error"] or ""),
                 f"error {record['error']!r} does not name the time limit")
    hang, after = record["commands"]
    checks.check("unfinished", hang["errorlevel"] is None and after["errorlevel"] is None,
                 f"ERRORLEVELs {hang['errorlevel']}, {after['errorlevel']}, expected none")
    checks.check("partial-output", hang["output"] == "hang\n",
                 f"output {hang['output']!r}: what the program wrote before the limit is lost")
    check_processes_ended(checks, record, ["dosbox_pid"])


def read_png(path):
    """Width, height, palette and rows of an 8-bit palette PNG (what DOSBox's capture writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise ValueError("not a PNG")
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append((kind, data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    header = next(body for kind, body in chunks if kind == b"IHDR")
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour_type, interlace) != (8, 3, 0):
        raise ValueError(f"depth {depth}, colour type {colour_type}, interlace {interlace}: "
                         "not an 8-bit palette image")
    plte = next(body for kind, body in chunks if kind == b"PLTE")
    palette = [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)]
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    rows, previous = [], bytes(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, palette, rows


def group_xvfb_keys(args, folder, checks):
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            checks.check(f"{tool}-installed", False, f"{tool} is missing (tools/setup installs it)")
            return
    prepare(args, folder, "KEYTEST.COM")
    shots = os.path.join(folder, "shots")
    script = "wait 2; shot screen.png; key a; key R; key plus; key Escape"
    status, record = run_dosbox(args, folder, ["KEYTEST"], "--timeout", "40", "--xvfb",
                                "--script", script, "--shots", shots)
    checks.check("run", record["error"] is None and status == 0,
                 f"status {status}, {record['error']}")
    command = record["commands"][0]
    keys = command["output"].split()
    # Scan code and ASCII: "a"; "R" needs Shift; "plus" is Shift with "=" on a US keyboard.
    expected = ["1E61", "1352", "0D2B", "011B"]
    checks.check("keys", keys == expected, f"keys {keys}, expected {expected}")
    checks.check("errorlevel", command["errorlevel"] == 0, f"ERRORLEVEL {command['errorlevel']}")
    path = os.path.join(shots, "screen.png")
    if checks.check("shot", record["shots"] == [os.path.abspath(path)] and os.path.exists(path),
                    f"shots {record['shots']}"):
        try:
            width, height, palette, rows = read_png(path)
        except ValueError as e:
            checks.check("shot-format", False, str(e))
        else:
            checks.check("shot-size", (width, height) == (800, 600), f"{width} x {height}")
            checks.check("shot-pixels", rows[50][50] == 4 and rows[99][99] == 4 and
                         rows[100][100] == 0 and rows[300][400] == 0,
                         f"indexes {rows[50][50]}, {rows[99][99]}, {rows[100][100]}, "
                         f"{rows[300][400]}; expected 4, 4, 0, 0")
            # DAC red 42 becomes (42 << 2) | (42 >> 4) = 170 in the PNG.
            checks.check("shot-palette", palette[4] == (170, 0, 0) and palette[0] == (0, 0, 0),
                         f"entries 0 and 4 are {palette[0]} and {palette[4]}")
    check_processes_ended(checks, record, ["dosbox_pid", "xvfb_pid"])


def dosbox_possible_values(folder):
    """{setting: [values]} from the "Possible values" comments of DOSBox's own configuration."""
    written = os.path.join(folder, "written.conf")
    env = dict(os.environ, HOME=folder, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run(["dosbox", "-noconsole", "-c", f"config -wc {written}", "-c", "exit"],
                   env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=60)
    values, setting = {}, None
    with open(written, encoding="latin-1") as f:
        for line in f:
            named = re.match(r"#\s+(\w+): ", line)
            possible = re.match(r"#\s+Possible values: (.*)\.$", line.rstrip())
            if possible and setting:
                values.setdefault(setting, possible.group(1).split(", "))
            elif named:
                setting = named.group(1)
    return values


def group_options(args, folder, checks):
    # Refused before DOSBox starts, with the values DOSBox itself lists as possible.
    possible = dosbox_possible_values(folder)
    for option, bad in [("machine", "s3"), ("sbtype", "sb17"), ("sbbase", "230"), ("irq", "4"),
                        ("dma", "2"), ("hdma", "4")]:
        refused = subprocess.run([sys.executable, args.runner, f"--{option}", bad, "PLATTEST"],
                                 capture_output=True, text=True, timeout=30)
        known = re.search(r"known: (.*)$", refused.stderr.strip())
        checks.check(f"refuses-{option}", refused.returncode == REFUSED and known and
                     f"--{option} {bad!r}" in refused.stderr,
                     f"exit status {refused.returncode}, stderr {refused.stderr.strip()!r}")
        checks.check(f"known-{option}", known and known.group(1).split(", ") == possible.get(option),
                     f"the runner knows {known and known.group(1)!r}, "
                     f"DOSBox {possible.get(option)}")

    # A user's configuration moves the card to 240h; its [autoexec], which would mount another
    # C:, is left out.
    prepare_platform_test(args, folder)
    conf = os.path.join(folder, "user.conf")
    with open(conf, "w") as f:
        f.write("# a user's settings\n[sblaster]\nsbbase = 240\nirq=5\n"
                f"[autoexec]\nmount c \"{folder}\"\nc:\n")
    status, record = run_dosbox(args, folder, ["PLATTEST"], "--timeout", "30", "--conf", conf)
    failed = failures(record)
    checks.check("conf-card-at-240h", status == 1 and
                 failed == {"irq5-test-handler": "no DSP answered the reset at 220h"},
                 f"status {status}, {record['error']}, failed {failed}")

    # Options take the place of the user's settings: the card back at 220h, now on IRQ 7.
    status, record = run_dosbox(args, folder, ["PLATTEST"], "--timeout", "30", "--conf", conf,
                                "--sbbase", "220", "--irq", "7")
    failed = failures(record)
    checks.check("options-over-conf", status == 1 and failed.get("irq5-test-handler") ==
                 "command F2h with IRQ 5 unmasked never reached vector 0Dh",
                 f"status {status}, {record['error']}, failed {failed}")
    check_processes_ended(checks, record, ["dosbox_pid"])


def failures(record):
    """{check: reason} of PLATTEST's FAIL lines."""
    output = record["commands"][0]["output"] if record["commands"] else ""
    return dict(line[5:].split(": ", 1) for line in output.splitlines()
                if line.startswith("FAIL ") and ": " in line)


def group_not_run(args, folder, checks):
    prepare(args, folder, "EXITCODE.COM")
    # (command, ran, ERRORLEVEL): the ones after EXITCODE 3 must not show its 3, a missing
    # program nor the shell's own ECHO; a refusal is seen in a redirection of the command's own.
    cases = [("EXITCODE 3", True, 3), ("NOSUCH", False, None), ("EXITCODE 3", True, 3),
             ("ECHO hi", True, 0), ("NOSUCH > X.TXT", False, None), ("EXITCODE 0", True, 0),
             ("C:\\NOSUCH.COM 1", False, None)]
    status, record = run_dosbox(args, folder, [c for c, _, _ in cases], "--timeout", "30")
    commands = record["commands"]
    checks.check("all-finished", len(commands) == len(cases), f"{len(commands)} commands")
    for n, ((command, ran, level), got) in enumerate(zip(cases, commands), 1):
        checks.check(f"command-{n}-ran", got.get("ran") is ran,
                     f"{command!r}: ran {got.get('ran')}, expected {ran}")
        checks.check(f"command-{n}-errorlevel", got["errorlevel"] == level,
                     f"{command!r}: ERRORLEVEL {got['errorlevel']}, expected {level}")
    checks.check("runner-status", status == NOT_RUN, f"exit status {status}, expected {NOT_RUN}")
    checks.check("error-names-them", record["error"] ==
                 "did not run: NOSUCH, NOSUCH > X.TXT, C:\\NOSUCH.COM 1", str(record["error"]))

    # What a user sees: the text output and the status alone.
    alone = subprocess.run([sys.executable, args.runner, "--dir", os.path.join(folder, "c"),
                            "NOSUCH"], capture_output=True, text=True, timeout=60)
    checks.check("alone-status", alone.returncode == NOT_RUN,
                 f"exit status {alone.returncode}, expected {NOT_RUN}")
    checks.check("alone-text", "[1] NOSUCH: did not run" in alone.stdout.splitlines() and
                 "did not run: NOSUCH" in alone.stderr,
                 f"stdout {alone.stdout!r}, stderr {alone.stderr!r}")
    check_processes_ended(checks, record, ["dosbox_pid"])


def group_refusals(args, folder, checks):
    good = os.path.join(folder, "good")
    os.makedirs(good)
    a_file = os.path.join(folder, "a-file")
    open(a_file, "w").close()
    missing = os.path.join(folder, "missing")
    xvfb = ["--xvfb", "--script"]
    cases = [
        ("result-folder", ["--result", good]),
        ("result-missing-folder", ["--result", os.path.join(missing, "r.json")]),
        ("dir-file", ["--dir", a_file]),
        ("dir-missing", ["--dir", missing]),
        ("copy-missing", ["--copy", os.path.join(good, "NOSUCH.COM")]),
        ("copy-folder", ["--copy", good]),
        ("conf-missing", ["--conf", missing]),
        ("shots-file", ["--shots", a_file]),
        ("shots-under-file", ["--shots", os.path.join(a_file, "shots")]),
        ("timeout-nan", ["--timeout", "nan"]), ("timeout-inf", ["--timeout", "inf"]),
        ("timeout-negative", ["--timeout", "-1"]), ("timeout-zero", ["--timeout", "0"]),
        ("cycles-zero", ["--cycles", "0"]), ("cycles-negative", ["--cycles", "-1"]),
        ("script-without-xvfb", ["--script", "wait 1"]),
        ("wait-negative", xvfb + ["wait -1"]), ("wait-nan", xvfb + ["wait nan"]),
        ("await-path", xvfb + ["await SUB\\HOLD01.FLG"]), ("await-slash", xvfb + ["await a/b"]),
        ("await-long-name", xvfb + ["await HOLDING01.FLG"]),
        ("await-long-extension", xvfb + ["await HOLD01.FLAG"]),
        ("await-device", xvfb + ["await NUL"]), ("await-no-name", xvfb + ["await"]),
        ("await-zero-seconds", xvfb + ["await HOLD01.FLG 0"]),
        ("await-nan-seconds", xvfb + ["await HOLD01.FLG nan"]),
        ("unknown-step", xvfb + ["press p"]), ("unknown-option", ["--bogus"]),
    ]
    result = os.path.join(good, "r.json")
    for name, options in cases:
        refused = subprocess.run([sys.executable, args.runner, "--dir", good, "--result", result,
                                  *options, "PLATTEST"], capture_output=True, text=True,
                                 timeout=60)
        lines = refused.stderr.splitlines()
        checks.check(f"{name}-status", refused.returncode == REFUSED,
                     f"exit status {refused.returncode}, expected {REFUSED}; {refused.stderr!r}")
        checks.check(f"{name}-one-line", len(lines) == 1 and lines[0].startswith("dosbox-run: ")
                     and "Traceback" not in refused.stderr, f"stderr {refused.stderr!r}")
        # DOSBox would have needed the batch file and the runner the record.
        left = sorted(os.listdir(good))
        checks.check(f"{name}-not-started", left == [], f"the run left {left}")
        for entry in left:
            os.remove(os.path.join(good, entry))


def timed_run(args, folder, commands, *options):
    start = time.monotonic()
    status, record = run_dosbox(args, folder, commands, *options)
    return status, record, time.monotonic() - start


def xvfb_missing(checks):
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            checks.check(f"{tool}-installed", False, f"{tool} is missing (tools/setup installs it)")
            return True
    return False


def group_dosbox_gone(args, folder, checks):
    if xvfb_missing(checks):
        return
    prepare(args, folder, "EXITCODE.COM")
    # EXITCODE ends at once, and DOSBox with it: the time limit is far off, the steps must not
    # wait for it. (name, script, exit status, what the error says)
    cases = [("shot", "wait 5; shot x.png", 2, "script step 2 'shot x.png': DOSBox"),
             ("await", "await NEVER.FLG 40", 2, "script step 1 'await NEVER.FLG 40': DOSBox"),
             ("wait", "wait 40", 0, None)]
    for name, script, expected, error in cases:
        status, record, took = timed_run(args, folder, ["EXITCODE 0"], "--timeout", "60",
                                         "--xvfb", "--script", script,
                                         "--shots", os.path.join(folder, "shots"))
        checks.check(f"{name}-status", status == expected, f"exit status {status}, "
                     f"expected {expected}; {record['error']}")
        checks.check(f"{name}-error", (record["error"] or "").startswith(error) if error else
                     record["error"] is None, f"error {record['error']!r}, expected {error!r}")
        checks.check(f"{name}-at-once", took < 15, f"took {took:.1f} s of the 60 s limit")
        check_processes_ended(checks, record, ["dosbox_pid", "xvfb_pid"])


def group_await(args, folder, checks):
    if xvfb_missing(checks):
        return
    prepare(args, folder, "KEYTEST.COM")
    # KEYTEST holds until Escape; then the shell writes the flag and a second KEYTEST takes the
    # keys sent after the await, so DOSBox was still running when the await ended.
    commands = ["KEYTEST", "ECHO x > LATE.FLG", "KEYTEST"]
    script = "wait 1; key Escape; await late.flg 20; key a; wait 0.3; key Escape"
    status, record = run_dosbox(args, folder, commands, "--timeout", "60", "--xvfb",
                                "--script", script)
    checks.check("appears", status == 0 and record["error"] is None,
                 f"exit status {status}, {record['error']}")
    after = record["commands"][2]["output"].split() if len(record["commands"]) == 3 else None
    checks.check("script-went-on", after == ["1E61", "011B"], f"second KEYTEST read {after}")

    # The flag comes only after Escape, which comes after the await: it times out. A flag that
    # an earlier run left does not count.
    with open(os.path.join(folder, "c", "late.flg"), "w") as f:
        f.write("stale\n")
    status, record, took = timed_run(args, folder, commands, "--timeout", "60", "--xvfb",
                                     "--script", "await LATE.FLG 3; key Escape")
    checks.check("times-out", status == 2 and (record["error"] or "").startswith(
        "script step 1 'await LATE.FLG 3': LATE.FLG did not appear within 3 s"),
                 f"exit status {status}, {record['error']}")
    checks.check("times-out-on-time", 3 <= took < 20, f"took {took:.1f} s for an await of 3 s")
    check_processes_ended(checks, record, ["dosbox_pid", "xvfb_pid"])


GROUPS = {"platform": group_platform, "runner-errorlevels": group_errorlevels,
          "runner-time-limit": group_time_limit, "runner-xvfb": group_xvfb_keys,
          "runner-machine": group_machine, "runner-options": group_options,
          "runner-not-run": group_not_run, "runner-refusals": group_refusals,
          "runner-dosbox-gone": group_dosbox_gone, "runner-await": group_await}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--runner", required=True)
    parser.add_argument("--programs", required=True, help="the folder of the .COM files")
    args = parser.parse_args()
    if shutil.which("dosbox") is None:
        print("SKIP: dosbox is not installed; the DOS tests need it (tools/setup installs it)")
        return SKIPPED
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    checks = Checks()
    folder = tempfile.mkdtemp(prefix=f"dos-{args.group}-")
    try:
        GROUPS[args.group](args, folder, checks)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
