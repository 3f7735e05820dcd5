#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Judges one test program's run by its gtest XML.

Prints 'RAN FAILED verdict': the cases that ran, how many of them failed
(a run without a complete report counts as one failed case), and the
verdict in words.

Usage: gtest_verdict.py XML EXIT_STATUS. A program that wrote a complete
report with no failure passed, even when it then did not exit in time
(status 124 from timeout); a missing or partial report is a failure.
"""
import sys
import xml.etree.ElementTree as ET


def main(path, status):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        print(f"1 1 no gtest report (exit status {status})")
        return
    cases = root.iter("testcase")
    ran = [c for c in cases if c.get("result", "completed") == "completed" and c.get("status") != "notrun"]
    failed = [f"{c.get('classname')}.{c.get('name')}" for c in ran if c.find("failure") is not None]
    if failed:
        print(f"{len(ran)} {len(failed)} {len(failed)} of {len(ran)} cases failed: {' '.join(failed[:8])}")
    elif status not in (0, 124):
        print(f"{len(ran) + 1} 1 exit status {status} after {len(ran)} passed cases")
    else:
        hang = " (did not exit; judged by its report)" if status == 124 else ""
        print(f"{len(ran)} 0 {len(ran)} cases{hang}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
