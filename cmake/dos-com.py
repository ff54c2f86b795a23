#!/usr/bin/env python3
"""Turns the linker's flat image of a DOS program into its .COM file.

- Checks that the code holds only instructions that a 386 has: the image's code part (from the
  link map) is disassembled with objdump, and any later instruction fails the build.
- Leaves the longest runs of zero bytes of the data out of the file and lists them in the
  start-up code's table (__zero_runs), which puts them back before the program runs.

dos-com.py --image FILE --map FILE --output FILE.COM [--objdump PATH] [--max-size BYTES]
dos-com.py --check-code FILE   (the 386 check alone, on a file that is all code; for tests)
"""

import argparse
import re
import subprocess
import sys

LOAD_ADDRESS = 0x100
# The start-up code's table: the count of bytes left out, then (address, length) pairs, highest
# address first, ended by a length of 0. Keep in step with start.S.
TABLE_RUNS = 4
TABLE_SIZE = 2 + 4 * (TABLE_RUNS + 1)
SHORTEST_RUN = 16

# Instructions of the 486 and later: a 386 raises invalid opcode on them (or, on DOSBox's normal
# core, some of them hang). Multi-byte NOPs (0F 1F) are P6 instructions too.
LATER_THAN_386 = re.compile(
    r"^(cmov\w*|fcmov\w*|fu?comip?|bswap|cmpxchg\w*|xadd|cpuid|rdtscp?|rdmsr|wrmsr|rdpmc|rsm|"
    r"sys(enter|exit|call|ret)|ud[012]|invd|wbinvd|invlpg|endbr(32|64)|movbe|popcnt|[lt]zcnt|"
    r"prefetch\w*|fxsave|fxrstor|clflush\w*|[lms]fence|emms|fisttp\w*|(nop[wl]?)(?=\s+\S))(\s|$)")
VECTOR_REGISTER = re.compile(r"%[xy]?mm\d")


def symbols(map_text, names):
    values = {}
    for name in names:
        m = re.search(r"0x([0-9a-fA-F]+) +%s = " % re.escape(name), map_text)
        if m is None:
            m = re.search(r"^ +0x([0-9a-fA-F]+) +%s$" % re.escape(name), map_text, re.M)
        if m is None:
            sys.exit(f"dos-com: no {name} in the link map")
        values[name] = int(m.group(1), 16)
    return values


def later_instructions(objdump, path, start, stop):
    """Lines of objdump's listing of [start, stop) in `path` that a 386 cannot run."""
    listing = subprocess.run(
        [objdump, "-D", "-b", "binary", "-m", "i8086", f"--adjust-vma={LOAD_ADDRESS:#x}",
         f"--start-address={start:#x}", f"--stop-address={stop:#x}", path],
        check=True, capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        instruction = parts[2].strip()
        if LATER_THAN_386.match(instruction) or VECTOR_REGISTER.search(instruction) or \
                instruction.startswith("(bad)"):
            found.append(f"  {parts[0].strip()} {parts[1].strip():<24} {instruction}")
    return found


def zero_runs(data, start, count):
    """The `count` longest runs of zero bytes in data[start:], as (offset, length)."""
    runs = []
    i = start
    while i < len(data):
        if data[i] != 0:
            i += 1
            continue
        j = i
        while j < len(data) and data[j] == 0:
            j += 1
        if j - i >= SHORTEST_RUN:
            runs.append((i, j - i))
        i = j
    return sorted(sorted(runs, key=lambda r: -r[1])[:count], reverse=True)


def check_code(args):
    size = len(open(args.check_code, "rb").read())
    found = later_instructions(args.objdump, args.check_code, LOAD_ADDRESS, LOAD_ADDRESS + size)
    if found:
        print(f"{args.check_code}: instructions that a 386 does not have:", *found, sep="\n")
        return 1
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--image")
    parser.add_argument("--map")
    parser.add_argument("--output")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--max-size", type=int, default=0)
    parser.add_argument("--check-code")
    args = parser.parse_args(argv)
    if args.check_code:
        return check_code(args)

    image = bytearray(open(args.image, "rb").read())
    sym = symbols(open(args.map).read(), ["__code_size", "__zero_runs", "__zero_runs_end"])
    name = args.output.rsplit("/", 1)[-1]

    # The code part only: the data may decode as anything.
    code_end = LOAD_ADDRESS + sym["__code_size"]
    found = later_instructions(args.objdump, args.image, LOAD_ADDRESS, code_end)
    if found:
        print(f"{name}: the code holds instructions that a 386 does not have "
              "(see -march in cmake/dos.cmake):", *found, sep="\n", file=sys.stderr)
        return 1

    table = sym["__zero_runs"] - LOAD_ADDRESS
    if sym["__zero_runs_end"] - sym["__zero_runs"] != TABLE_SIZE or any(
            image[table:table + TABLE_SIZE]):
        sys.exit(f"dos-com: {name}'s zero-run table is not the one start.S and this tool share")
    # Only what lies above the table is cut: the start-up reads the table before moving anything.
    runs = zero_runs(image, sym["__zero_runs_end"] - LOAD_ADDRESS, TABLE_RUNS)
    entries = [sum(length for _, length in runs)]
    for offset, length in runs:
        entries += [offset + LOAD_ADDRESS, length]
    for i, word in enumerate(entries):
        image[table + 2 * i:table + 2 * i + 2] = word.to_bytes(2, "little")
    for offset, length in runs:  # highest first, so the lower offsets stay valid
        del image[offset:offset + length]

    if args.max_size and len(image) > args.max_size:
        sys.exit(f"{name} is {len(image)} bytes, more than its limit of {args.max_size}")
    with open(args.output, "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
