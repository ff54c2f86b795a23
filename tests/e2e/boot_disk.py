"""The boot disk that runs SCOPE.COM on QEMU and Bochs (boot.S), the two emulators' runs, and the
reading of what the loader reports on COM1. e2e.py's cases use it on those platforms."""

import os
import re
import select
import socket
import shutil
import struct
import subprocess
import tempfile
import time
import zlib
from dataclasses import dataclass

SECTOR = 512
LOADER_SECTORS = 16  # boot.S's loaderSectors
FLOPPY_SIZE = 1440 * 1024
WIDTH, HEIGHT = 800, 600

# The platforms beside DOSBox: the emulator, its card, the e2e_vpc --bios name, and what its Sound
# Blaster answers to a direct-mode sample.
PLATFORMS = {
    "qemu-std": ("qemu", "std", "qemu-std", 0xFF),
    "qemu-cirrus": ("qemu", "cirrus", "qemu-cirrus", 0xFF),
    "bochs-vbe": ("bochs", "vbe", "bochs-vbe", 0x80),
    "bochs-cirrus": ("bochs", "cirrus", "bochs-cirrus", 0x80),
}


def disk_image(loader, com, font, samples, sweep_offset, count_offset, wait=False):
    """The floppy: the loader, the header, then each file from a sector of its own. With wait,
    the loader waits for a byte on COM1 after each screen it writes."""
    if len(loader) > LOADER_SECTORS * SECTOR:
        raise ValueError("the loader outgrew its sectors")
    image = bytearray(loader.ljust(LOADER_SECTORS * SECTOR, b"\0"))
    header = bytearray(b"SCPD" + struct.pack("<HH", sweep_offset, count_offset))
    files = bytearray()
    next_sector = LOADER_SECTORS + 1
    for data in (com, font, samples):
        if len(data) > 0xFFFF:
            raise ValueError("a file of the boot disk holds more than 64 KiB")
        header += struct.pack("<HH", next_sector if data else 0, len(data))
        padded = data.ljust(-(-len(data) // SECTOR) * SECTOR, b"\0")
        files += padded
        next_sector += len(padded) // SECTOR
    header += struct.pack("<H", 1 if wait else 0)
    image += header.ljust(SECTOR, b"\0") + files
    if len(image) > FLOPPY_SIZE:
        raise ValueError("the boot disk's files do not fit on a floppy")
    return bytes(image.ljust(FLOPPY_SIZE, b"\0"))


@dataclass
class Shot:
    """A held screen, and mode 103h as the BIOS described it then."""
    granularity: int  # KiB
    pitch: int
    width: int
    height: int
    window_size: int  # KiB
    window_segment: int
    window_a: int  # attributes
    window_b: int
    dac: bytes  # 768 6-bit values
    pixels: bytes


class Report:
    """COM1's bytes as they come, split into text lines and the screens written at the pauses."""

    def __init__(self):
        self.lines, self.shots = [], []
        self.displays = []  # what the emulator's display showed at each pause, where it tells
        self.broken = ""  # what could not be read
        self.ended = False  # the loader's END has come
        self._data, self._at = b"", 0
        self._screen = None  # a screen's mode and the pixels read so far

    @property
    def received(self):
        return len(self._data)

    def feed(self, data):
        self._data += data
        while not self.ended and not self.broken and self._item():
            pass

    def finish(self):
        if not self.broken and self._at < len(self._data):
            self.broken = f"bytes after the last line: {self._data[self._at:self._at + 80]!r}"

    def _item(self):
        """Reads one line, or one line and its screen, as far as they have come; True when
        the item is whole."""
        data = self._data
        if self._screen is None:
            end = data.find(b"\n", self._at)
            if end < 0:
                return False
            line = data[self._at:end].decode("latin-1")
            self._at = end + 1
            self.lines.append(line)
            self.ended = line == "END"
            found = re.fullmatch(r"SHOT (\w{4})" + r" (\w{4})" * 7, line)
            if not found:
                return True
            # The DAC at _at, then the pairs, read as they come and not again from the start.
            self._screen = [int(v, 16) for v in found.groups()[1:]], self._at + 768, bytearray()
        mode, at, pixels = self._screen
        while len(pixels) < WIDTH * HEIGHT and at + 1 < len(data):
            pixels += bytes([data[at + 1]]) * data[at]
            at += 2
        self._screen = mode, at, pixels
        if len(pixels) < WIDTH * HEIGHT or at >= len(data):
            return False
        if len(pixels) > WIDTH * HEIGHT or data[at] != ord("\n"):
            self.broken = f"screen {len(self.shots) + 1} runs over"
            return False
        dac = data[self._at:self._at + 768]
        self.shots.append(Shot(*mode[:6], mode[6] & 0xFF, mode[6] >> 8, dac, bytes(pixels)))
        self._screen = None
        self._at = at + 1
        return True


def read_report(data):
    report = Report()
    report.feed(data)
    report.finish()
    return report


def widen(v):
    """A 6-bit DAC value as DOSBox and the virtual PC's pictures widen it."""
    return (v << 2 | v >> 4) & 0xFF


def write_png(path, shot):
    """The screen as an 8-bit palette PNG, as e2e_vpc's pictures are."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + shot.pixels[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 3, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"PLTE", bytes(widen(v & 0x3F) for v in shot.dac))
    png += chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def emulator_missing(platform):
    """The program that the platform needs and that is not installed, or None."""
    needed = ["qemu-system-i386"] if PLATFORMS[platform][0] == "qemu" else \
        ["bochs", "Xvfb", "xdotool"]
    return next((program for program in needed if shutil.which(program) is None), None)


def bochsrc(image, card, serial, sb16):
    """Bochs with the LGPL VGA BIOS and its VBE ("vbe") or none ("none"), or with its Cirrus
    card and BIOS ("cirrus")."""
    vgabios = "/usr/share/vgabios/vgabios" + (".cirrus" if card == "cirrus" else "") + ".bin"
    lines = [
        "megs: 16",
        "romimage: file=/usr/share/bochs/BIOS-bochs-latest",
        f"vgaromimage: file={vgabios}",
        f"vga: extension={card}",
        "pci: enabled=1, chipset=i440fx" + (", slot1=cirrus" if card == "cirrus" else ""),
        f"floppya: 1_44={image}, status=inserted",
        "boot: floppy",
        "floppy_bootsig_check: disabled=0",
        f"com1: enabled=1, mode=file, dev={serial}",
        "display_library: x",
        "config_interface: textconfig",
        "log: -",
        "panic: action=fatal",
        "error: action=report",
        "info: action=ignore",
        "debug: action=ignore",
        # As fast as it goes, at a fixed time of day. SCOPE's waits for the retrace and COM1's
        # bytes are emulated time: the fewer instructions a second, the fewer they cost.
        "clock: sync=none, time0=1",
        "cpu: ips=2000000",
    ]
    if sb16:
        lines.append("sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy")
        lines.append("sb16: enabled=1, wavemode=0, midimode=0, dmatimer=500000")
    return "\n".join(lines) + "\n"


def start_xvfb(folder):
    """A private Xvfb on a free display: (process, display), or (None, why it did not start)."""
    read_end, write_end = os.pipe()
    with open(os.path.join(folder, "xvfb.log"), "wb") as log:
        process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                    "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                   pass_fds=[write_end], stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
    os.close(write_end)
    text = b""
    try:
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 10.0)
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                process.kill()
                process.wait()
                return None, "Xvfb did not report a display"
            text += chunk
    finally:
        os.close(read_end)
    return process, ":" + text.decode().strip()


def connect(path, process, deadline):
    """A connection to the emulator's socket at path, once it is there."""
    while True:
        try:
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.connect(path)
            return client
        except OSError:
            client.close()
            if process.poll() is not None or time.monotonic() > deadline:
                return None
            time.sleep(0.02)


def monitor_command(monitor, command, deadline):
    """Sends one command to QEMU's human monitor and waits for its next prompt."""
    answer = b""
    if command:
        monitor.sendall(command.encode() + b"\n")
    while not answer.endswith(b"(qemu) "):
        ready, _, _ = select.select([monitor], [], [], max(0.0, deadline - time.monotonic()))
        chunk = monitor.recv(4096) if ready else b""
        if not chunk:
            return False
        answer += chunk
    return True


def read_ppm(path):
    """The RGB bytes of QEMU's screendump, if it is 800 x 600."""
    with open(path, "rb") as f:
        data = f.read()
    header = b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT)
    return data[len(header):] if data.startswith(header) else None


def displayed_as_held(shot, rgb):
    """Pixels where the display's 8-bit RGB, cut to 6 bits, differs from the held screen's DAC
    value of its index."""
    cut = bytes(v >> 2 for v in range(256))
    differing = 0
    for channel in range(3):
        held = shot.pixels.translate(bytes(shot.dac[i * 3 + channel] & 0x3F for i in range(256)))
        shown = rgb[channel::3].translate(cut)
        if held != shown:
            differing = max(differing, sum(a != b for a, b in zip(held, shown)))
    return differing


# xdotool's key names, which the cases use, as QEMU's sendkey names them.
QEMU_KEYS = {"space": "spc", "minus": "minus", "plus": "shift-equal", "Escape": "esc",
             "Return": "ret", "Up": "up", "F1": "f1", "ctrl+c": "ctrl-c"}
# How long sendkey holds a key down, in milliseconds: well under the BIOS's typematic delay.
QEMU_KEY_HOLD = 20


def qemu_key(name):
    if name in QEMU_KEYS:
        return QEMU_KEYS[name]
    if len(name) == 1 and name.isalpha():
        return f"shift-{name.lower()}" if name.isupper() else name
    raise ValueError(f"no QEMU key for {name!r}")


class Typist:
    """Types a case's script on the emulated keyboard as the loader's lines show what SCOPE has
    done: a sweep step waits for "SWEPT n" (n keys read so far), a shot types p and waits until
    that screen has been written (and on QEMU, its display taken)."""

    def __init__(self, steps, displays):
        self.steps, self.step, self.reads, self.shots = steps, 0, 0, 0
        self.displays = displays
        self.lines_seen, self.swept, self.typed_p = 0, set(), False

    def advance(self, report, type_key):
        for line in report.lines[self.lines_seen:]:
            if line.startswith("SWEPT "):
                self.swept.add(int(line.split()[1], 16))
        self.lines_seen = len(report.lines)
        while self.step < len(self.steps):
            verb, rest = self.steps[self.step]
            if verb == "sweep" and self.reads not in self.swept:
                return True
            if verb == "key":
                for name in rest:
                    if not type_key(name):
                        return False
                self.reads += len(rest)
            elif verb == "shot":
                if not self.typed_p:
                    if not type_key("p"):
                        return False
                    self.typed_p = True
                    self.reads += 1
                if len(report.displays if self.displays else report.shots) <= self.shots:
                    return True
                self.shots += 1
                self.typed_p = False
            self.step += 1
        return True


def x_key(display, window, name, deadline):
    """Types a key into Bochs's window (found, and focused, at the first key)."""
    def xdotool(*arguments):
        try:
            done = subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display),
                                  capture_output=True, text=True,
                                  timeout=max(1.0, min(10.0, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            return None
        return done.stdout.split() if done.returncode == 0 else None
    if not window:
        found = xdotool("search", "--sync", "--onlyvisible", "--name", "Bochs")
        if not found or xdotool("windowfocus", "--sync", found[0]) is None:
            return False
        window.append(found[0])
    return xdotool("key", "--delay", "0", name) is not None


def run_platform(platform, image_bytes, timeout, card=None, sb16=True, sb16_port=None,
                 typist=None):
    """Boots the disk on the platform's emulator until the loader's END (or the time limit),
    with another card ("none": no VESA BIOS) or Sound Blaster if asked; returns (Report, why
    the run failed or ""). The typist types the case's keys: through QEMU's monitor, or with
    xdotool into Bochs's window. On QEMU, COM1 and the monitor are sockets: at each screen the
    loader waits while the monitor's screendump takes the display (Report.displays, RGB)."""
    emulator = PLATFORMS[platform][0]
    card = card or PLATFORMS[platform][1]
    folder = tempfile.mkdtemp(prefix=f"boot-{platform}-")
    report, why, started, sockets = Report(), "", [], []
    deadline = time.monotonic() + timeout
    try:
        image = os.path.join(folder, "disk.img")
        serial = os.path.join(folder, "com1")
        with open(image, "wb") as f:
            f.write(image_bytes)
        environment = None
        if emulator == "qemu":
            monitor_path = os.path.join(folder, "monitor")
            sound = ["-device", "sb16" + (f",iobase={sb16_port:#x}" if sb16_port else "")] \
                if sb16 else []
            command = ["qemu-system-i386", "-nodefaults", "-display", "none", "-accel", "tcg",
                       "-m", "16", "-vga", card, "-fda", image, "-boot", "a", "-no-reboot",
                       "-chardev", f"socket,id=com1,path={serial},server=on,wait=on",
                       "-serial", "chardev:com1",
                       "-monitor", f"unix:{monitor_path},server=on,wait=off", *sound]
        else:
            config = os.path.join(folder, "bochsrc")
            with open(config, "w") as f:
                f.write(bochsrc(image, card, serial, sb16))
            # Debian's Bochs starts in its debugger: told to go on at once.
            commands = os.path.join(folder, "debugger")
            with open(commands, "w") as f:
                f.write("continue\n")
            command = ["bochs", "-q", "-f", config, "-rc", commands]
            # Bochs's only display without a window is a terminal's; it draws into Xvfb instead.
            xvfb, display = start_xvfb(folder)
            if xvfb is None:
                return report, display
            started.append(xvfb)
            environment = dict(os.environ, DISPLAY=display)
            window = []
        with open(os.path.join(folder, "emulator.log"), "w") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, env=environment)
        started.insert(0, process)
        com1 = monitor = None
        if emulator == "qemu":
            com1 = connect(serial, process, deadline)
            monitor = com1 and connect(monitor_path, process, deadline)
            sockets += [s for s in (com1, monitor) if s]
            if monitor and not monitor_command(monitor, "", deadline):
                monitor = None
        while not report.ended and not report.broken:
            if emulator == "qemu":
                if monitor is None:
                    why = "QEMU's COM1 or monitor did not answer"
                    break
                ready, _, _ = select.select([com1], [], [], 0.05)
                chunk = com1.recv(1 << 16) if ready else b""
                if ready and not chunk:
                    why = "QEMU closed COM1 before the loader's END"
                    break
                report.feed(chunk)
                if len(report.displays) < len(report.shots):
                    picture = os.path.join(folder, f"display-{len(report.shots)}.ppm")
                    if not monitor_command(monitor, f"screendump {picture}", deadline):
                        why = "QEMU's monitor did not take the screendump"
                        break
                    report.displays.append(read_ppm(picture))
                    com1.sendall(b"\0")
                if typist and not typist.advance(report, lambda name: monitor_command(
                        monitor, f"sendkey {qemu_key(name)} {QEMU_KEY_HOLD}", deadline)):
                    why = "QEMU's monitor did not take a key"
                    break
            else:
                time.sleep(0.05)
                if os.path.exists(serial):
                    with open(serial, "rb") as f:
                        f.seek(report.received)
                        report.feed(f.read())
                if typist and not typist.advance(
                        report, lambda name: x_key(display, window, name, deadline)):
                    why = "xdotool could not type a key into Bochs's window"
                    break
            if report.ended or report.broken:
                break
            if process.poll() is not None:
                why = f"{emulator} ended with {process.returncode} before the loader's END"
                break
            if time.monotonic() > deadline:
                why = f"no END from the loader in {timeout} s"
                break
        report.finish()
        if why:
            with open(os.path.join(folder, "emulator.log")) as f:
                tail = f.read()[-600:].strip()
            why += f"; COM1's last lines {report.lines[-3:]}" + \
                (f"; {emulator}: {tail}" if tail else "")
        return report, why
    finally:
        for s in sockets:
            s.close()
        for p in started:
            if p.poll() is None:
                p.kill()
            p.wait()
        shutil.rmtree(folder, ignore_errors=True)
