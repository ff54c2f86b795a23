#!/usr/bin/env python3
"""The release archives, the same bytes from the same sources every time.

  archive.py dos --version V --readme README.md --diz file_id.diz --com SCOPE.COM
                 --font DIGIT.FNT --output scope-V-dos.zip
  archive.py web --version V --site build/web --output scope-V-web.tar.gz
  archive.py scope-txt --version V --readme README.md      SCOPE.TXT on standard output

Every member carries one timestamp: SOURCE_DATE_EPOCH when set, else the time of the commit
that the README belongs to, else 1980-01-01. Members go in a fixed order.

SCOPE.TXT is the DOS user's guide, drawn from the README's DOS sections when the archive is
made, so that the two cannot drift apart: plain ASCII, CRLF line ends, at most 78 columns.
"""

import argparse
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import textwrap
import time
import zipfile

WIDTH = 76  # within the 78 columns, with room to spare on an 80-column screen

# The README's sections that a DOS user needs, in the order SCOPE.TXT gives them.
DOS_SECTIONS = [
    "Using SCOPE on a real PC",
    "Keys",
    "What the screen shows",
    "When SCOPE does not start",
    "Emulators and cards SCOPE is proven on",
]

# What the README writes outside ASCII, as SCOPE.TXT writes it.
ASCII = {"×": "x", "−": "-", "–": "-", "—": "--", "µ": "u", "…": "...", "’": "'", "‘": "'",
         "“": '"', "”": '"', "→": "->", "≤": "<=", "≥": ">="}


def source_epoch(near):
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(near)), "log", "-1",
                              "--format=%ct"], capture_output=True, text=True, check=True)
        return int(out.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 315532800  # 1980-01-01, the first time a zip can hold


# --- SCOPE.TXT ------------------------------------------------------------------------------

def sections(readme):
    """The README's ### sections: title -> their lines."""
    found = {}
    title = None
    for line in readme.splitlines():
        if line.startswith("#"):
            title = line.lstrip("#").strip() if line.startswith("### ") else None
            if title:
                found[title] = []
        elif title:
            found[title].append(line)
    return found


def plain(text):
    """Markdown's inline marks left out, and the text in ASCII."""
    text = re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r'"\1"', text)  # a link to a section: its title
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    text = text.replace("**", "").replace("`", "").replace("\\|", "|")
    for char, ascii_text in ASCII.items():
        text = text.replace(char, ascii_text)
    bad = sorted({c for c in text if ord(c) > 126 or (ord(c) < 32)})
    if bad:
        raise ValueError(f"SCOPE.TXT: no ASCII form for {''.join(bad)!r} in: {text[:60]}")
    return text


def wrap(text, first="", rest=""):
    return textwrap.wrap(plain(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_on_hyphens=False, break_long_words=False) or [first.rstrip()]


def cells(row):
    return [c.strip() for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


def table(rows):
    head, body = cells(rows[0]), [cells(r) for r in rows[2:]]
    out = []
    if len(head) == 2:
        # A key or a name, and what it does, side by side.
        width = min(max(len(plain(r[0])) for r in body) + 2, 24)
        for name, what in body:
            name = plain(name)
            if len(name) + 2 > width:
                out.append(name)
                out += wrap(what, " " * width, " " * width)
            else:
                out += wrap(what, name.ljust(width), " " * width)
        return out
    # Wider rows: one block each, the first cell as its heading.
    for row in body:
        out += wrap(row[0])
        for name, value in zip(head[1:], row[1:]):
            out += wrap(f"{name}: {value}", "    ", "    ")
        out.append("")
    return out[:-1]


def section_text(lines):
    out = []
    block = []

    def flush():
        if not block:
            return
        if block[0].startswith("|"):
            out.extend(table(block))
        elif block[0].startswith("- "):
            items = []
            for line in block:
                if line.startswith("- "):
                    items.append(line[2:])
                else:
                    items[-1] += " " + line.strip()
            for item in items:
                out.extend(wrap(item, "  - ", "    "))
        else:
            out.extend(wrap(" ".join(line.strip() for line in block)))
        out.append("")
        block.clear()

    code = False
    for line in lines:
        if line.startswith("```"):
            flush()
            code = not code
        elif code:
            out.append("    " + plain(line))
        elif not line.strip():
            flush()
        else:
            block.append(line)
    flush()
    return out


def scope_txt(readme, version):
    found = sections(readme)
    title = f"SCOPE {version}: a live oscilloscope for DOS"
    out = [title, "=" * len(title), ""]
    out += wrap("SCOPE.COM samples a Sound Blaster's input one byte at a time and draws each run "
                "of 800 samples as a trace on an 800 x 600, 256-colour VESA screen. This "
                "archive holds SCOPE.COM, the program; DIGIT.FNT, the font of its readouts; "
                "this guide, SCOPE.TXT; and FILE_ID.DIZ, the archive's description.")
    out.append("")
    for name in DOS_SECTIONS:
        if name not in found:
            raise ValueError(f"SCOPE.TXT: the README has no section {name!r}")
        out += [name, "-" * len(name), ""]
        out += section_text(found[name])
    while out and not out[-1]:
        out.pop()
    for line in out:
        if len(line) > 78:
            raise ValueError(f"SCOPE.TXT: a line of {len(line)} columns: {line}")
    return ("\r\n".join(out) + "\r\n").encode("ascii")


# --- the archives ---------------------------------------------------------------------------

def dos_zip(args):
    readme = open(args.readme, encoding="utf-8").read()
    diz = open(args.diz, encoding="ascii").read().replace("@VERSION@", args.version)
    members = [
        ("SCOPE.COM", open(args.com, "rb").read()),
        ("DIGIT.FNT", open(args.font, "rb").read()),
        ("SCOPE.TXT", scope_txt(readme, args.version)),
        ("FILE_ID.DIZ", ("\r\n".join(diz.splitlines()) + "\r\n").encode("ascii")),
    ]
    stamp = time.gmtime(max(source_epoch(args.readme), 315532800))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS: no Unix modes for PKUNZIP to puzzle over
            info.external_attr = 0x20  # the archive bit
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    write_whole(args.output, buffer.getvalue())


def web_tar(args):
    stamp = source_epoch(args.site if args.readme is None else args.readme)
    top = f"scope-{args.version}-web"
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, mtime=0, compresslevel=9) as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.USTAR_FORMAT) as archive:
            def add(name, data=None):
                info = tarfile.TarInfo(name)
                info.mtime = stamp
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                if data is None:
                    info.type, info.mode = tarfile.DIRTYPE, 0o755
                    archive.addfile(info)
                else:
                    info.size, info.mode = len(data), 0o644
                    archive.addfile(info, io.BytesIO(data))

            add(top)
            for name in sorted(os.listdir(args.site)):
                path = os.path.join(args.site, name)
                if not os.path.isfile(path):
                    raise ValueError(f"{path}: the site is a flat folder of files")
                add(f"{top}/{name}", open(path, "rb").read())
    write_whole(args.output, buffer.getvalue())


def write_whole(path, data):
    """Written beside it and renamed into place, so that a failed run leaves no half archive."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    part = path + ".part"
    with open(part, "wb") as f:
        f.write(data)
    os.replace(part, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="what", required=True)
    dos = sub.add_parser("dos")
    web = sub.add_parser("web")
    txt = sub.add_parser("scope-txt")
    for p in (dos, web, txt):
        p.add_argument("--version", required=True)
    for p in (dos, txt):
        p.add_argument("--readme", required=True)
    web.add_argument("--readme")
    dos.add_argument("--diz", required=True)
    dos.add_argument("--com", required=True)
    dos.add_argument("--font", required=True)
    web.add_argument("--site", required=True)
    for p in (dos, web):
        p.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    try:
        if args.what == "dos":
            dos_zip(args)
        elif args.what == "web":
            web_tar(args)
        else:
            sys.stdout.buffer.write(scope_txt(open(args.readme, encoding="utf-8").read(),
                                              args.version))
    except (OSError, ValueError) as e:
        print(f"archive: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
