#!/usr/bin/env python3
"""How soon the hosted edition shows what it hears: tools/bench latency.

It starts a PulseAudio server of its own with a pipe source (module-pipe-source, 8-bit mono at
44.1 kHz) and a writer that feeds it at real-time pace: mid-scale, and now and then a burst of a
full-scale square wave. The edition runs under an Xvfb of its own whose screen is a file
(-fbdir), polled every 1.3 ms; a burst's latency runs from the moment its first byte is written
to the first frame that shows trace pixels where the flat line's screen had none.

Printed: capture -> screen (min, median, max over the bursts) through SDL's pulseaudio driver,
the same with --trigger rising, a live producer through a pipe (--input -), start to the first
drawn pixel and to the first trace (a row lit across the sweep), CPU per thread while capturing,
and the resident memory at the start and end of each run. The figures are printed, never judged: nothing here passes or fails on time.
"""

import argparse
import mmap
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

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
    """Xvfb, its screen a file that this maps and reads. No cursor: it would light pixels of its
    own."""

    def __init__(self, folder):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-fbdir", folder, "-screen", "0", "1024x768x24",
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

    def rows(self):
        """The screen's bytes, a row of `line` bytes after another."""
        return self.map[self.start:self.start + self.line * self.height]

    def close(self):
        self.map.close()
        self.file.close()
        stop(self.process)


def lit_rows(frame, line):
    """The rows holding anything but black."""
    empty = bytes(line)
    return {y for y in range(len(frame) // line) if frame[y * line:(y + 1) * line] != empty}


def shows_trace(frame, line):
    """Whether a row is lit across most of a sweep's 800 columns: the flat trace of
    mid-scale, where text and frames light a few."""
    for y in lit_rows(frame, line):
        row = memoryview(frame)[y * line:(y + 1) * line].cast("I")
        if len(row) - row.tolist().count(0) >= 600:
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


def measure(name, scope, args, screen, pulse, source, bursts, via_pipe, driver, verbose):
    """One run of the edition: its start, its bursts, its threads. `source` writes to the
    server's pipe source all along; a pipe has a writer of its own."""
    env = dict(os.environ, DISPLAY=screen.display, SDL_AUDIODRIVER=driver, HOME=pulse.folder,
               **pulse.env)
    env.pop("WAYLAND_DISPLAY", None)
    blank = screen.rows()
    blank_rows = lit_rows(blank, screen.line)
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
        first = trace = None
        while time.monotonic() - started < 10:
            frame = screen.rows()
            now = time.monotonic() - started
            if first is None and frame != blank and lit_rows(frame, screen.line) - blank_rows:
                first = now
            if first is not None and shows_trace(frame, screen.line):
                trace = now
                break
            time.sleep(POLL)
        result["first"] = first
        result["trace"] = trace
        time.sleep(2)  # for the delay to settle behind the capture
        rss_start = resident_kib(process.pid)
        cpu_start, wall_start = thread_times(process.pid), time.monotonic()
        # The flat line's rows, from a few frames: a burst shows outside them.
        flat = set()
        for _ in range(20):
            flat |= lit_rows(screen.rows(), screen.line)
            time.sleep(0.01)
        latencies = []
        for _ in range(bursts):
            at = writer.burst()
            seen = None
            while time.monotonic() - at < 2:
                rows = screen.rows()
                if any(rows[y * screen.line:(y + 1) * screen.line] != bytes(screen.line)
                       for y in range(screen.height) if y not in flat and y % 4 == 0):
                    seen = time.monotonic()
                    break
                time.sleep(POLL)
            if seen:
                latencies.append(1000 * (seen - at))
            time.sleep(0.4 + random.random() * 0.2)  # the burst gone, and the next at any phase
        wall = time.monotonic() - wall_start
        cpu_end = thread_times(process.pid)
        result["latencies"] = latencies
        result["threads"] = sorted(
            ((cpu_end[t][0], 100 * (cpu_end[t][1] - cpu_start.get(t, (0, 0))[1]) / wall)
             for t in cpu_end), key=lambda x: -x[1])
        result["rss"] = (rss_start, resident_kib(process.pid))
    finally:
        stop(process)
        if via_pipe:
            writer.stopped = True
            writer.join(2)
            os.close(write)
    return result


def report(result):
    name = result["name"]
    first, trace = result.get("first"), result.get("trace")
    print(f"{name}:")
    print("  start to the first drawn pixel: " + (f"{1000 * first:.0f} ms" if first else "none") +
          ", to the first trace: " + (f"{1000 * trace:.0f} ms" if trace else "none"))
    lat = result.get("latencies", [])
    if lat:
        print(f"  sound -> screen over {len(lat)} bursts: median {statistics.median(lat):.1f} ms "
              f"(min {min(lat):.1f}, max {max(lat):.1f})")
    else:
        print("  sound -> screen: no burst seen")
    threads = ", ".join(f"{n} {p:.1f} %" for n, p in result.get("threads", []) if p >= 0.05)
    print(f"  CPU per thread (% of a core): {threads or 'none'}; "
          f"in all {sum(p for _, p in result.get('threads', [])):.1f} %")
    rss = result.get("rss")
    if rss:
        print(f"  resident memory: {rss[0] / 1024:.1f} MB, then {rss[1] / 1024:.1f} MB")


def main(argv):
    parser = argparse.ArgumentParser(prog="bench latency", description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scope", default=os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "scope"),
        help="the hosted edition to measure (default: build/scope in the repository)")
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
            for name, extra, via_pipe, driver in runs:
                report(measure(name, args.scope, extra, screen, pulse, source, args.bursts,
                               via_pipe, driver, args.verbose))
                sys.stdout.flush()
        finally:
            source.stopped = True
            source.join(2)
            os.close(source.out)
            screen.close()
            pulse.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
