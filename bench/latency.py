#!/usr/bin/env python3
"""How soon the hosted edition and the page show what they hear: tools/bench latency.

It starts a PulseAudio server of its own with a pipe source (module-pipe-source, 8-bit mono at
44.1 kHz) and a writer that feeds it at real-time pace: mid-scale, and now and then a burst of a
full-scale square wave. The edition runs under an Xvfb of its own whose screen is a file
(-fbdir), polled every 1.3 ms; a burst's latency runs from the moment its first byte is written
to the first frame that shows trace pixels where the flat line's screen had none.

Printed: capture -> screen (min, median, max over the bursts) through SDL's pulseaudio driver,
the same with --trigger rising, a live producer through a pipe (--input -), start to the first
drawn pixel and to the first trace (a row lit across the sweep), CPU per thread while capturing,
and the resident memory at the start and end of each run.

Then the page (the browser edition, --site) in Chromium, its window filling an Xvfb of its own,
served on loopback by web/serve.mjs and driven by bench/latency_page.mjs (puppeteer-core from
tests/web/node_modules): it captures through the same server, the microphone granted without a
prompt, and the screen is read in the canvas's rectangle alone, polled as above. Printed:
capture -> screen with the page's trigger off and rising, and where the time goes (to the
page's script, which the driver's hooks note, on to the canvas's rows handed to Chromium, on to
the screen); the page's reload to its first drawn pixel and to its first trace (the tone it
starts on), its Microphone to the tone's trace gone; CPU of Chromium's processes by kind while
capturing, and their memory together (proportional set size). Where the page cannot be run
(no site built, no Chromium), one line says so.

The figures are printed, never judged: nothing here passes or fails on time.
"""

import argparse
import json
import mmap
import os
import queue
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
POLL = 0.0013
MID = 0x80


def wait_for(predicate, seconds, what):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if predicate():
            return
        time.sleep(0.01)
    raise RuntimeError("timed out waiting for " + what)


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Pulse:
    """A PulseAudio server in `folder`, with the pipe source as its default source, read all
    along."""

    def __init__(self, folder):
        self.folder = folder
        self.fifo = os.path.join(folder, "source.fifo")
        self.socket = os.path.join(folder, "native")
        config = os.path.join(folder, "pulse.pa")
        with open(config, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                    "load-module module-null-sink sink_name=quiet\n"
                    f"load-module module-pipe-source source_name=bench file={self.fifo} "
                    f"format=u8 rate={RATE} channels=1\n"
                    "set-default-source bench\n"
                    # A listener all along, as a microphone's driver is: with none the source
                    # stops reading, the pipe fills, and the next to listen gets a second and
                    # a half of old sound at once.
                    "load-module module-loopback source=bench sink=quiet\n")
        env = dict(os.environ, HOME=folder, PULSE_RUNTIME_PATH=os.path.join(folder, "run"),
                   PULSE_STATE_PATH=os.path.join(folder, "state"))
        self.log = open(os.path.join(folder, "pulse.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
             "--log-target=stderr"], env=env, stdout=self.log, stderr=self.log)
        wait_for(lambda: os.path.exists(self.fifo) and os.path.exists(self.socket), 10,
                 "PulseAudio's pipe source")
        self.env = {"PULSE_SERVER": "unix:" + self.socket, "PULSE_SOURCE": "bench"}

    def close(self):
        stop(self.process)
        self.log.close()


class Screen:
    """Xvfb, its screen a file in `folder` that this maps and reads: the whole screen, or the
    rectangle clip() names. No cursor: it would light pixels of its own."""

    def __init__(self, folder, size="1024x768"):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-fbdir", folder, "-screen", "0", size + "x24",
             "-br", "-nocursor", "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.file = open(os.path.join(folder, "Xvfb_screen0"), "rb")
        self.map = mmap.mmap(self.file.fileno(), 0, access=mmap.ACCESS_READ)
        header = struct.unpack(">25I", self.map[:100])
        self.width, self.height, self.line = header[4], header[5], header[12]
        self.start = header[0] + header[19] * 12
        self.offsets = None
        self.black = bytes(4)
        self.empty = bytes(self.line)

    def clip(self, x, y, width, height):
        """From now on only this rectangle, 4 bytes a pixel; its top left pixel is black, whatever
        its fourth byte (Chromium sets it)."""
        whole = self.line
        self.offsets = [self.start + (y + row) * whole + 4 * x for row in range(height)]
        self.width, self.height, self.line = width, height, 4 * width
        self.black = self.map[self.offsets[0]:self.offsets[0] + 4]
        self.empty = self.black * width

    def rows(self):
        """The screen's bytes, a row of `line` bytes after another."""
        if self.offsets:
            return b"".join(self.map[o:o + self.line] for o in self.offsets)
        return self.map[self.start:self.start + self.line * self.height]

    def close(self):
        self.map.close()
        self.file.close()
        stop(self.process)


def lit_rows(frame, screen):
    """The rows holding anything but black."""
    line, empty = screen.line, screen.empty
    return {y for y in range(len(frame) // line) if frame[y * line:(y + 1) * line] != empty}


def shows_trace(frame, screen):
    """Whether a row is lit across most of a sweep's 800 columns: the flat trace of
    mid-scale, where text and frames light a few."""
    line, black = screen.line, int.from_bytes(screen.black, sys.byteorder)
    for y in lit_rows(frame, screen):
        row = memoryview(frame)[y * line:(y + 1) * line].cast("I")
        if len(row) - row.tolist().count(black) >= 600:
            return True
    return False


class Writer(threading.Thread):
    """Writes mid-scale to `out` at real-time pace, in 2 ms pieces; burst() starts 60 ms of a
    full-scale square (441 Hz) at the next piece and gives the time its first byte went out."""

    def __init__(self, out, header=b""):
        super().__init__(daemon=True)
        self.out = out
        self.header = header
        self.stopped = False
        self.pending = threading.Event()
        self.sent = threading.Event()
        self.burst_left = 0
        self.burst_at = 0.0

    def burst(self):
        self.sent.clear()
        self.pending.set()
        self.sent.wait(5)
        return self.burst_at

    def run(self):
        try:
            if self.header:
                os.write(self.out, self.header)
            start = time.monotonic()
            written = 0
            phase = 0
            while not self.stopped:
                due = int((time.monotonic() - start) * RATE)
                if due > written:
                    n = due - written
                    piece = bytearray([MID]) * n
                    first = False
                    if self.pending.is_set() and not self.burst_left:
                        self.pending.clear()
                        self.burst_left = RATE * 60 // 1000
                        first = True
                    if self.burst_left:
                        for i in range(min(n, self.burst_left)):
                            piece[i] = 0xF0 if (phase // 50) % 2 else 0x10
                            phase += 1
                        self.burst_left -= min(n, self.burst_left)
                    at = time.monotonic()
                    os.write(self.out, bytes(piece))
                    if first:
                        self.burst_at = at
                        self.sent.set()
                    written = due
                time.sleep(0.002)
        except OSError:
            pass


def wav_header():
    size = 0x7FFFFF00
    return (b"RIFF" + struct.pack("<I", size + 36) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8) + b"data" + struct.pack("<I", size))


def thread_times(pid):
    """CPU seconds of each thread of `pid`, by thread id: (name, seconds)."""
    times = {}
    tick = os.sysconf("SC_CLK_TCK")
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        times[tid] = (name, (int(fields[11]) + int(fields[12])) / tick)
    return times


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_times(screen, started, blank):
    """Seconds from `started` to the first frame that lights rows `blank` left dark, and to the
    first that shows a trace; None for what did not come within 10 s."""
    blank_rows = lit_rows(blank, screen)
    first = None
    while time.monotonic() - started < 10:
        frame = screen.rows()
        now = time.monotonic() - started
        if first is None and frame != blank and lit_rows(frame, screen) - blank_rows:
            first = now
        if first is not None and shows_trace(frame, screen):
            return first, now
        time.sleep(POLL)
    return first, None


def burst_latencies(screen, writer, bursts, after=None):
    """Milliseconds from each burst's first byte to the first frame lighting a row that the
    flat line leaves dark (every fourth row looked at); bursts not seen within 2 s are left out.
    after(at, ms): called once each burst is gone, with its start and latency (None unseen)."""
    flat = set()  # the flat line's rows, from a few frames
    for _ in range(20):
        flat |= lit_rows(screen.rows(), screen)
        time.sleep(0.01)
    empty = screen.empty
    latencies = []
    for _ in range(bursts):
        at = writer.burst()
        seen = None
        while time.monotonic() - at < 2:
            rows = screen.rows()
            if any(rows[y * screen.line:(y + 1) * screen.line] != empty
                   for y in range(0, screen.height, 4) if y not in flat):
                seen = 1000 * (time.monotonic() - at)
                latencies.append(seen)
                break
            time.sleep(POLL)
        time.sleep(0.4 + random.random() * 0.2)  # the burst gone, and the next at any phase
        if after:
            after(at, seen)
    return latencies


def measure(name, scope, args, screen, pulse, source, bursts, via_pipe, driver, verbose):
    """One run of the edition: its start, its bursts, its threads. `source` writes to the
    server's pipe source all along; a pipe has a writer of its own."""
    env = dict(os.environ, DISPLAY=screen.display, SDL_AUDIODRIVER=driver, HOME=pulse.folder,
               **pulse.env)
    env.pop("WAYLAND_DISPLAY", None)
    blank = screen.rows()
    read = None
    writer = source
    if via_pipe:
        read, write = os.pipe()
        writer = Writer(write, wav_header())
        writer.start()
    started = time.monotonic()
    process = subprocess.Popen([scope] + args, env=env, stdin=read, stdout=subprocess.DEVNULL,
                               stderr=None if verbose else subprocess.DEVNULL)
    if read is not None:
        os.close(read)
    result = {"name": name}
    try:
        first, trace = start_times(screen, started, blank)
        result["starts"] = [("start to the first drawn pixel", first),
                            ("to the first trace", trace)]
        time.sleep(2)  # for the delay to settle behind the capture
        rss_start = resident_kib(process.pid)
        cpu_start, wall_start = thread_times(process.pid), time.monotonic()
        result["latencies"] = burst_latencies(screen, writer, bursts)
        wall = time.monotonic() - wall_start
        cpu_end = thread_times(process.pid)
        result["cpu"] = sorted(
            ((cpu_end[t][0], 100 * (cpu_end[t][1] - cpu_start.get(t, (0, 0))[1]) / wall)
             for t in cpu_end), key=lambda x: -x[1])
        result["memory"] = (rss_start, resident_kib(process.pid))
    finally:
        stop(process)
        if via_pipe:
            writer.stopped = True
            writer.join(2)
            os.close(write)
    return result


class Page:
    """The page in Chromium, its window filling a screen of its own, through the driver
    (bench/latency_page.mjs): load() reports where the canvas is and clips the screen to it."""

    SIZE = (1400, 900)  # room for the panel beside a full-size screen

    def __init__(self, folder, site, chromium, pulse):
        self.folder = os.path.join(folder, "page")
        self.profile = os.path.join(self.folder, "profile")
        os.makedirs(self.profile)
        self.server = self.driver = None
        self.browser_pid = 0
        self.log = open(os.path.join(self.folder, "driver.log"), "w")
        self.screen = Screen(self.folder, "%dx%d" % self.SIZE)
        try:
            self.server = subprocess.Popen(
                ["node", os.path.join(ROOT, "web", "serve.mjs"), site, "0"],
                stdout=subprocess.PIPE, stderr=self.log, text=True)
            said = self.server.stdout.readline().split()
            if not said or not said[-1].startswith("http://127.0.0.1:"):
                raise RuntimeError("the page's server did not start")
            env = dict(os.environ, DISPLAY=self.screen.display, HOME=self.folder, **pulse.env)
            env.pop("WAYLAND_DISPLAY", None)
            self.driver = subprocess.Popen(
                ["node", os.path.join(ROOT, "bench", "latency_page.mjs"), said[-1], chromium,
                 self.profile, *map(str, self.SIZE)], env=env, stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=self.log, text=True)
        except BaseException:
            self.close()
            raise
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.driver.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def answer(self, seconds=30):
        """The driver's next line."""
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            line = None
        if line is None:
            self.log.flush()
            with open(self.log.name) as f:
                said = [x for x in f.read().splitlines() if x.strip()]
            raise RuntimeError("the page's driver stopped" + (": " + said[-1] if said else ""))
        return line

    def send(self, command):
        self.driver.stdin.write(command + "\n")
        self.driver.stdin.flush()

    def load(self):
        place = json.loads(self.answer(60))
        self.browser_pid = place["pid"]
        if place["scale"] != 1 or (place["width"], place["height"]) != (800, 600):
            raise RuntimeError(f"the canvas is not shown at full size: {place}")
        self.screen.clip(round(place["x"]), round(place["y"]), 800, 600)
        if self.screen.black[:3] != bytes(3):
            raise RuntimeError("the canvas's top left pixel is not black")

    def close(self):
        if self.driver:
            try:
                self.driver.stdin.close()
                self.driver.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                stop(self.driver)
        # Chromium, should the driver have gone without closing it: its process id, if that is
        # still the Chromium of this profile.
        try:
            with open(f"/proc/{self.browser_pid}/cmdline") as f:
                if self.browser_pid and self.profile in f.read():
                    os.kill(self.browser_pid, signal.SIGTERM)
        except OSError:
            pass
        stop(self.server)
        self.screen.close()
        self.log.close()


def process_times(root):
    """CPU seconds and proportional set size (KiB, shared pages split among their users) of the
    process `root` and of every process below it, by process id: (kind, seconds, KiB), the kind
    Chromium's --type (a utility's sub-type) or "browser" for `root`."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo += [p for p, parent in parents.items() if parent == pid]
    tick = os.sysconf("SC_CLK_TCK")
    times = {}
    for pid in tree:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/cmdline") as f:
                words = f.read().replace("\0", " ").split()  # Chromium sets its title
            with open(f"/proc/{pid}/smaps_rollup") as f:
                pss = next(int(x.split()[1]) for x in f if x.startswith("Pss:"))
        except (OSError, StopIteration):
            continue
        kind = "browser" if pid == root else "other"
        for word in words:
            if word.startswith("--type="):
                kind = word[7:]
            elif word.startswith("--utility-sub-type="):
                kind = word[19:].split(".")[0]  # audio.mojom.AudioService: audio
        times[pid] = (kind, (int(fields[11]) + int(fields[12])) / tick, pss)
    return times


def measure_page(page, writer, bursts, trigger):
    """The page's run, on the capture: with the trigger off it first times the page's load and
    the switch to the microphone."""
    screen = page.screen
    name = "the page in Chromium, capture through PulseAudio"
    result = {"name": name + (f", trigger {trigger}" if trigger else ""), "cpu_by": "process"}
    if not trigger:
        page.send("reload")
        started = time.monotonic()
        page.answer()
        # Until the new page draws, the canvas stands black.
        while time.monotonic() - started < 10 and lit_rows(screen.rows(), screen):
            time.sleep(POLL)
        first, trace = start_times(screen, started, screen.empty * screen.height)
        time.sleep(1)
        # The tone lights most rows; the flat capture a few, beside the readouts.
        tone = len(lit_rows(screen.rows(), screen))
        page.send("microphone")
        clicked = time.monotonic()
        gone = None
        while time.monotonic() - clicked < 10:
            if len(lit_rows(screen.rows(), screen)) < tone // 2:
                gone = time.monotonic() - clicked
                break
            time.sleep(POLL)
        heard = page.answer()
        if not heard.startswith("capture:"):
            raise RuntimeError("the page did not take the microphone: " + heard)
        page.send("watch")
        page.answer()
        result["starts"] = [("reload to the first drawn pixel", first),
                            ("to the first trace (the tone)", trace),
                            ("Microphone to the tone's trace gone", gone)]
    else:
        page.send("trigger " + trigger)
        page.answer()
    time.sleep(2)  # for the delay to settle behind the capture
    # Where a burst's time goes: to the page's script, on to its drawing, on to the screen.
    epoch = time.time() - time.monotonic()
    stages = []

    def stage(at, latency):
        page.send("seen")
        heard, shown = json.loads(page.answer())
        at = 1000 * (at + epoch)
        if latency and heard and shown:
            stages.append((heard - at, shown - heard, latency - (shown - at)))

    cpu_start, wall_start = process_times(page.browser_pid), time.monotonic()
    result["latencies"] = burst_latencies(screen, writer, bursts, stage)
    result["stages"] = stages
    wall = time.monotonic() - wall_start
    cpu_end = process_times(page.browser_pid)
    kinds = {}
    for pid, (kind, seconds, _) in cpu_end.items():
        kinds[kind] = kinds.get(kind, 0) + 100 * (seconds - cpu_start.get(pid, (0, 0))[1]) / wall
    result["cpu"] = sorted(kinds.items(), key=lambda x: -x[1])
    result["memory"] = tuple(sum(t[2] for t in times.values()) for times in (cpu_start, cpu_end))
    return result


def page_missing(site, chromium):
    """Why the page cannot be measured here, or None."""
    if not os.path.exists(os.path.join(site, "scope.wasm")):
        return f"no site in {site} (the build makes it with Emscripten: tools/setup web)"
    if not chromium:
        return "no chromium on PATH (tools/setup bench)"
    if not os.path.isdir(os.path.join(ROOT, "tests", "web", "node_modules", "puppeteer-core")):
        return "no puppeteer-core in tests/web/node_modules (tools/setup bench)"
    return None


def report(result):
    print(f"{result['name']}:")
    starts = result.get("starts")
    if starts:
        print("  " + ", ".join(label + ": " + (f"{1000 * t:.0f} ms" if t else "none")
                               for label, t in starts))
    lat = result.get("latencies", [])
    if lat:
        print(f"  sound -> screen over {len(lat)} bursts: median {statistics.median(lat):.1f} ms "
              f"(min {min(lat):.1f}, max {max(lat):.1f})")
    else:
        print("  sound -> screen: no burst seen")
    stages = result.get("stages")
    if stages:
        parts = [statistics.median(s) for s in zip(*stages)]
        print(f"  of which, medians over {len(stages)} bursts: sound -> the page's script "
              f"{parts[0]:.1f} ms, script -> its drawing {parts[1]:.1f} ms, drawing -> screen "
              f"{parts[2]:.1f} ms")
    cpu = result.get("cpu", [])
    by = result.get("cpu_by", "thread")
    print(f"  CPU per {by} (% of a core): "
          f"{', '.join(f'{n} {p:.1f} %' for n, p in cpu if p >= 0.05) or 'none'}; "
          f"in all {sum(p for _, p in cpu):.1f} %")
    rss = result.get("memory")
    if rss:
        print(f"  {'memory of them all (PSS)' if by == 'process' else 'resident memory'}: "
              f"{rss[0] / 1024:.1f} MB, then {rss[1] / 1024:.1f} MB")


def measure_pages(folder, args, pulse, source):
    missing = page_missing(args.site, args.chromium)
    if missing:
        print(f"the page: not measured, {missing}")
        return
    page = None
    try:
        page = Page(folder, args.site, args.chromium, pulse)
        page.load()
        for trigger in ("", "rising"):
            report(measure_page(page, source, args.bursts, trigger))
            sys.stdout.flush()
    except (RuntimeError, OSError, ValueError) as e:
        print(f"the page: not measured, {e}")
    finally:
        if page:
            page.close()


def main(argv):
    parser = argparse.ArgumentParser(prog="bench latency", description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scope", default=os.path.join(ROOT, "build", "scope"),
                        help="the hosted edition to measure (default: build/scope in the "
                             "repository)")
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "web"),
                        help="the page's site (default: build/web in the repository)")
    parser.add_argument("--chromium", default=shutil.which("chromium"),
                        help="the Chromium to run the page in (default: chromium on PATH)")
    parser.add_argument("--only", choices=["hosted", "page"],
                        help="measure one edition alone (default: both)")
    parser.add_argument("--bursts", type=int, default=12, help="bursts a run (default 12)")
    parser.add_argument("--drivers", default="pulseaudio,alsa",
                        help="SDL audio drivers to capture through (default pulseaudio,alsa)")
    parser.add_argument("--verbose", action="store_true", help="show the edition's messages")
    args = parser.parse_args(argv)
    if args.bursts < 1:
        parser.error("--bursts must be positive")
    with tempfile.TemporaryDirectory(prefix="scope-latency-") as folder:
        pulse = Pulse(folder)
        screen = Screen(folder)
        source = Writer(os.open(pulse.fifo, os.O_WRONLY))
        source.start()
        try:
            # ALSA's PulseAudio plugin, for SDL's alsa driver: the default device is the server
            # (the edition's HOME is the folder).
            with open(os.path.join(folder, ".asoundrc"), "w") as f:
                f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
            runs = []
            for driver in args.drivers.split(","):
                runs.append((f"capture through SDL's {driver} driver", [], False, driver))
            runs.append(("capture with --trigger rising", ["--trigger", "rising"], False,
                         "pulseaudio"))
            runs.append(("a live producer through a pipe (--input -)", ["--input", "-"], True,
                         "pulseaudio"))
            for name, extra, via_pipe, driver in runs if args.only != "page" else []:
                report(measure(name, args.scope, extra, screen, pulse, source, args.bursts,
                               via_pipe, driver, args.verbose))
                sys.stdout.flush()
            if args.only != "hosted":
                measure_pages(folder, args, pulse, source)
        finally:
            source.stopped = True
            source.join(2)
            os.close(source.out)
            screen.close()
            pulse.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
