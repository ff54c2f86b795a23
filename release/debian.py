#!/usr/bin/env python3
"""The hosted edition's Debian package, from what `cmake --install` installs.

  debian.py --build BUILD --version V --arch ARCH --maintainer "NAME <ADDRESS>" --output FILE.deb

  debian.py --stage DIR ...    from a tree installed already (DESTDIR=DIR cmake --install ...)

The package holds exactly the files of `cmake --install BUILD --prefix /usr`, owned by root,
with Debian's modes; every
member carries one time (SOURCE_DATE_EPOCH when set, else the commit's), so two builds of one
commit give the same bytes. Depends comes from dpkg-shlibdeps.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive import source_epoch, write_whole  # noqa: E402

SUMMARY = "live oscilloscope of an audio input, on a virtual PC"
DESCRIPTION = """\
SCOPE.COM is a Sound Blaster oscilloscope for MS-DOS. This package runs the
very same sources on a virtual PC in real time, in a window: a capture device,
a sound file or a tone is drawn as a trace of 800 samples, with the keys of
the DOS program, a trigger, measurements, pictures and exports of a sweep."""


def shlib_depends(root, binaries):
    # dpkg-shlibdeps wants a source package's folder around it, even for a binary alone.
    with tempfile.TemporaryDirectory(prefix="scope-shlibdeps-") as tmp:
        os.makedirs(os.path.join(tmp, "debian"))
        with open(os.path.join(tmp, "debian", "control"), "w") as f:
            f.write("Source: scope\n\nPackage: scope\nArchitecture: any\n")
        out = subprocess.run(["dpkg-shlibdeps", "-O", "-e"] + [os.path.join(root, b)
                                                                for b in binaries],
                             cwd=tmp, capture_output=True, text=True)
    if out.returncode != 0:
        raise ValueError(f"dpkg-shlibdeps: {out.stderr.strip()}")
    found = re.search(r"^shlibs:Depends=(.*)$", out.stdout, re.M)
    if not found:
        raise ValueError(f"dpkg-shlibdeps gave no Depends: {out.stdout.strip()}")
    return found.group(1)


def build(args):
    if not re.fullmatch(r"[^<>,]+ <[^<>@\s]+@[^<>@\s]+>", args.maintainer):
        raise ValueError(f"the Maintainer {args.maintainer!r} is not \"NAME <ADDRESS>\"")
    epoch = source_epoch(args.stage_of)
    with tempfile.TemporaryDirectory(prefix="scope-deb-") as tmp:
        root = os.path.join(tmp, "root")
        if args.stage:
            shutil.copytree(args.stage, root, symlinks=True)
        else:
            out = subprocess.run([args.cmake, "--install", args.build, "--prefix", "/usr"],
                                 env=dict(os.environ, DESTDIR=root), capture_output=True,
                                 text=True)
            if out.returncode != 0:
                raise ValueError(f"cmake --install: {out.stdout}{out.stderr}".strip())
        files, binaries, kib = [], [], 0
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            os.chmod(folder, 0o755)
            kib += 1
            for name in sorted(names):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root)
                if os.path.islink(path) or not os.path.isfile(path):
                    raise ValueError(f"{relative}: the package holds regular files only")
                program = relative.startswith("usr/bin/")
                os.chmod(path, 0o755 if program else 0o644)
                if program:
                    binaries.append(relative)
                files.append(relative)
                kib += (os.path.getsize(path) + 1023) // 1024
        control = os.path.join(root, "DEBIAN")
        os.mkdir(control)
        with open(os.path.join(control, "md5sums"), "w") as f:
            for relative in files:
                digest = hashlib.md5(open(os.path.join(root, relative), "rb").read()).hexdigest()
                f.write(f"{digest}  {relative}\n")
        description = "\n".join(" " + (line or ".") for line in DESCRIPTION.splitlines())
        with open(os.path.join(control, "control"), "w") as f:
            f.write(f"Package: scope\nVersion: {args.version}\nArchitecture: {args.arch}\n"
                    f"Maintainer: {args.maintainer}\nInstalled-Size: {kib}\n"
                    f"Depends: {shlib_depends(root, binaries)}\nSection: sound\n"
                    f"Priority: optional\nDescription: {SUMMARY}\n{description}\n")
        for folder, dirs, names in os.walk(root):
            for name in dirs + names:
                os.utime(os.path.join(folder, name), (epoch, epoch), follow_symlinks=False)
        for name in ("control", "md5sums"):
            os.chmod(os.path.join(control, name), 0o644)
        os.utime(root, (epoch, epoch))
        deb = os.path.join(tmp, "scope.deb")
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        out = subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--build", root,
                              deb], capture_output=True, text=True, env=env)
        if out.returncode != 0:
            raise ValueError(f"dpkg-deb: {out.stderr.strip()}")
        write_whole(args.output, open(deb, "rb").read())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build")
    source.add_argument("--stage", help="a tree installed already, as DESTDIR=DIR leaves it")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--version", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    args.stage_of = os.path.abspath(__file__)  # the commit's time, of the sources' own folder
    try:
        build(args)
    except (OSError, ValueError) as e:
        print(f"debian: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
