#!/usr/bin/env python3
"""tools/bench latency still measures the page: run on a few bursts, it prints the page's
figures with the trigger off and rising, every burst seen, and nothing left unmeasured. The
figures themselves are not judged.

  latency_bench.py SITE
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BURSTS = 3


def main():
    run = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "latency.py"), "--only",
                          "page", "--bursts", str(BURSTS), "--site", sys.argv[1]],
                         capture_output=True, text=True, timeout=240)
    out = run.stdout
    print(out + run.stderr)
    failures = []
    if run.returncode != 0:
        failures.append(f"return code {run.returncode}")
    if "not measured" in out:
        failures.append("the page was not measured")
    ms = r"\d+ ms"
    if not re.search(rf"reload to the first drawn pixel: {ms}, to the first trace \(the tone\): "
                     rf"{ms}, Microphone to the tone's trace gone: {ms}\n", out):
        failures.append("no start figures")
    runs = re.split(r"^the page in Chromium.*:$", out, flags=re.M)[1:]
    if len(runs) != 2:
        failures.append(f"{len(runs)} runs of the page, not 2")
    for i, text in enumerate(runs):
        if f"sound -> screen over {BURSTS} bursts: median" not in text:
            failures.append(f"run {i + 1}: not every burst seen")
        if f"of which, medians over {BURSTS} bursts: sound -> the page's script" not in text:
            failures.append(f"run {i + 1}: no stages")
        if not re.search(r"CPU per process \(% of a core\): .*renderer", text):
            failures.append(f"run {i + 1}: no renderer's CPU")
    for f in failures:
        print(f"FAIL: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
