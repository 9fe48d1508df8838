#!/usr/bin/env python3
"""Runs one command as the installer benchmark measures it and prints, on one
line, what it cost:

    tools/bench_measure.py [--expect NAME] [--watch DIR]... [--output FILE] -- CMD [ARG]...

    SECONDS WCHAR MAXRSS RSSANON WATCHED

SECONDS  wall time from start to exit;
WCHAR    bytes the process passed to write(2) and its kin (/proc/PID/io
         wchar), read after it has exited and before it is reaped;
MAXRSS   its peak resident set in bytes (the kernel's own high-water mark,
         wait4's ru_maxrss);
RSSANON  the largest anonymous resident memory seen (RssAnon, sampled);
WATCHED  the largest growth seen of the total size of the files under the
         --watch directories (globs), against their size at the start.

The command's streams go to FILE (default: discarded). A command that exits
with a status other than 0, or whose process never showed NAME in its command
line (--expect: the program the figures are meant to be of), ends this with
status 1 and the command's output on stderr, as the benchmark's `timed` does.

Why these and not others: under Wine, `wine prog.exe` execs (the /usr/bin/wine
script, then Wine's loader and preloader) in the pid that was started, and
the Windows program then runs in that pid, its command line rewritten to the
Windows one; so the started pid's counters are the program's. wchar rather
than write_bytes: write_bytes counts what reaches the block device and misses
what is written and deleted before writeback (a temporary copy), which is
exactly what must be seen. wchar also counts the program's requests to
wineserver, written to a pipe: a few hundred bytes per file, an upper bound
that the measured installer pays as well as NSIS. The figures of an exited
process stay in /proc until it is reaped: waitid(WNOWAIT) waits without
reaping, so the last write is counted. Memory gone with the exit (RssAnon) can
only be sampled; the peak RSS is the kernel's exact one.
"""

import argparse
import glob
import os
import subprocess
import sys
import time

POLL = 0.01  # 10 ms: shorter than any phase worth seeing, cheap enough on 2 CPUs


def read(path: str) -> str:
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def field(text: str, name: str) -> int:
    for line in text.splitlines():
        if line.startswith(name + ":"):
            parts = line.split()
            return int(parts[1]) * (1024 if len(parts) > 2 and parts[2] == "kB" else 1)
    return 0


def tree_size(root: str) -> int:
    """Bytes in the regular files under root; files that vanish meanwhile do
    not count, as the installer may delete them while they are walked."""
    total = 0
    try:
        entries = list(os.scandir(root))
    except OSError:
        return 0
    for e in entries:
        try:
            if e.is_dir(follow_symlinks=False):
                total += tree_size(e.path)
            elif e.is_file(follow_symlinks=False):
                total += e.stat(follow_symlinks=False).st_size
        except OSError:
            pass
    return total


def watched_size(patterns: list[str]) -> int:
    # The same directory reached by two patterns (a link) counts once.
    roots = {os.path.realpath(p) for pattern in patterns for p in glob.glob(pattern)}
    return sum(tree_size(r) for r in roots)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--expect", default="")
    ap.add_argument("--watch", action="append", default=[])
    ap.add_argument("--output", default=os.devnull)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.command[1:] if a.command[:1] == ["--"] else a.command
    if not cmd:
        ap.error("no command")

    base = watched_size(a.watch)
    peak_watched = 0
    peak_anon = 0
    images: list[tuple[str, str]] = []
    with open(a.output, "wb") as out:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        pid = proc.pid
        proc_dir = f"/proc/{pid}"
        while True:
            done = os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | os.WNOHANG)
            if done is None:
                status = read(f"{proc_dir}/status")
                peak_anon = max(peak_anon, field(status, "RssAnon"))
                argv = read(f"{proc_dir}/cmdline").split("\0")
                # argv[0]'s last component: the image now running in the pid
                # (Wine rewrites it to the Windows program's path).
                image = argv[0].replace("\\", "/").rsplit("/", 1)[-1]
                if image and (not images or images[-1][0] != image):
                    images.append((image, " ".join(argv).strip()))
            peak_watched = max(peak_watched, watched_size(a.watch) - base)
            if done is not None:
                break
            time.sleep(POLL)
        end = time.monotonic()
        # Exited, not yet reaped: the io counters are final and still there.
        wchar = field(read(f"{proc_dir}/io"), "wchar")
        _, wait_status, usage = os.wait4(pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(wait_status)

    def fail(why: str) -> int:
        print(f"bench: {' '.join(cmd)} {why}", file=sys.stderr)
        if a.output != os.devnull:
            sys.stderr.write(read(a.output))
        return 1

    if proc.returncode != 0:
        return fail(f"exited with {proc.returncode}")
    if not wchar:
        return fail("left no io counters (is /proc/PID/io readable?)")
    # The last image seen must be the program itself: `wine NAME` that Wine
    # hands to start.exe (a builtin name, not a file) runs NAME in another
    # process, and these figures would be start.exe's.
    if a.expect and (not images or images[-1][0].lower() != a.expect.lower()):
        return fail(f"did not end as {a.expect}: its pid ran {[c for _, c in images]}")
    print(f"{end - start:.4f} {wchar} {usage.ru_maxrss * 1024} {peak_anon} {max(peak_watched, 0)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
