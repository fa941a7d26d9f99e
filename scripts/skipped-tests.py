#!/usr/bin/env python3
"""Accounts for the tests ctest did not run: skipped-tests.py JUNIT...

Reads ctest's JUnit reports (ctest --output-junit) and the list of expected
skips in tests/support/Skips.h. A test may skip only with a reason from that
list ("machine cannot (KEY)": what no installation gives, such as a kernel
module). Prints how many were skipped and why; with --strict, any other skip
(or a test not run at all) is a failure.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPS = os.path.join(HERE, "..", "tests", "support", "ExpectedSkips.h")


def expected_skips():
    with open(SKIPS, encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("expectedSkips[]"):]
    table = table[:table.index("};")]
    return dict(re.findall(r'\{"([^"]+)",\s*"((?:[^"\\]|\\.)*)"\}', table))


def main(arguments):
    strict = "--strict" in arguments
    reports = [a for a in arguments if a != "--strict"]
    if not reports:
        print(__doc__)
        return 2
    expected = expected_skips()
    seen, unexpected = [], []
    for report in reports:
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            if case.get("status") != "notrun":
                continue
            output = case.findtext("system-out") or ""
            keys = [k for k in re.findall(r"machine cannot \(([^)]+)\)", output) if k in expected]
            (seen if keys else unexpected).append((case.get("name"), keys[0] if keys else output))
    print("a test may skip only where the machine cannot: " + "; ".join(expected))
    print(f"skipped tests: {len(seen) + len(unexpected)} ({len(unexpected)} not expected)")
    for name, key in seen:
        print(f"  expected, {name}: {key}: {expected[key]}")
    for name, output in unexpected:
        last = [line for line in output.splitlines() if line.strip()][-3:]
        print(f"  NOT EXPECTED, {name}: " + " / ".join(last))
    if unexpected and strict:
        print("a test skipped for a reason that is not in tests/support/ExpectedSkips.h", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
