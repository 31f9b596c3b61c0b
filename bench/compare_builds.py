#!/usr/bin/env python3
"""Repairs the same inputs with two builds of nelvo-pdf-repair-cli and
compares what they write: the report of each file, the copy's bytes up to its
new section, and the entries that the section lists (number, type, offset or
object stream and place, generation), whatever the layout of its
subsections. A change meant to leave the copies alone shows no difference.

    python3 bench/compare_builds.py OLD_BUILD NEW_BUILD [FILE_OR_FOLDER...]

Without files: tests/data and tests/fuzz/corpus. Each input is also repaired
cut off at a third and at two thirds of its length, and cut before its last
"startxref". Exits 1 when any difference is found.
"""
import os
import re
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inputs(args):
    paths = args or [os.path.join(ROOT, "tests", "data"), os.path.join(ROOT, "tests", "fuzz", "corpus")]
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if not name.endswith((".md", ".sh", ".txt")):
                        yield os.path.join(folder, name)
        else:
            yield path


def variants(data):
    yield "whole", data
    yield "third", data[: len(data) // 3]
    yield "two_thirds", data[: 2 * len(data) // 3]
    last = data.rfind(b"startxref")
    if last > 0:
        yield "before_startxref", data[:last]


def repair(build, work, name, data):
    folder = os.path.join(work, os.path.basename(build.rstrip("/")) + "-" + str(abs(hash(build))))
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, name)
    with open(source, "wb") as out:
        out.write(data)
    target = os.path.join(folder, "out")
    copy = os.path.join(target, name)
    if os.path.exists(copy):
        os.remove(copy)
    run = subprocess.run(
        [os.path.join(build, "bin", "nelvo-pdf-repair-cli"), "-o", target, source],
        capture_output=True,
        env=dict(os.environ, LANGUAGE="C", LC_ALL="C"),
        stdin=subprocess.DEVNULL,
        timeout=600,
    )
    report = (run.stdout + run.stderr).replace(folder.encode(), b"{folder}")
    written = None
    if os.path.exists(copy):
        with open(copy, "rb") as f:
            written = f.read()
        os.remove(copy)
    os.remove(source)
    return run.returncode, report, written


def section_start(copy):
    match = re.search(rb"startxref\n(\d+)\n%%EOF\n$", copy)
    return int(match.group(1)) if match else None


def classic_entries(copy, at):
    entries = {}
    pos = at + 5
    while copy[pos : pos + 1] != b"\n":
        end = copy.index(b"\n", pos)
        first, count = (int(v) for v in copy[pos:end].split(b" "))
        pos = end + 1
        for k in range(count):
            entry = copy[pos + 20 * k : pos + 20 * k + 20]
            if entry[17:18] == b"n":
                entries[first + k] = ("n", int(entry[:10]), int(entry[11:16]))
            elif first + k == 0:
                entries[0] = ("f", entry)
        pos += 20 * count
    return entries, copy[pos:]


def stream_entries(copy, at):
    head_end = copy.index(b">>\nstream\n", at)
    head = copy[at:head_end]
    widths = [int(v) for v in re.search(rb"/W \[(\d+) (\d+) (\d+)\]", head).groups()]
    size = int(re.search(rb"/Size (\d+)", head).group(1))
    length = int(re.search(rb"/Length (\d+)", head).group(1))
    index = re.search(rb"/Index \[([\d ]+)\]", head)
    numbers = [int(v) for v in index.group(1).split()] if index else [0, size]
    data = copy[head_end + 10 : head_end + 10 + length]
    row = sum(widths)
    entries = {}
    k = 0
    for first, count in zip(numbers[0::2], numbers[1::2]):
        for number in range(first, first + count):
            r = data[k * row : (k + 1) * row]
            k += 1
            fields = []
            p = 0
            for w in widths:
                fields.append(int.from_bytes(r[p : p + w], "big"))
                p += w
            if fields[0] != 0 or number == 0:
                entries[number] = tuple(fields)
    # The dictionary less /Index and /Length, which follow the layout.
    rest = re.sub(rb" /Index \[[\d ]+\]| /Length \d+", b"", head)
    return entries, rest + copy[head_end + 10 + length :].replace(str(at).encode(), b"{x}")


def entries_of(copy, at):
    if copy[at : at + 4] == b"xref":
        return classic_entries(copy, at)
    return stream_entries(copy, at)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    differences = 0
    compared = 0
    with tempfile.TemporaryDirectory() as work:
        for path in inputs(sys.argv[3:]):
            with open(path, "rb") as f:
                data = f.read()
            for label, variant in variants(data):
                name = "input.pdf"
                what = f"{os.path.relpath(path, ROOT)} ({label})"
                a = repair(old, work, name, variant)
                b = repair(new, work, name, variant)
                compared += 1
                fault = None
                if a[0] != b[0] or a[1] != b[1]:
                    fault = "the reports differ:\n  old: %r\n  new: %r" % (a[1][-400:], b[1][-400:])
                elif (a[2] is None) != (b[2] is None):
                    fault = "only one build wrote a copy"
                elif a[2] is not None:
                    xa, xb = section_start(a[2]), section_start(b[2])
                    if xa != xb or a[2][:xa] != b[2][:xb]:
                        fault = "the copies differ before their new sections"
                    else:
                        ea, ta = entries_of(a[2], xa)
                        eb, tb = entries_of(b[2], xb)
                        if ea != eb:
                            only = sorted(set(ea.items()) ^ set(eb.items()))[:5]
                            fault = "the sections list other entries: %r" % (only,)
                        elif ta != tb:
                            fault = "the trailers differ:\n  old: %r\n  new: %r" % (ta[:300], tb[:300])
                if fault:
                    differences += 1
                    print(f"DIFFERENT {what}: {fault}")
    print(f"compare_builds: {compared} repairs compared, {differences} different")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
