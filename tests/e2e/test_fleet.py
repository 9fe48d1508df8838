"""What Windows and fleet deployment tools see of an installation: the entry
in Windows' list of installed programs, the uninstaller the installation
leaves in its directory (run exactly as the entry's strings say, through the
shell, as Programs and Features or a fleet tool runs them), and the default
log of an unattended run.

    python3 test_fleet.py CASE     (ctest: e2e_fleet_CASE)
"""

import os
import sys
import time
from pathlib import Path

import harness as h
import test_demo as demo
import test_unattended as un
import test_uninstall as u
from installer_fixture import Installer

SETUP = un.SETUP
RELEASE = un.RELEASE
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessalyServer"
UNINSTALLER = "tsuninst.exe"


def default_log(t: "h.Test") -> Path:
    return t.prefix.path / "drive_c" / "windows" / "temp" / "TessalyServerSetup.log"


def tree_kb(target: Path) -> int:
    return sum(p.stat().st_size for p in target.rglob("*") if p.is_file() and not p.is_symlink()) // 1024


def shell(t: "h.Test", command: str, *extra: str) -> int:
    """Runs a command line as the shell runs the entry's strings, byte for
    byte from a batch file; the whole exit status (the robot reports it, a
    Unix exit status keeps only its low byte)."""
    batch = t.path("command.cmd")
    batch.write_text("@" + " ".join((command,) + extra) + "\r\n@exit /b %ERRORLEVEL%\r\n", encoding="cp1251")
    return t.run("cmd.exe", "/c", t.win(batch), env=un.ENGLISH, timeout=300).status


def test_the_entry_and_the_quiet_removal_it_names() -> None:
    with h.Test("fleet_entry", private=True) as t:
        target = t.path("Server")
        local = t.win(target)
        assert un.silent(t, SETUP, f"-dir:{local}") == 0
        entry = t.reg_values(ENTRY)
        uninstaller = local + "\\" + UNINSTALLER
        # The installer without its package: about the size of the program
        # it was stamped from, nothing like the installer's.
        size = (target / UNINSTALLER).stat().st_size
        assert size < RELEASE.stat().st_size + 64 * 1024 < SETUP.stat().st_size // 2, \
            (size, RELEASE.stat().st_size, SETUP.stat().st_size)
        today = time.strftime("%Y%m%d")
        expected = {
            "DisplayName": "TessalyWorks Server 2.0",
            "DisplayVersion": "2.0",
            "Publisher": "TessalyWorks",
            "InstallLocation": local,
            "DisplayIcon": uninstaller,
            "UninstallString": f'"{uninstaller}"',
            "QuietUninstallString": f'"{uninstaller}" -s -uninstall',
            "NoModify": 1,
            "NoRepair": 1,
        }
        assert entry is not None and {k: entry.get(k) for k in expected} == expected, entry
        assert entry["InstallDate"] == today, entry
        assert entry["EstimatedSize"] == tree_kb(target), (entry, tree_kb(target))
        # The quiet string, as the registry holds it; its log goes where the
        # administrator finds it.
        log = default_log(t)
        log.unlink(missing_ok=True)
        status = shell(t, entry["QuietUninstallString"])
        lines = un.read_log(log)
        # The uninstaller's own running copy, in setup's temporary directory,
        # goes at the next restart; nothing of the product needs one.
        assert status == 0, (status, lines)
        assert lines[0] == "log: setup started with: -s -uninstall", lines
        assert lines[-1] == "exit: status 0", lines
        assert t.reg_values(ENTRY) is None, lines
        assert t.reg_query(un.PRODUCT_KEY, u.VALUE) is None, lines
        for rel in u.LISTED + ["orvnserv.ini", UNINSTALLER]:
            assert not u.at(target, rel).exists(), (rel, lines)
        for name in u.services(t):
            assert u.service_state(t, name) is None, (name, lines)

        # Installed again, the uninstaller string with full removal takes the
        # whole directory, the uninstaller with it.
        assert un.silent(t, SETUP, f"-dir:{local}") == 0
        status = shell(t, t.reg_values(ENTRY)["UninstallString"], "-s", "-uninstall:full")
        lines = un.read_log(log)
        assert status == 0 and not target.exists(), (status, lines)
        assert t.reg_values(ENTRY) is None, lines
        # The installer removes as before, the entry and the uninstaller too.
        assert un.silent(t, SETUP, f"-dir:{local}") == 0
        assert un.silent(t, SETUP, "-uninstall") == 0
        assert t.reg_values(ENTRY) is None and not (target / UNINSTALLER).exists()


def test_the_uninstaller_opens_the_removal_page() -> None:
    with h.Test("fleet_wizard", private=True) as t:
        target = t.path("Server")
        assert un.silent(t, SETUP, f"-dir:{t.win(target)}") == 0
        r = t.run(target / UNINSTALLER, "-en", timeout=300,
                  steps=[h.step(h.press("next"), kind="sheet", template=demo.PREVIOUS)],
                  rules=[u.FULL_YES, u.DONE_OK])
        assert r.status == 0, r
        assert not any(w.get("page") == demo.WELCOME for w in r.windows), r
        assert u.DONE in r.box_texts(), r
        assert not target.exists(), r
        assert t.reg_values(ENTRY) is None, r


def test_an_upgrade_updates_the_entry_and_a_failure_leaves_none() -> None:
    with h.Test("fleet_upgrade", private=True) as t:
        target = t.win(t.path("Server"))
        cases = [
            # version, publisher among the product's texts, exit status, DisplayVersion after
            ("2.4", {"Publisher": "Tessaly Test Works"}, 0, "2.4"),
            ("2.5", {}, 0, "2.5"),
        ]
        for version, product, status, shown in cases:
            setup = un.fixture_installer(t, "v" + version, version=version, product=product)
            assert un.silent(t, setup, f"-dir:{target}") == status, version
            entry = t.reg_values(ENTRY)
            assert entry["DisplayVersion"] == shown, (version, entry)
            assert entry["DisplayName"] == "Tessaly Test Server", entry
            assert entry["Publisher"] == product.get("Publisher", "TessalyWorks"), entry
        # Refused (version 1.2): the entry of the installation stays as it was.
        old = un.fixture_installer(t, "old", version="1.2")
        assert un.silent(t, old, f"-dir:{target}") == 132
        assert t.reg_values(ENTRY)["DisplayVersion"] == "2.5"
        # Removed, then refused again: no entry comes back.
        assert shell(t, t.reg_values(ENTRY)["QuietUninstallString"]) == 0
        assert t.reg_values(ENTRY) is None
        assert un.silent(t, old, f"-dir:{target}") == 132
        assert t.reg_values(ENTRY) is None


def test_the_uninstaller_removes_only_its_own_installation() -> None:
    with h.Test("fleet_foreign", private=True) as t:
        target = t.path("Server")
        assert un.silent(t, SETUP, f"-dir:{t.win(target)}") == 0
        other = t.path("Other")
        other.mkdir()
        (other / UNINSTALLER).write_bytes((target / UNINSTALLER).read_bytes())
        log = t.path("other.log")
        assert un.silent(t, other / UNINSTALLER, f"-log:{t.win(log)}") == 134
        lines = un.read_log(log)
        assert any("This uninstaller removes only the installation in " + t.win(other) + "\\" in l for l in lines), lines
        assert (target / "orvnsrv.exe").is_file() and t.reg_values(ENTRY) is not None, lines
        # Options of an installation make no sense to it.
        assert un.silent(t, target / UNINSTALLER, "-dir:C:\\x") == 120
        assert (target / "orvnsrv.exe").is_file()


if __name__ == "__main__":
    sys.exit(h.main(globals()))
