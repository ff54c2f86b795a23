#!/usr/bin/env python3
"""The release archives, the same bytes from the same sources every time.

  archive.py dos --version V --guide docs/dos.md --changelog CHANGELOG.md --license LICENSE
                 --diz file_id.diz --com SCOPE.COM --font DIGIT.FNT --output SCOPE100.ZIP
  archive.py freedos  (the same arguments)  --output SCOPE.ZIP
  archive.py web --version V --license LICENSE --site build/web --output scope-V-web.tar.gz
  archive.py scope-txt --version V --guide docs/dos.md   SCOPE.TXT on standard output
  archive.py debian-doc --version V --changelog CHANGELOG.md --license LICENSE
                 --maintainer "NAME <ADDRESS>" --output DIR       DIR/changelog, DIR/copyright
  archive.py man-date --version V --changelog CHANGELOG.md  the release's date, YYYY-MM-DD

Every member carries one timestamp: SOURCE_DATE_EPOCH when set, else the time of the commit
that the guide belongs to, else 1980-01-01. Members go in a fixed order. The dates a reader
sees (the LSM's, the Debian changelog's, the man page's) are the release's own, from the
changelog's entry for the version, which must be its newest.

SCOPE.TXT is the DOS user's guide, docs/dos.md, written out when the archive is made, so that
the two cannot drift apart: plain ASCII, CR LF line ends, at most 78 columns.
"""

import argparse
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import textwrap
import time
import zipfile

WIDTH = 76  # within the 78 columns, with room to spare on an 80-column screen

# What SCOPE.TXT may not say: it is read at a DOS prompt, away from the sources.
NOT_FOR_DOS = [r"\bbuild/", r"\btools/", r"\btests/", r"\btables? (below|above)\b",
               r"\bREADME\b"]

# What the guide writes outside ASCII, as SCOPE.TXT writes it.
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

def sections(guide):
    """The guide's ## sections in their order: title -> their lines. Its title and what comes
    before the first section are the Markdown page's own."""
    found = {}
    title = None
    for line in guide.splitlines():
        if line.startswith("#"):
            title = line.lstrip("#").strip() if line.startswith("## ") else None
            if title:
                found[title] = []
        elif title:
            found[title].append(line)
    return found


def anchor(title):
    return re.sub(r"[^a-z0-9 -]", "", title.lower()).replace(" ", "-")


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


def scope_txt(guide, version):
    found = sections(guide)
    if not found:
        raise ValueError("SCOPE.TXT: the guide has no ## section")
    for title, target in re.findall(r"\[([^\]]+)\]\(([^)]*)\)", guide):
        if not target.startswith("#") or target[1:] not in {anchor(name) for name in found}:
            raise ValueError(f"SCOPE.TXT: a reference to {title!r}, which it does not hold")
    title = f"SCOPE {version}: a live oscilloscope for DOS"
    out = [title, "=" * len(title), ""]
    out += wrap("SCOPE.COM samples a Sound Blaster's input one byte at a time and draws each run "
                "of 800 samples as a trace on an 800 x 600, 256-colour VESA screen. The program "
                "is SCOPE.COM with DIGIT.FNT, the font of its readouts; this guide is SCOPE.TXT "
                "and the licence LICENSE.TXT. In the plain zip, " + dos_name(version) + ", they "
                "lie side by side with FILE_ID.DIZ, the archive's description. The FreeDOS "
                "package, " + FREEDOS_NAME + ", puts the program and its font in PROGS\\SCOPE, "
                "the guide and the licence in DOC\\SCOPE and its description in "
                "APPINFO\\SCOPE.LSM.")
    out.append("")
    for name in found:
        out += [name, "-" * len(name), ""]
        out += section_text(found[name])
    out += ["Licence", "-------", ""]
    out += wrap("SCOPE is free software under the MIT licence, copyright the SCOPE authors: "
                "anyone may use, copy, change and pass it on, in the words of LICENSE.TXT, "
                "which goes with every copy.")
    while out and not out[-1]:
        out.pop()
    for line in out:
        if len(line) > 78:
            raise ValueError(f"SCOPE.TXT: a line of {len(line)} columns: {line}")
        for pattern in NOT_FOR_DOS:
            if re.search(pattern, line):
                raise ValueError(f"SCOPE.TXT: a line for developers, not DOS users: {line}")
    return ("\r\n".join(out) + "\r\n").encode("ascii")


# --- the changelog --------------------------------------------------------------------------

def changelog(path):
    """The changelog's entries, newest first: (version, date, items)."""
    entries = []
    for line in open(path, encoding="utf-8").read().splitlines():
        head = re.fullmatch(r"## (\S+) \((\d{4}-\d\d-\d\d)\)", line)
        if head:
            entries.append((head.group(1), head.group(2), []))
        elif entries and line.startswith("- "):
            entries[-1][2].append(line[2:].strip())
        elif entries and line.startswith("  ") and entries[-1][2]:
            entries[-1][2][-1] += " " + line.strip()
    if not entries:
        raise ValueError(f"{path}: no entry \"## VERSION (YYYY-MM-DD)\"")
    return entries


def release_date(path, version):
    newest = changelog(path)[0]
    if newest[0] != version:
        raise ValueError(f"{path}: the newest entry is {newest[0]}, not {version}")
    return newest[1]


def debian_changelog(path, version, maintainer):
    """Debian's form of the changelog, as /usr/share/doc/scope/changelog.gz holds it."""
    release_date(path, version)
    out = []
    for number, date, items in changelog(path):
        stamp = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.strptime(date, "%Y-%m-%d"))
        out += [f"scope ({number}) unstable; urgency=medium", ""]
        for item in items:
            out += textwrap.wrap(item, 79, initial_indent="  * ", subsequent_indent="    ",
                                 break_on_hyphens=False)
        out += ["", f" -- {maintainer}  {stamp}", ""]
    return "\n".join(out[:-1]) + "\n"


def debian_copyright(license_path):
    """The licence in Debian's machine-readable form; MIT's text is what Debian calls Expat."""
    text = open(license_path, encoding="ascii").read()
    head = re.match(r"MIT License\n\nCopyright \(c\) (.+)\n\n", text)
    if not head:
        raise ValueError(f"{license_path}: not the MIT licence's text")
    terms = "\n".join(" " + (line or ".") for line in text[head.end():].rstrip().splitlines())
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: scope\n\n"
            f"Files: *\nCopyright: {head.group(1)}\nLicense: Expat\n\n"
            f"License: Expat\n{terms}\n")


def debian_doc(args):
    os.makedirs(args.output, exist_ok=True)
    write_whole(os.path.join(args.output, "changelog"),
                debian_changelog(args.changelog, args.version, args.maintainer).encode())
    write_whole(os.path.join(args.output, "copyright"), debian_copyright(args.license).encode())


# --- the archives ---------------------------------------------------------------------------

FREEDOS_NAME = "SCOPE.ZIP"


def dos_name(version):
    """The plain zip's 8.3 name: SCOPE and the version's digits, 1.0.0 as SCOPE100.ZIP."""
    digits = "".join(re.findall(r"\d+", version))
    if not 1 <= len(digits) <= 3:
        raise ValueError(f"the version {version} has no 8.3 zip name")
    return f"SCOPE{digits}.ZIP"


def dos_text(text):
    return ("\r\n".join(text.splitlines()) + "\r\n").encode("ascii")


def lsm(args):
    """The FreeDOS package's description, in the Linux Software Map's fields."""
    fields = [
        ("Title", "SCOPE"),
        ("Version", args.version),
        ("Entered-date", release_date(args.changelog, args.version)),
        ("Description", "A live oscilloscope of a Sound Blaster's input on an 800x600 VESA "
                        "screen"),
        ("Summary", "SCOPE.COM draws a Sound Blaster's input as a trace of 800 samples on an "
                    "800x600, 256-colour VESA screen (mode 103h); keys set the trace colour, "
                    "the delay between samples, lines or bars, and hold the display. Needs a "
                    "386, 64 KiB of memory, VBE mode 103h and a Sound Blaster at 220h."),
        ("Keywords", "oscilloscope, sound blaster, audio, signal, vesa, vbe"),
        ("Author", "the SCOPE authors"),
        ("Maintained-by", "the SCOPE authors"),
        ("Platforms", "DOS, FreeDOS"),
        ("Copying-policy", "MIT"),
    ]
    return dos_text("\n".join(["Begin3"] + [f"{k + ':':15} {v}" for k, v in fields] + ["End"]))


def dos_members(args):
    guide = open(args.guide, encoding="utf-8").read()
    diz = open(args.diz, encoding="ascii").read().replace("@VERSION@", args.version)
    release_date(args.changelog, args.version)  # a release without its entry is refused
    return {
        "program": open(args.com, "rb").read(),
        "font": open(args.font, "rb").read(),
        "guide": scope_txt(guide, args.version),
        "licence": dos_text(open(args.license, encoding="ascii").read()),
        "diz": dos_text(diz),
    }


def dos_zip(args):
    m = dos_members(args)
    write_zip(args, [("SCOPE.COM", m["program"]), ("DIGIT.FNT", m["font"]),
                     ("SCOPE.TXT", m["guide"]), ("LICENSE.TXT", m["licence"]),
                     ("FILE_ID.DIZ", m["diz"])])


def freedos_zip(args):
    # The program keeps its own folder, as it reads its font from the current directory.
    m = dos_members(args)
    write_zip(args, [("APPINFO/", None), ("APPINFO/SCOPE.LSM", lsm(args)),
                     ("PROGS/", None), ("PROGS/SCOPE/", None),
                     ("PROGS/SCOPE/SCOPE.COM", m["program"]), ("PROGS/SCOPE/DIGIT.FNT", m["font"]),
                     ("DOC/", None), ("DOC/SCOPE/", None),
                     ("DOC/SCOPE/SCOPE.TXT", m["guide"]), ("DOC/SCOPE/LICENSE.TXT", m["licence"])])


def write_zip(args, members):
    stamp = time.gmtime(max(source_epoch(args.guide), 315532800))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS: no Unix modes for PKUNZIP to puzzle over
            if data is None:
                info.external_attr = 0x10  # a folder
                archive.writestr(info, b"")
            else:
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
            add(f"{top}/LICENSE", open(args.license, "rb").read())
            for name in sorted(os.listdir(args.site)):
                path = os.path.join(args.site, name)
                if not os.path.isfile(path):
                    raise ValueError(f"{path}: the site is a flat folder of files")
                add(f"{top}/{name}", open(path, "rb").read())
    write_whole(args.output, buffer.getvalue())


def write_whole(path, data):
    """Written beside it and renamed into place, so that a failed run leaves no half archive.
    The temporary is a new file under a name of its own (O_EXCL), so that nothing already at a
    name, a link planted there least of all, is opened or followed; a failure removes it."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, part = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(path)}.", suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(part, 0o644)
        if os.path.isdir(path) and not os.path.islink(path):
            raise ValueError(f"{path} is a folder; left as it is")
        os.replace(part, path)
    except BaseException:
        os.unlink(part)
        raise


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    sub = parser.add_subparsers(dest="what", required=True)
    dos, freedos, web, txt, deb_log, date = (sub.add_parser(name) for name in (
        "dos", "freedos", "web", "scope-txt", "debian-doc", "man-date"))
    for p in (dos, freedos, web, txt, deb_log, date):
        p.add_argument("--version", required=True)
    for p in (dos, freedos, txt):
        p.add_argument("--guide", required=True)
    for p in (dos, freedos, deb_log, date):
        p.add_argument("--changelog", required=True)
    for p in (dos, freedos, web, deb_log):
        p.add_argument("--license", required=True)
        p.add_argument("--output", required=True)
    for p in (dos, freedos):
        p.add_argument("--diz", required=True)
        p.add_argument("--com", required=True)
        p.add_argument("--font", required=True)
    web.add_argument("--readme")
    web.add_argument("--site", required=True)
    deb_log.add_argument("--maintainer", required=True)
    args = parser.parse_args(argv)
    try:
        if args.what == "dos":
            dos_zip(args)
        elif args.what == "freedos":
            freedos_zip(args)
        elif args.what == "web":
            web_tar(args)
        elif args.what == "debian-doc":
            debian_doc(args)
        elif args.what == "man-date":
            print(release_date(args.changelog, args.version))
        else:
            sys.stdout.buffer.write(scope_txt(open(args.guide, encoding="utf-8").read(),
                                              args.version))
    except (OSError, ValueError) as e:
        print(f"archive: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
