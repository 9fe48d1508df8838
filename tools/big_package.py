#!/usr/bin/env python3
"""Makes a package about ten times the demo's, for the installer benchmark:
the demo's sections and script plus large files in the always-installed
section Main, listed in [Files] so that every installation writes them and
every removal deletes them.

    tools/big_package.py SCRIPT SECTIONS_DIR OUT_DIR [--total-mb 200] [--seed 1]

writes OUT_DIR/orvnserv.ini and OUT_DIR/sections/<Section>/<files>. The
bytes depend only on the inputs and the seed, so runs compare.

The extra files mix what real packages carry: text (log-like lines, which
LZO shrinks several times), incompressible bytes (already compressed media
and archives) and blocks of both (executables, databases); a package of one
kind only would flatter either the compressor or the writer.
"""

import argparse
import os
import random
import shutil
from pathlib import Path

SECTION = "Main"  # au=0: installed by every installation, silent or not
CHUNK = 1 << 20
WORDS = ("server subscriber record index session channel request reply queue "
         "timeout retry error warning config driver service database backup "
         "user admin report status started stopped ok failed pending").split()


def text_chunk(rng: random.Random, size: int) -> bytes:
    lines = []
    length = 0
    while length < size:
        words = " ".join(rng.choices(WORDS, k=rng.randint(4, 12)))
        line = f"{rng.randint(0, 99999999):08d} {rng.randint(0, 65535):5d} {words}\r\n"
        lines.append(line)
        length += len(line)
    return "".join(lines).encode("ascii")[:size]


def write_file(path: Path, size: int, kind: str, rng: random.Random) -> None:
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(CHUNK, left)
            if kind == "text":
                block = text_chunk(rng, n)
            elif kind == "random":
                block = rng.randbytes(n)
            else:  # mixed: alternating halves, as code and tables alternate in a binary
                half = n // 2
                block = rng.randbytes(half) + text_chunk(rng, n - half)
            f.write(block)
            left -= n


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("script", type=Path)
    ap.add_argument("sections", type=Path)
    ap.add_argument("out", type=Path)
    ap.add_argument("--total-mb", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    out_sections = a.out / "sections"
    if a.out.exists():
        shutil.rmtree(a.out)
    demo_size = 0
    for src in sorted(a.sections.iterdir()):
        if not src.is_dir():
            continue
        (out_sections / src.name).mkdir(parents=True)
        for f in sorted(src.iterdir()):
            if f.is_file():
                demo_size += f.stat().st_size
                dst = out_sections / src.name / f.name
                try:
                    os.link(f, dst)  # the demo's files are only read
                except OSError:
                    shutil.copyfile(f, dst)
    main_dir = next(d for d in out_sections.iterdir() if d.name.lower() == SECTION.lower())

    extra = max(0, a.total_mb * CHUNK - demo_size)
    kinds = ["text", "random", "mixed", "text", "random", "mixed"]
    rng = random.Random(a.seed)
    names = []
    for i, kind in enumerate(kinds):
        size = extra // len(kinds) + (extra % len(kinds) if i == len(kinds) - 1 else 0)
        name = f"bulk{i:02d}.dat"
        write_file(main_dir / name, size, kind, rng)
        names.append(name)

    # The script (code page 1251, CRLF) gains the files in [Files] and an
    # entry each; it is edited as bytes so nothing else of it changes.
    script = a.script.read_bytes()
    head = b"[Files]\r\n"
    at = script.find(head)
    if at < 0:
        raise SystemExit(f"big_package: {a.script} has no [Files]")
    at += len(head)
    listed = b"".join(f"{n}={n}\r\n".encode() for n in names)
    entries = b"".join(f"\r\n[{n}]\r\nType=dat\r\n".encode() for n in names)
    script = script[:at] + listed + script[at:] + entries
    (a.out / "orvnserv.ini").write_bytes(script)
    # The package's own copy of the script is the one installed and read at
    # removal: it must list the new files too.
    for f in main_dir.iterdir():
        if f.name.lower() == "orvnserv.ini":
            f.unlink()
            f.write_bytes(script)


if __name__ == "__main__":
    main()
