#!/usr/bin/env python3
"""The releases, made here into a folder of the test's own and taken apart again.

  check.py dos ARCHIVE_PY --zip-name NAME ARGS...    both DOS packages (ARGS as archive.py dos
                                                     takes them)
  check.py dos-run RUNNER ARCHIVE_PY ARGS...         each DOS package unpacked, SCOPE.COM started
                                                     from it on DOSBox
  check.py deb DEBIAN_PY ARGS... --name DEB --metainfo NAME
                                                     the .deb (ARGS as debian.py takes them)
  check.py web ARCHIVE_PY ARGS... --node NODE        the web archive, served and drawn in Chromium
  check.py tools RELEASE ARCHIVE_PY                  tools/release's words, and the writer's
                                                     temporaries and failures

Each check prints what it found and ends with 1 at the first fault.
"""

import gzip
import hashlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME_83 = r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?"
MAINTAINER = "SCOPE Release Test <release-test@scope.invalid>"

# lintian's notes (I:, P:, X:) that remain on the .deb, and why; any other note fails the test,
# as does every error and warning.
LINTIAN_NOTES = {
    "spelling-error-in-binary": "withthe: the compiler keeps the bytes of the options' messages "
                                "(\"--fast goes with --bench\", \"--steady is for the window "
                                "(...)\") in overlapping runs without their NULs; no message "
                                "says \"withthe\"",
}


class Fault(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Fault(message)


def option(args, name):
    return args[args.index(name) + 1]


def without(args, name):
    i = args.index(name)
    return args[:i] + args[i + 2:]


def run(command, **kwargs):
    expect(shutil.which(command[0]), f"{command[0]} is not installed (tools/setup all)")
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)
    expect(result.returncode == 0, f"{' '.join(command)} ended with {result.returncode}:\n"
                                   f"{result.stdout}{result.stderr}")
    return result.stdout


def crlf_lines(name, data):
    """The lines of a DOS text file; every one must end in CR LF."""
    expect(data.endswith(b"\r\n"), f"{name} does not end with CR LF")
    lines = data[:-2].split(b"\r\n")
    for n, line in enumerate(lines, 1):
        expect(b"\r" not in line and b"\n" not in line, f"{name} line {n}: a bare CR or LF")
        expect(all(32 <= b < 127 for b in line), f"{name} line {n}: not plain ASCII: {line!r}")
    return [line.decode("ascii") for line in lines]


def failure_codes(source):
    """The DOS guide's table of start-up failures: message -> return code."""
    part = source.split("\n## When SCOPE does not start", 1)[1].split("\n#", 1)[0]
    return dict(re.findall(r"^\| `([^`]+)` \| (\d+) \|", part, re.M))


def program_messages(com):
    """The sentences SCOPE.COM can print: its runs of text with words in them."""
    return [m.decode() for m in re.findall(rb"[A-Z][ -~]{10,}", com) if b" " in m]


def release_date(changelog, version):
    head = re.search(r"^## (\S+) \((\d{4}-\d\d-\d\d)\)", open(changelog).read(), re.M)
    expect(head and head.group(1) == version, f"CHANGELOG.md's newest entry is not {version}")
    return head.group(2)


def make_twice(command, output, inputs):
    """The archive made twice, the second time from copies with other times: the same bytes."""
    first = output + ".1"
    run(command + ["--output", first])
    time.sleep(2.1)  # a zip's times go in steps of two seconds
    copies = os.path.join(os.path.dirname(output), "copies")
    os.makedirs(copies, exist_ok=True)
    again = list(command)
    for name in inputs:
        copy = os.path.join(copies, os.path.basename(option(command, name)))
        shutil.copyfile(option(command, name), copy)
        os.utime(copy, (1_000_000_000, 1_000_000_000))
        again[again.index(name) + 1] = copy
    run(again + ["--output", output], cwd=copies)
    data = open(output, "rb").read()
    expect(data == open(first, "rb").read(), f"two runs gave different {output}")
    return data


def check_guide(guide, version, com, source, zip_name):
    widest = max(len(line) for line in guide)
    expect(widest <= 78, f"SCOPE.TXT has a line of {widest} columns")
    expect(version in guide[0], f"SCOPE.TXT's first line has no version: {guide[0]}")
    text = " ".join(" ".join(guide).split())
    codes = failure_codes(source)
    messages = program_messages(com)
    expect(len(messages) >= 3, f"SCOPE.COM's messages were not found: {messages}")
    for message in messages:
        expect(message in codes, f"the guide's failure table lacks SCOPE.COM's {message!r}")
        expect(f"{message} return code: {codes[message]}" in text,
               f"SCOPE.TXT lacks {message!r} with return code {codes[message]}")
    for words in ("386", "64 KiB", "103h", "VESA BIOS Extensions", "220h", "Esc", "mixer",
                  "DIGIT.FNT", "flat line", "DOSBox", "MIT licence", zip_name, "PROGS\\SCOPE"):
        expect(words in text, f"SCOPE.TXT does not mention {words}")
    for words in ("build/", "tools/", "README", "table below", "table above"):
        expect(words not in text, f"SCOPE.TXT, read at a DOS prompt, says {words!r}")
    headings = {guide[n - 1] for n, line in enumerate(guide) if n and re.fullmatch(r"-+", line)}
    for reference in re.findall(r'see "([^"]+)"', text):
        expect(reference in headings, f"SCOPE.TXT refers to \"{reference}\", which it lacks")
    print(f"SCOPE.TXT: {len(guide)} lines of at most {widest} columns, CR LF, ASCII; "
          f"{len(messages)} messages of SCOPE.COM with their return codes")


def check_dos(archive, args):
    zip_name, args = option(args, "--zip-name"), without(args, "--zip-name")
    version = option(args, "--version")
    com, font, source = option(args, "--com"), option(args, "--font"), option(args, "--guide")
    digits = "".join(re.findall(r"\d+", version))
    expect(zip_name == f"SCOPE{digits}.ZIP" and re.fullmatch(NAME_83, zip_name),
           f"the plain zip's name {zip_name} is not SCOPE and the version's digits, in 8.3")
    license_text = open(option(args, "--license"), "rb").read().replace(b"\n", b"\r\n")
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        inputs = ["--com", "--font"]
        plain = os.path.join(tmp, "plain", zip_name)
        freedos = os.path.join(tmp, "freedos", "SCOPE.ZIP")
        for path in (plain, freedos):
            os.makedirs(os.path.dirname(path))
        make_twice([sys.executable, archive, "dos", *args], plain, inputs)
        make_twice([sys.executable, archive, "freedos", *args], freedos, inputs)
        print(f"{zip_name} and SCOPE.ZIP: each the same twice")

        with zipfile.ZipFile(plain) as z:
            expect(z.testzip() is None, "a member's CRC is wrong")
            names = z.namelist()
            expect(names == ["SCOPE.COM", "DIGIT.FNT", "SCOPE.TXT", "LICENSE.TXT", "FILE_ID.DIZ"],
                   f"{zip_name} holds {names}")
            expect(z.read("SCOPE.COM") == open(com, "rb").read(), "SCOPE.COM is not the build's")
            expect(z.read("DIGIT.FNT") == open(font, "rb").read(), "DIGIT.FNT is not the build's")
            expect(z.read("LICENSE.TXT") == license_text, "LICENSE.TXT is not LICENSE")
            guide_data = z.read("SCOPE.TXT")
            diz = crlf_lines("FILE_ID.DIZ", z.read("FILE_ID.DIZ"))
        with zipfile.ZipFile(freedos) as z:
            expect(z.testzip() is None, "a member's CRC is wrong")
            names = z.namelist()
            files = {
                "APPINFO/SCOPE.LSM": None, "PROGS/SCOPE/SCOPE.COM": open(com, "rb").read(),
                "PROGS/SCOPE/DIGIT.FNT": open(font, "rb").read(),
                "DOC/SCOPE/SCOPE.TXT": guide_data, "DOC/SCOPE/LICENSE.TXT": license_text}
            folders = {"APPINFO/", "PROGS/", "PROGS/SCOPE/", "DOC/", "DOC/SCOPE/"}
            expect(set(names) == set(files) | folders and len(names) == len(set(names)),
                   f"SCOPE.ZIP holds {names}")
            for name, data in files.items():
                if data is not None:
                    expect(z.read(name) == data, f"SCOPE.ZIP's {name} is not the plain zip's")
            lsm = crlf_lines("SCOPE.LSM", z.read("APPINFO/SCOPE.LSM"))
        for name in names:
            for part in name.rstrip("/").split("/"):
                expect(re.fullmatch(NAME_83, part), f"{name}: {part} is no 8.3 name")

    check_guide(crlf_lines("SCOPE.TXT", guide_data), version, open(com, "rb").read(),
                open(source, encoding="utf-8").read(), zip_name)

    expect(1 <= len(diz) <= 10, f"FILE_ID.DIZ has {len(diz)} lines")
    for n, line in enumerate(diz, 1):
        expect(len(line) <= 45, f"FILE_ID.DIZ line {n} has {len(line)} characters")
    expect(version in diz[0], f"FILE_ID.DIZ's first line has no version: {diz[0]}")
    expect("MIT licence" in " ".join(diz), "FILE_ID.DIZ does not name the licence")
    print(f"FILE_ID.DIZ: {len(diz)} lines of at most {max(map(len, diz))} characters")

    expect(lsm[0] == "Begin3" and lsm[-1] == "End", f"SCOPE.LSM is not Begin3 ... End: {lsm}")
    fields = {}
    for line in lsm[1:-1]:
        field = re.fullmatch(r"([A-Z][A-Za-z-]*):\s+(\S.*)", line)
        expect(field, f"SCOPE.LSM: not a field: {line!r}")
        fields[field.group(1)] = field.group(2)
    wanted = {"Title": "SCOPE", "Version": version,
              "Entered-date": release_date(option(args, "--changelog"), version),
              "Author": "the SCOPE authors", "Copying-policy": "MIT"}
    for name, value in wanted.items():
        expect(fields.get(name) == value, f"SCOPE.LSM's {name} is {fields.get(name)!r}")
    for name in ("Description", "Keywords"):
        expect(len(fields.get(name, "")) >= 10, f"SCOPE.LSM's {name} is {fields.get(name)!r}")
    print(f"SCOPE.LSM: {', '.join(fields)}")


def check_dos_run(runner, archive, args):
    """As a DOS user would: unpack, change to the program's folder, start it, press Esc."""
    version = option(args, "--version")
    digits = "".join(re.findall(r"\d+", version))
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        # Esc goes once DOSBox runs the batch (one typed before that is lost, as a try showed);
        # from then on the BIOS keeps it until SCOPE reads it.
        ready = "ECHO ready > C:\\READY.FLG"
        runs = [(f"SCOPE{digits}.ZIP", "dos", [ready, "SCOPE"]),
                ("SCOPE.ZIP", "freedos", [ready, "CD \\PROGS\\SCOPE", "SCOPE"])]
        for name, kind, commands in runs:
            package = os.path.join(tmp, name)
            run([sys.executable, archive, kind, *args, "--output", package])
            unpacked = os.path.join(tmp, kind)
            with zipfile.ZipFile(package) as z:
                z.extractall(unpacked)
            record = os.path.join(tmp, f"{kind}.json")
            result = subprocess.run(
                [sys.executable, runner, "--dir", unpacked, "--xvfb", "--timeout", "60",
                 "--result", record, "--script", "await READY.FLG 30; key Escape", *commands],
                capture_output=True, text=True, timeout=120)
            expect(os.path.isfile(record), f"{name}: the runner wrote no record: "
                                           f"{result.stdout}{result.stderr}")
            done = json.load(open(record))
            expect(result.returncode == 0 and done["error"] is None,
                   f"{name}: the run ended with {result.returncode}: {done}")
            scope = done["commands"][-1]
            expect(scope["ran"] and scope["errorlevel"] == 0,
                   f"{name}: SCOPE ended with {scope}")
            # Without its font the readouts would come out here; in its folder they do not.
            expect(scope["output"].strip() == "", f"{name}: SCOPE wrote {scope['output']!r}")
            print(f"{name}: {' then '.join(commands[1:])} on DOSBox, Esc, ERRORLEVEL 0, the font "
                  f"found")


def png_size(path):
    data = open(path, "rb").read(24)
    expect(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", data[16:24])


def unzipped(path):
    data = open(path, "rb").read()
    expect(data[:2] == b"\x1f\x8b", f"{path} is not gzip")
    expect(data[4:8] == b"\0\0\0\0" and not data[3] & 0x08,
           f"{path} carries a time or a name: not gzip -n")
    return gzip.decompress(data).decode()


def check_lintian(deb):
    out = subprocess.run(["lintian", "-I", "--pedantic", "--tag-display-limit", "0", deb],
                         capture_output=True, text=True, timeout=240)
    hints = re.findall(r"^([A-Z]): \S+: (\S+)(.*)$", out.stdout, re.M)
    expect(out.returncode in (0, 1) and (hints or not out.stdout.strip()),
           f"lintian did not run: {out.stdout}{out.stderr}")
    for kind, tag, rest in hints:
        expect(kind not in "EW", f"lintian: {kind}: {tag}{rest}")
        expect(tag in LINTIAN_NOTES, f"lintian: a note without a reason: {kind}: {tag}{rest}")
        print(f"lintian note {kind}: {tag}{rest}\n    why it stays: {LINTIAN_NOTES[tag]}")
    print(f"lintian -I --pedantic: no error, no warning, {len(hints)} notes")


def check_deb(debian, args):
    deb_name, args = option(args, "--name"), without(args, "--name")
    metainfo, args = option(args, "--metainfo"), without(args, "--metainfo")
    version = option(args, "--version")
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        first, deb = os.path.join(tmp, "first.deb"), os.path.join(tmp, deb_name)
        command = [sys.executable, debian, *args, "--maintainer", MAINTAINER]
        run(command + ["--output", first])
        # Again from files of other times, as another build of the same commit would leave them.
        stage = os.path.join(tmp, "stage")
        run(["cmake", "--install", option(args, "--build"), "--prefix", "/usr"],
            env=dict(os.environ, DESTDIR=stage))
        for folder, dirs, names in os.walk(stage):
            for name in dirs + names:
                os.utime(os.path.join(folder, name), (1_000_000_000, 1_000_000_000))
        run(without(command, "--build") + ["--stage", stage, "--output", deb])
        expect(open(first, "rb").read() == open(deb, "rb").read(), "two builds gave other .debs")
        print(f"{deb_name}: {os.path.getsize(deb)} bytes, the same twice")
        dated = os.path.join(tmp, "dated.deb")
        run(command + ["--output", dated], env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
        members = subprocess.run(["dpkg-deb", "--fsys-tarfile", dated], capture_output=True,
                                 check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(members)) as t:
            times = {m.mtime for m in t.getmembers()}
        expect(times == {1700000000}, f"with SOURCE_DATE_EPOCH=1700000000 the times are {times}")
        refused = subprocess.run(without(command, "--maintainer") + [
            "--maintainer", "the SCOPE developers", "--output", dated], capture_output=True,
            text=True)
        expect(refused.returncode == 1 and "NAME <ADDRESS>" in refused.stderr,
               f"a Maintainer without an address was taken: {refused.stderr}")
        print("its members carry SOURCE_DATE_EPOCH; a Maintainer without an address is refused")

        fields = run(["dpkg-deb", "-f", deb, "Version", "Maintainer", "Depends"])
        expect(f"Version: {version}\n" in fields and f"Maintainer: {MAINTAINER}\n" in fields,
               f"the package's fields: {fields}")
        expect("libsdl2" in fields and "libsndfile" in fields, f"its dependencies: {fields}")
        check_lintian(deb)

        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        files = sorted(os.path.relpath(os.path.join(d, f), root)
                       for d, _, names in os.walk(root) for f in names)
        print(f"it holds {' '.join(files)}")
        program = os.path.join(root, "usr/bin/scope")
        shown = run([program, "--version"]).splitlines()
        expect(shown[0] == f"scope {version}" and "MIT licence" in " ".join(shown),
               f"the packaged scope --version says {shown}")
        sections = run(["readelf", "-SW", program])
        for section in (".comment", ".debug_info", ".symtab"):
            expect(f" {section} " not in sections, f"usr/bin/scope keeps {section}")
        # Debian 12's start files (Scrt1.o, crti.o) carry no CET property, so no program linked
        # there can claim control-flow protection; everything else must pass.
        print(run(["hardening-check", "--nocfprotection", program]).strip())

        page = unzipped(os.path.join(root, "usr/share/man/man1/scope.1.gz"))
        date = release_date(os.path.join(HERE, "..", "..", "CHANGELOG.md"), version)
        expect(f'.TH SCOPE 1 "{date}" "scope {version}"' in page,
               f"the man page's title line lacks the date {date} or the version")
        helped = set(re.findall(r"^\s+(--[a-z-]+)", run([program, "--help"]), re.M))
        expect(len(helped) >= 10, f"--help shows only {sorted(helped)}")
        for name in sorted(helped):
            expect(name.replace("-", r"\-") in page, f"the man page lacks {name}")
        for section in ("KEYS", "ENVIRONMENT", "EXIT STATUS", "FILES", "SEE ALSO"):
            expect(f".SH {section}\n" in page, f"the man page lacks {section}")
        if shutil.which("groff"):
            warned = subprocess.run(["groff", "-man", "-ww", "-z", "-t"], input=page,
                                    capture_output=True, text=True)
            expect(not warned.stderr and warned.returncode == 0,
                   f"groff on the man page: {warned.stderr}")

        doc = os.path.join(root, "usr/share/doc/scope")
        changelog = unzipped(os.path.join(doc, "changelog.gz"))
        expect(changelog.startswith(f"scope ({version}) unstable; urgency=medium\n"),
               f"the Debian changelog starts {changelog[:60]!r}")
        copyright = open(os.path.join(doc, "copyright")).read()
        expect(copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                    "copyright-format/1.0/\n"), "copyright is not DEP-5")
        expect("Copyright: 2026-2027 the SCOPE authors\nLicense: Expat\n" in copyright
               and " THE SOFTWARE IS PROVIDED \"AS IS\"" in copyright,
               "copyright lacks the authors or the licence's text")

        apps = os.path.join(root, "usr/share/applications")
        for name in ("scope.desktop", "scope-file.desktop"):
            out = run(["desktop-file-validate", os.path.join(apps, name)])
            expect(out.strip() == "", f"desktop-file-validate {name}: {out}")
        menu = open(os.path.join(apps, "scope.desktop")).read()
        opener = open(os.path.join(apps, "scope-file.desktop")).read()
        expect(re.search(r"^Exec=scope$", menu, re.M), "the menu's entry does not start scope")
        expect(re.search(r"^Exec=scope --input %f$", opener, re.M)
               and re.search(r"^MimeType=(audio/[^;]+;)+$", opener, re.M),
               "the file entry does not open sound files with --input")
        run(["appstreamcli", "validate", "--no-net", "--pedantic",
             os.path.join(root, "usr/share/metainfo", metainfo)])
        icons = os.path.join(root, "usr/share/icons/hicolor")
        sizes = [d for d in os.listdir(icons) if d != "scalable"]
        expect(len(sizes) >= 5, f"the icon comes in {sizes}")
        for size in sizes:
            w, h = png_size(os.path.join(icons, size, "apps/scope.png"))
            expect(f"{w}x{h}" == size, f"the icon in {size} is {w}x{h}")
        expect(os.path.isfile(os.path.join(icons, "scalable/apps/scope.svg")), "no SVG icon")
        print(f"desktop entries, AppStream metainfo and the icon ({', '.join(sorted(sizes))}, "
              "scalable) pass their validators")

        prefix = os.path.join(tmp, "prefix")
        run(["cmake", "--install", option(args, "--build"), "--prefix", prefix])
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                           for d, _, names in os.walk(prefix) for f in names)
        expect(["usr/" + f for f in installed] == files, f"cmake --install gives {installed}")
        for name in installed:
            digest = [hashlib.sha256(open(p, "rb").read()).digest()
                      for p in (os.path.join(prefix, name), os.path.join(root, "usr", name))]
            expect(digest[0] == digest[1], f"cmake --install's {name} is not the package's")
        print("cmake --install installs the same files, byte for byte")


def check_web(archive, args):
    node, args = option(args, "--node"), without(args, "--node")
    version, site = option(args, "--version"), option(args, "--site")
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        first, second = os.path.join(tmp, "a.tar.gz"), os.path.join(tmp, "b.tar.gz")
        run([sys.executable, archive, "web", *args, "--output", first])
        time.sleep(1.1)
        run([sys.executable, archive, "web", *args, "--output", second])
        expect(open(first, "rb").read() == open(second, "rb").read(),
               "two runs gave different web archives")
        top = f"scope-{version}-web"
        with tarfile.open(first) as t:
            names = t.getnames()
            expect(all(n == top or n.startswith(top + "/") for n in names),
                   f"not all under {top}/: {names}")
            expect(sorted(n[len(top) + 1:] for n in names if n != top) ==
                   sorted(os.listdir(site) + ["LICENSE"]), f"the archive holds {names}")
            expect(t.extractfile(f"{top}/LICENSE").read() ==
                   open(option(args, "--license"), "rb").read(), "its LICENSE is not LICENSE")
            t.extractall(tmp, filter="data")
        print(f"the web archive: {len(names) - 1} files under {top}/ with LICENSE, the same twice")
        env = dict(os.environ, SCOPE_RELEASE_SITE=os.path.join(tmp, top), SCOPE_VERSION=version)
        result = subprocess.run([node, "--test", os.path.join(HERE, "web_site.mjs")], env=env,
                                timeout=240)
        expect(result.returncode == 0, "the unpacked site failed in Chromium")


def check_tools(release, archive_py):
    # The words tools/release takes: nothing is built for --help or for a refusal.
    # A build folder of its own, should a fault let it build after all (it would not finish in
    # the time given).
    scratch = tempfile.mkdtemp()
    try:
        for args, code, pattern in (
                (["--help"], 0, r"usage: tools/release \[--help\]\n"),
                (["-h"], 0, r"usage: tools/release \[--help\]\n"),
                (["--bogus"], 2,
                 r"release: it takes no arguments, not \"--bogus\" \(see --help\)\n$"),
                (["--help", "x"], 2, r"release: --help goes alone \(see --help\)\n$"),
                (["all"], 2, r"release: it takes no arguments, not \"all\""),
        ):
            try:
                done = subprocess.run([release, *args], capture_output=True, text=True,
                                      timeout=20, env=dict(os.environ, SCOPE_BUILD_DIR=scratch))
            except subprocess.TimeoutExpired:
                raise Fault(f"tools/release {' '.join(args)} went on to build")
            said = done.stdout if code == 0 else done.stderr
            expect(done.returncode == code, f"tools/release {' '.join(args)}: {done.returncode}, "
                                            f"not {code}: {done.stderr}")
            expect(re.match(pattern, said), f"tools/release {' '.join(args)} said {said!r}")
            expect(code == 0 or done.stdout == "",
                   f"tools/release {' '.join(args)}: {done.stdout!r}")
    finally:
        shutil.rmtree(scratch)
    print("tools/release: --help answers and unknown words are refused, nothing built")

    sys.path.insert(0, os.path.dirname(os.path.abspath(archive_py)))
    import archive
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "release")
        os.mkdir(folder)
        outside = os.path.join(tmp, "outside")
        with open(outside, "wb") as f:
            f.write(b"not the release's")
        # Links planted at the names a writer might take: none is opened or followed.
        output = os.path.join(folder, "SCOPE.ZIP")
        for name in ("SCOPE.ZIP.part", ".SCOPE.ZIP.part", "SCOPE.ZIP.tmp"):
            os.symlink(outside, os.path.join(folder, name))
        archive.write_whole(output, b"the archive")
        expect(open(outside, "rb").read() == b"not the release's", "a planted link was followed")
        expect(open(output, "rb").read() == b"the archive", "the archive was not written")
        expect(oct(os.stat(output).st_mode & 0o777) == oct(0o644), "the archive is not 0644")

        def leftovers():
            return sorted(n for n in os.listdir(folder) if n.endswith(".part") and
                          not os.path.islink(os.path.join(folder, n)))

        # A failed placing (a folder at the name) and a failed write leave nothing.
        os.mkdir(os.path.join(folder, "SCOPE.DEB"))
        for path, data in ((os.path.join(folder, "SCOPE.DEB"), b"x"), (output, None)):
            try:
                archive.write_whole(path, data)
            except (OSError, ValueError, TypeError) as e:
                expect("\n" not in str(e), f"the failure takes more than a line: {e}")
            else:
                raise Fault(f"writing {path} did not fail")
            expect(leftovers() == [], f"a failed write left {leftovers()}")
        expect(open(output, "rb").read() == b"the archive", "a failed write changed the archive")
    print("archive.py: its temporaries follow no link, and a failure leaves none")


def main(argv):
    what, rest = argv[0], argv[1:]
    try:
        if what == "dos":
            check_dos(rest[0], rest[1:])
        elif what == "dos-run":
            check_dos_run(rest[0], rest[1], rest[2:])
        elif what == "deb":
            check_deb(rest[0], rest[1:])
        elif what == "web":
            check_web(rest[0], rest[1:])
        elif what == "tools":
            check_tools(rest[0], rest[1])
        else:
            raise Fault(f"no check {what}")
    except Fault as fault:
        print(f"FAIL {fault}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
