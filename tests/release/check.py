#!/usr/bin/env python3
"""The release archives, made here into a folder of the test's own and taken apart again.

  check.py dos ARCHIVE_PY ARGS...                  the DOS zip (ARGS as archive.py dos takes)
  check.py deb CPACK CPACK_CONFIG BUILD VERSION DEB_NAME
  check.py web ARCHIVE_PY ARGS... --node NODE      the web archive, served and drawn in Chromium

Each check prints what it found and ends with 1 at the first fault.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


class Fault(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Fault(message)


def option(args, name):
    return args[args.index(name) + 1]


def run(command, **kwargs):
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


def failure_messages(readme):
    """The messages of the README's table of start-up failures."""
    part = readme.split("### When SCOPE does not start", 1)[1].split("\n#", 1)[0]
    return re.findall(r"^\| `([^`]+)` \| (\d+) \|", part, re.M)


def check_dos(archive, args):
    version = option(args, "--version")
    com, font, readme = option(args, "--com"), option(args, "--font"), option(args, "--readme")
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        first, second = os.path.join(tmp, "a.zip"), os.path.join(tmp, "b", "a.zip")
        run([sys.executable, archive, "dos", *args, "--output", first])
        time.sleep(2.1)  # a zip's times go in steps of two seconds
        # Again from copies with other times, from another folder: the same bytes.
        copies = os.path.join(tmp, "inputs")
        os.makedirs(copies)
        moved = []
        for path in (com, font):
            copy = os.path.join(copies, os.path.basename(path))
            shutil.copyfile(path, copy)
            os.utime(copy, (1_000_000_000, 1_000_000_000))
            moved.append(copy)
        again = list(args)
        again[again.index("--com") + 1], again[again.index("--font") + 1] = moved
        run([sys.executable, archive, "dos", *again, "--output", second], cwd=copies)
        data = open(first, "rb").read()
        expect(data == open(second, "rb").read(), "two runs gave different zip files")
        print(f"the zip: {len(data)} bytes, the same twice")

        with zipfile.ZipFile(first) as z:
            expect(z.testzip() is None, "a member's CRC is wrong")
            names = z.namelist()
            expect(names == ["SCOPE.COM", "DIGIT.FNT", "SCOPE.TXT", "FILE_ID.DIZ"],
                   f"the zip holds {names}")
            for name in names:
                expect(re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", name),
                       f"{name} is no 8.3 name")
            expect(z.read("SCOPE.COM") == open(com, "rb").read(), "SCOPE.COM is not the build's")
            expect(z.read("DIGIT.FNT") == open(font, "rb").read(), "DIGIT.FNT is not the build's")
            guide = crlf_lines("SCOPE.TXT", z.read("SCOPE.TXT"))
            diz = crlf_lines("FILE_ID.DIZ", z.read("FILE_ID.DIZ"))

    widest = max(len(line) for line in guide)
    expect(widest <= 78, f"SCOPE.TXT has a line of {widest} columns")
    expect(version in guide[0], f"SCOPE.TXT's first line has no version: {guide[0]}")
    text = " ".join(" ".join(guide).split())
    messages = failure_messages(open(readme, encoding="utf-8").read())
    expect(len(messages) >= 2, "the README's failure table was not found")
    for message, code in messages:
        expect(message in text and f"return code: {code}" in text,
               f"SCOPE.TXT lacks the failure {message!r} with return code {code}")
    for words in ("Esc", "mixer", "220h", "DIGIT.FNT"):
        expect(words in text, f"SCOPE.TXT does not mention {words}")
    print(f"SCOPE.TXT: {len(guide)} lines of at most {widest} columns, CR LF, ASCII, "
          f"{len(messages)} failures")

    expect(1 <= len(diz) <= 10, f"FILE_ID.DIZ has {len(diz)} lines")
    for n, line in enumerate(diz, 1):
        expect(len(line) <= 45, f"FILE_ID.DIZ line {n} has {len(line)} characters")
    expect(version in diz[0], f"FILE_ID.DIZ's first line has no version: {diz[0]}")
    print(f"FILE_ID.DIZ: {len(diz)} lines of at most {max(map(len, diz))} characters")


def check_deb(cpack, config, build, version, deb_name):
    with tempfile.TemporaryDirectory(prefix="scope-release-") as tmp:
        run([cpack, "--config", config, "-B", os.path.join(tmp, "cpack")])
        deb = os.path.join(tmp, "cpack", deb_name)
        expect(os.path.isfile(deb), f"cpack made no {deb_name}")
        listing = run(["dpkg-deb", "-c", deb])
        files = sorted(re.sub(r"^\./", "/", line.split()[-1]) for line in listing.splitlines()
                       if not line.startswith("d"))
        for wanted in ("/usr/bin/scope", "/usr/share/man/man1/scope.1",
                       "/usr/share/applications/scope.desktop"):
            expect(wanted in files, f"the package lacks {wanted}: {files}")
        fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"])
        expect(f"Version: {version}" in fields, f"the package's fields: {fields}")
        expect("libsdl2" in fields and "libsndfile" in fields, f"its dependencies: {fields}")
        print(f"{deb_name}: {' '.join(files)}")

        root = os.path.join(tmp, "root")
        run(["dpkg-deb", "-x", deb, root])
        shown = run([os.path.join(root, "usr/bin/scope"), "--version"])
        expect(shown == f"scope {version}\n", f"the packaged scope says {shown!r}")
        print(f"the packaged usr/bin/scope --version: {shown.strip()}")

        # The man page names every option that --help does, and groff reads it without warning.
        page = open(os.path.join(root, "usr/share/man/man1/scope.1"), encoding="ascii").read()
        expect(f"scope {version}" in page, "the man page does not carry the version")
        helped = set(re.findall(r"^\s+(--[a-z-]+)", run([os.path.join(root, "usr/bin/scope"),
                                                         "--help"]), re.M))
        expect(len(helped) >= 10, f"--help shows only {sorted(helped)}")
        for name in sorted(helped):
            expect(name.replace("-", r"\-") in page, f"the man page lacks {name}")
        for section in ("KEYS", "ENVIRONMENT", "EXIT STATUS", "SDL_AUDIODRIVER"):
            expect(section in page, f"the man page lacks {section}")
        if shutil.which("groff"):
            warned = subprocess.run(["groff", "-man", "-ww", "-z", "-t"], input=page,
                                    capture_output=True, text=True)
            expect(not warned.stderr and warned.returncode == 0,
                   f"groff on the man page: {warned.stderr}")
        desktop = open(os.path.join(root, "usr/share/applications/scope.desktop")).read()
        program = re.search(r"^Exec=(\S+)", desktop, re.M)
        expect(program and f"/usr/bin/{program.group(1)}" in files,
               "the desktop entry does not start the packaged program")

        prefix = os.path.join(tmp, "prefix")
        run(["cmake", "--install", build, "--prefix", prefix])
        installed = sorted("/usr" + os.path.join(d, f)[len(prefix):]
                           for d, _, names in os.walk(prefix) for f in names)
        expect(installed == files, f"cmake --install gives {installed}")
        print("cmake --install installs the same files")


def check_web(archive, args):
    node = option(args, "--node")
    args = args[:args.index("--node")] + args[args.index("--node") + 2:]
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
                   sorted(os.listdir(site)), f"the archive holds {names}")
            t.extractall(tmp, filter="data")
        print(f"the web archive: {len(names) - 1} files under {top}/, the same twice")
        env = dict(os.environ, SCOPE_RELEASE_SITE=os.path.join(tmp, top), SCOPE_VERSION=version)
        result = subprocess.run([node, "--test", os.path.join(HERE, "web_site.mjs")], env=env,
                                timeout=240)
        expect(result.returncode == 0, "the unpacked site failed in Chromium")


def main(argv):
    what, rest = argv[0], argv[1:]
    try:
        if what == "dos":
            check_dos(rest[0], rest[1:])
        elif what == "deb":
            check_deb(*rest)
        elif what == "web":
            check_web(rest[0], rest[1:])
        else:
            raise Fault(f"no check {what}")
    except Fault as fault:
        print(f"FAIL {fault}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
