#!/usr/bin/env python3
"""The build's 386 check (cmake/dos-com.py --check-code) on short pieces of 16-bit code: every
instruction of the 386 passes, and each later one fails the check and is named in its report.

  code_check_test.py --tool cmake/dos-com.py
"""

import argparse
import os
import subprocess
import sys
import tempfile

# 386 code as the compiler makes it under -m16: operand and address size prefixes, 32-bit
# multiply, zero extension, bit tests, SETcc, string moves, port I/O, far jumps, IRETW.
ACCEPTED = bytes.fromhex(
    "66 0f af c1"      # imul %ecx,%eax
    "66 0f b6 c3"      # movzbl %bl,%eax
    "67 66 8b 04 24"   # mov (%esp),%eax
    "0f a3 c8"         # bt %cx,%ax
    "0f 94 c0"         # sete %al
    "f3 a4"            # rep movsb
    "ec ee"            # in, out
    "66 c1 e8 10"      # shr $16,%eax
    "0f a0 0f a1"      # push/pop %fs
    "64 88 07"         # mov %al,%fs:(%bx)
    "ea 00 00 00 f0"   # ljmp $0xf000,$0
    "90 cf c3")        # nop, iret, ret

REJECTED = [
    ("cmov", "0f 44 c1"),
    ("bswap", "66 0f c8"),
    ("cmpxchg", "0f b1 c8"),
    ("xadd", "0f c1 c8"),
    ("cpuid", "0f a2"),
    ("rdtsc", "0f 31"),
    ("nopw", "0f 1f 00"),
    ("ud2", "0f 0b"),
    ("xmm", "66 0f 6e c0"),
    ("fcmov", "da c1"),
]


def check(tool, code):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(code)
    try:
        return subprocess.run([sys.executable, tool, "--check-code", f.name],
                              capture_output=True, text=True)
    finally:
        os.unlink(f.name)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args = parser.parse_args(argv)
    failures = []
    result = check(args.tool, ACCEPTED)
    if result.returncode != 0:
        failures.append(f"386 code was refused:\n{result.stdout}{result.stderr}")
    for name, code in REJECTED:
        # Between 386 instructions, so that the check must find it in the middle of a listing.
        result = check(args.tool, bytes.fromhex("66 0f af c1") + bytes.fromhex(code) +
                       bytes.fromhex("c3"))
        if result.returncode == 0 or name not in result.stdout:
            failures.append(f"{name} ({code}) was not reported:\n{result.stdout}{result.stderr}")
    for f in failures:
        print("FAIL", f)
    print(f"{len(REJECTED) + 1 - len(failures)} of {len(REJECTED) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
