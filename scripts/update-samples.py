#!/usr/bin/env python3
"""Rewrites the samples of output in README.md and docs/*.md with what the
built programs print now (build first with ./build.sh). A sample is a
```text block after a line

    <!-- sample: optimal-tax-report ARGS -->
    <!-- sample (standard error, exit N): optimal-tax-report ARGS -->

(OUT in ARGS stands for a scratch directory, EXAMPLES for examples/). The test suite compares the
same samples; run this after a change that alters what they show, and read
the difference before committing it. Samples of the result file are kept
by hand."""
import pathlib
import re
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent
report = root / "build" / "optimal-tax-report"
marker = re.compile(r"^<!-- sample( \(standard error, exit (\d+)\))?: optimal-tax-report(.*) -->$")


def output_of(args, on_standard_error):
    with tempfile.TemporaryDirectory() as scratch:
        words = [scratch + "/out" if word == "OUT" else word for word in args.split()]
        words = [word.replace("EXAMPLES", str(root / "examples")) for word in words]
        run = subprocess.run([str(report)] + words, cwd=scratch, capture_output=True, text=True)
        return run.stderr if on_standard_error else run.stdout


def update(page):
    lines = page.read_text().split("\n")
    out = []
    k = 0
    while k < len(lines):
        out.append(lines[k])
        match = marker.match(lines[k])
        if match and k + 1 < len(lines) and lines[k + 1] == "```text":
            end = lines.index("```", k + 2)
            out.append("```text")
            out.extend(output_of(match.group(3), match.group(1) is not None).rstrip("\n").split("\n"))
            out.append("```")
            k = end + 1
            continue
        k += 1
    page.write_text("\n".join(out))


if not report.exists():
    sys.exit("update-samples: build/optimal-tax-report is not built; run ./build.sh first")
for page in [root / "README.md"] + sorted((root / "docs").glob("*.md")):
    update(page)
