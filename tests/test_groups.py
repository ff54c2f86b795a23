#!/usr/bin/env python3
"""The ctest groups select what their names say.

  test_groups.py BUILD_DIR [CTEST]

Reads the build's tests with their labels (ctest --show-only=json-v1) and checks that every
test carries its group's label (the name up to the first '.' or '_'), that every name is
made of its cases' names (no printed parameter, no bare index of a case), that no label is
part of another's name (ctest reads -L as a regular expression), that the quick run (-L unit)
starts neither DOSBox nor a fuzzer, and that a unit group's name given to -R selects no fuzzing
run.
"""

import json
import os
import re
import subprocess
import sys


def main():
    build = sys.argv[1]
    ctest = sys.argv[2] if len(sys.argv) > 2 else "ctest"
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True, timeout=120)
    tests = json.loads(listing.stdout)["tests"]
    labels = {}
    for test in tests:
        values = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        labels[test["name"]] = set(values[0]) if values else set()
    commands = {t["name"]: " ".join(os.path.basename(part) for part in t.get("command", []))
                for t in tests}

    failures = []
    for name in labels:
        # A case is named by its suite's name generator: no printed parameter, no bare index.
        if not re.fullmatch(r"[\w./-]+", name) or re.search(r"/\d+$", name):
            failures.append(f"{name!r}: not a name that a case of its own gives")
    for name, have in labels.items():
        group = re.match(r"[^._]+", name).group(0)
        if group not in have:
            failures.append(f"{name}: labels {sorted(have)}, not its group {group!r}")
    every = set().union(*labels.values())
    for label in every:
        for other in every - {label}:
            if label in other:
                failures.append(f"-L {label} also selects the label {other!r}")

    unit = [name for name, have in labels.items() if "unit" in have]
    if not unit:
        failures.append("no test is labelled unit")
    fuzzing = {name for name, command in commands.items() if "fuzzer" in command}
    for name in unit:
        if "dosbox" in commands[name] or name in fuzzing:
            failures.append(f"the quick run holds {name}: {commands[name]}")
    for group in {re.match(r"[^._]+", name).group(0) for name in unit}:
        selected = {name for name in labels if re.search(group, name)} & fuzzing
        if selected:
            failures.append(f"-R {group} selects the fuzzing run {', '.join(sorted(selected))}")

    for failure in failures[:20]:
        print(f"FAIL {failure}")
    if len(failures) > 20:
        print(f"... and {len(failures) - 20} more")
    print(f"{len(tests)} tests, {len(unit)} in the quick run, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
