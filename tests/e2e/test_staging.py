"""Staged installations: each file of the package is written once, beside its
target, and nothing is replaced until every file is staged; an upgrade that
fails, before or after its files were put in place, leaves the previous
installation as it was, its services present and running as before.

    python3 test_staging.py CASE     (ctest: e2e_staging_CASE)
"""

import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import harness as h
from installer_fixture import Installer
from test_unattended import ENGLISH, PRODUCT_KEY, UNINSTALL_ENTRY, read_log, service_config, silent

TESTSVC = h.win_build("tests/fixtures/testsvc.exe")
UPGRADE_LIB = h.win_build("tests/fixtures/tssupgr.dll")
SERVICES = ("TsStageMain", "TsStageCfg")
CONFIG = ("Type", "Start", "ImagePath", "DisplayName", "ErrorControl", "ObjectName")
GROUP = "Tessaly Stage"


def package(t: "h.Test", name: str, version: str, *, cfg_dir: str = "", big: bytes | None = None,
            library: bytes | None = None) -> Installer:
    """A package of two services (started at the end of an installation),
    a tool and a document; each version's files differ in their bytes."""
    svcs = {"Main": "TsStageMain", "Cfg": "TsStageCfg"}
    extra: dict = {"ISvcs": {k: 1 for k in svcs}, "Svcenv.std": {"s": 3, "sts": 1},
                   # A shortcut whose description names the version: an
                   # upgrade rewrites it.
                   "Start Menu": {"1": "tool.exe"},
                   "tool.exe": {"elnk0": rf"{GROUP}\Tool", "spf": 23, "edsc": f"Tool {version}"}}
    for number in range(4):
        extra[f"ISvcs{number}"] = {k: "std" for k in svcs}
    for key, service in svcs.items():
        extra[f"Svc.{key}"] = {"n": service, "bin": f"{key.lower()}.exe", "dne": f"{key} {version}",
                               "dnr": key, "t": 16, **({"ap": cfg_dir} if key == "Cfg" and cfg_dir else {})}
    inst = Installer(t, name, version=version, extra=extra)
    # A program followed by its version still runs: the loader reads no further.
    stamp = f"version {version}".encode()
    program = TESTSVC.read_bytes() + stamp
    files = {"main.exe": program, "cfg.exe": program, "tool.exe": program, "readme.txt": b"read me " + stamp}
    if library is not None:
        files["tssupgr.dll"] = library
    if big is not None:
        files["big.bin"] = big
    inst.section("Main", files=files, au=0)
    inst.section("Docs", files={f"doc{n}.txt": (f"document {n} " * 50).encode() + stamp for n in range(3)},
                 au=0, d="Docs")
    return inst


def tree(directory: Path) -> dict:
    """Every file (its bytes) and directory below `directory`."""
    out = {}
    for path in sorted(directory.rglob("*")):
        rel = path.relative_to(directory).as_posix()
        out[rel] = path.read_bytes() if path.is_file() else "dir"
    return out


def state(t: "h.Test", target: Path) -> dict:
    """What an administrator sees of an installation."""
    return {
        "files": tree(target),
        "value": t.reg_query(PRODUCT_KEY, "ServerPath"),
        "entry": t.reg_values(UNINSTALL_ENTRY),
        "services": {s: {k: (service_config(t, s) or {}).get(k) for k in CONFIG} for s in SERVICES},
        "running": {s: "RUNNING" in t.wine("sc", "query", s).stdout for s in SERVICES},
        "shortcuts": tree(t.prefix.path.joinpath("drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu",
                                                 "Programs", GROUP)),
    }


def left_beside(directory: Path) -> list[str]:
    return sorted(p.name for p in directory.rglob("*") if ".$new" in p.name or ".$old" in p.name)


def silent_with_file_limit(t: "h.Test", program: Path, limit_kb: int, *args: str) -> int:
    """Runs PROGRAM -s ARGS with no file of its own allowed beyond limit_kb:
    a write beyond fails as on a full disk (the signal that would end the
    process instead is ignored)."""
    script = f'trap "" XFSZ; ulimit -f {limit_kb}; exec "$0" "$@"'
    r = subprocess.run(["bash", "-c", script, str(h.ROOT / "tools" / "winerun"), t.win(program), "-s", *args],
                       env=t.prefix.env(ENGLISH), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
    return r.returncode


class TempWatch:
    """Records every file seen under the installer's temporary directory
    while a run goes on."""

    def __init__(self, directory: Path):
        self.directory = directory
        self.seen: set[str] = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def _watch(self) -> None:
        while not self._stop.is_set():
            try:
                for path in self.directory.rglob("*"):
                    if path.is_file():
                        self.seen.add(path.relative_to(self.directory).as_posix())
            except OSError:
                pass
            time.sleep(0.05)

    def __enter__(self) -> "TempWatch":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join()


def test_a_failed_upgrade_leaves_the_previous_installation_as_it_was() -> None:
    with h.Test("staging_failed", private=True) as t:
        target = t.path("Server")
        old = package(t, "old", "2.4").build()
        log = t.path("old.log")
        assert silent(t, old, f"-dir:{t.win(target)}", f"-log:{t.win(log)}") == 0, read_log(log)
        # The previous installation as its administrator runs it: its services
        # started, and a tool of it running outside the package's services.
        t.wine("sc", "create", "TsStageTool", "binPath=", t.win(target / "tool.exe"))
        for service in SERVICES:
            if "RUNNING" not in t.wine("sc", "query", service).stdout:
                t.start_service(service)
        before = state(t, target)
        assert before["running"] == {s: True for s in SERVICES}, before["running"]
        assert before["value"] == t.win(target) + "\\"
        assert list(before["shortcuts"]) == ["Tool.lnk"], before["shortcuts"]

        big = os.urandom(3 << 20)  # does not shrink: its blocks are stored raw
        cases = [
            # Before anything is replaced: a file in use answered No at last,
            # and a file that cannot be written whole (the disk is full).
            ("in use", package(t, "inuse", "2.5").build(), None, 133, "Error copying file"),
            ("disk full", package(t, "full", "2.5", big=big).build(), 1024, 132, "Error copying file"),
            # After the files were put in place: the upgrade library refuses
            # the conversion, and a service cannot be created.
            ("conversion", package(t, "conversion", "2.5", library=UPGRADE_LIB.read_bytes()).build(), None,
             132, None),
            ("service", package(t, "service", "2.5", cfg_dir="d" * 600).build(), None, 132, None),
        ]
        temp_dir = t.prefix.path / "drive_c" / "$TSSRVS$.TMP"
        for name, setup, limit, status, message in cases:
            log = t.path(f"{name}.log")
            args = (f"-log:{t.win(log)}",)
            if name == "in use":
                t.start_service("TsStageTool")
                with TempWatch(temp_dir) as watch:
                    got = silent(t, setup, *args)
                t.wine("net", "stop", "TsStageTool")
            elif limit:
                got = silent_with_file_limit(t, setup, limit, *args)
            else:
                got = silent(t, setup, *args, env={"UPGRADE_RESULT": "0"})
            lines = read_log(log)
            assert got == status, (name, got, lines)
            if message:
                assert any(l.startswith("message: Installation error (") and message in l for l in lines), \
                    (name, lines)
            # Files of the new version were staged (the in-use one last) or
            # put in place before the failure: all are gone again.
            assert any(l.startswith("file: stage ") or l.startswith("file: replace ") for l in lines), (name, lines)
            if name in ("conversion", "service"):
                assert any(l.startswith("file: replaced ") for l in lines), (name, lines)
                assert any(l.startswith("rollback: restored ") for l in lines), (name, lines)
            after = state(t, target)
            assert after["files"] == before["files"], (name, sorted(set(after["files"]) ^ set(before["files"])),
                                                       [k for k in after["files"] if after["files"][k] !=
                                                        before["files"].get(k)], lines)
            assert after == before, (name, after, before, lines)
            if name == "in use":
                # The run's temporary directory held the setup script and
                # nothing of the sections' files.
                assert "temporary directory C:\\$TSSRVS$.TMP" in " ".join(lines), lines
                assert watch.seen == {"Main/orvnserv.ini"}, watch.seen

        # A successful upgrade: the new files in place, nothing left beside
        # them, the old ones deleted.
        log = t.path("good.log")
        good = package(t, "good", "2.5").build()
        assert silent(t, good, f"-log:{t.win(log)}") == 0, read_log(log)
        lines = read_log(log)
        assert (target / "main.exe").read_bytes().endswith(b"version 2.5"), lines
        assert (target / "Docs" / "doc2.txt").read_bytes().endswith(b"version 2.5"), lines
        assert left_beside(target) == [], (left_beside(target), lines)
        assert any(l.startswith("file: deleted the old ") for l in lines), lines
        assert state(t, target)["running"] == {s: True for s in SERVICES}


def test_a_damaged_package_is_refused_before_anything_changes() -> None:
    with h.Test("staging_damaged", private=True) as t:
        target = t.path("Server")
        old = package(t, "old", "2.4").build()
        assert silent(t, old, f"-dir:{t.win(target)}") == 0
        before = tree(target)
        damaged = package(t, "damaged", "2.5")
        setup = damaged.build()
        built = damaged.dir / "build" / "_fixture" / "server.pkf"
        data = bytearray(built.read_bytes())
        # The last bytes of the package are the last block of its last section.
        data[-3] ^= 0x55
        built.write_bytes(bytes(data))
        log = t.path("damaged.log")
        got = silent(t, setup, f"-log:{t.win(log)}")
        lines = read_log(log)
        assert got == 130, lines
        assert any(l.startswith("message: Installation error (") and "Error extracting files from" in l
                   and "Docs" in l for l in lines), lines
        assert not any(l.startswith("file: ") for l in lines), lines
        assert tree(target) == before


if __name__ == "__main__":
    sys.exit(h.main(globals()))
