"""What a user without rights may have prepared cannot turn the elevated
installer against the machine: an installation directory that is a link, a
root or a path in a roundabout form is refused; a removal starts only from a
directory an installation made, and touches no service whose program lies
elsewhere; names planted beside what the installation writes are never
followed; a directory on another computer gets no services.

    python3 test_security.py CASE     (ctest: e2e_security_CASE)
"""

import os
import sys
from pathlib import Path

import harness as h
import test_demo as demo
from test_unattended import PRODUCT_KEY, SERVICES, fixture_installer, read_log, silent

TESTSVC = h.win_build("tests/fixtures/testsvc.exe")


def test_hostile_installation_directories_are_refused() -> None:
    with h.Test("sec_dirs", private=True) as t:
        setup = fixture_installer(t, "dirs")
        real = t.path("real")
        real.mkdir()
        (real / "theirs.txt").write_text("a user's directory")
        # A Unix symbolic link inside the drive is what Windows shows as a
        # junction or symbolic link.
        link = t.path("link")
        os.symlink(real, link)
        # (t.win would resolve the link to its target.)
        link_win = t.winpath + "\\link"
        cases = [
            # -dir, why it is refused
            (link_win, "junction or symbolic link"),
            (link_win + "\\Server", "junction or symbolic link"),
            ("C:\\", "root of a drive"),
            (t.win(t.path("a")) + "\\..\\real", "not a plain full path"),
            (t.win(t.path("Server")) + ".", "not a plain full path"),
            (t.win(t.path("Server")) + "\\.\\x", "not a plain full path"),
        ]
        for i, (directory, why) in enumerate(cases):
            log = t.path(f"dirs{i}.log")
            status = silent(t, setup, f"-dir:{directory}", f"-log:{t.win(log)}")
            lines = read_log(log)
            assert status == 131, (directory, lines)
            assert any("The installation directory" in l and "cannot be used" in l and why in l for l in lines), \
                (directory, lines)
            assert sorted(p.name for p in real.iterdir()) == ["theirs.txt"], (directory, lines)
            assert t.reg_query(PRODUCT_KEY, "ServerPath") is None, (directory, lines)


def record(directory: Path) -> None:
    """What an installation leaves behind in DIRECTORY, and a file it lists."""
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "orvnserv.ini").write_bytes(
        b"[Info]\r\nVersion=2.5\r\nInstTime=01.12.2026 10:00:00\r\nCprt=0\r\n[Files]\r\nmain.exe=main.exe\r\n")
    (directory / "Data" / "Main").mkdir(parents=True, exist_ok=True)
    (directory / "Data" / "Main" / "zazizad.ini").write_bytes(b"[Main]\r\nVersion=00020005\r\n")
    (directory / "main.exe").write_text("precious")


def test_a_removal_starts_only_from_a_recorded_installation() -> None:
    with h.Test("sec_removal", private=True) as t:
        setup = fixture_installer(t, "removal")
        victim = t.path("victim")
        record(victim)
        unrecorded = t.path("unrecorded")
        record(unrecorded)
        (unrecorded / "Data" / "Main" / "zazizad.ini").unlink()
        link = t.path("link")
        os.symlink(victim, link)
        cases = [
            t.win(unrecorded),                             # no data version: nothing installed there
            t.win(t.path("x")) + "\\..\\victim",           # a roundabout path to a real one
            t.winpath + "\\link",                          # a link to a real one
            "C:\\",                                        # a drive
            t.win(victim) + ".",
        ]
        for i, value in enumerate(cases):
            t.reg_add(PRODUCT_KEY, "ServerPath", value)
            log = t.path(f"removal{i}.log")
            status = silent(t, setup, "-uninstall:full", f"-log:{t.win(log)}")
            lines = read_log(log)
            assert status == 134, (value, lines)
            assert not any(l.startswith("file: deleted") for l in lines), (value, lines)
            for d in (victim, unrecorded):
                assert (d / "main.exe").read_text() == "precious", (value, lines)
                assert (d / "orvnserv.ini").is_file(), (value, lines)
            assert t.reg_query(PRODUCT_KEY, "ServerPath") == value, (value, lines)
        # The same installation named plainly is removed.
        t.reg_add(PRODUCT_KEY, "ServerPath", t.win(victim) + "\\")
        assert silent(t, setup, "-uninstall:full") == 0
        assert not victim.exists()


def test_a_removal_leaves_services_whose_program_lies_elsewhere() -> None:
    with h.Test("sec_services", private=True) as t:
        target = t.path("Server")
        assert silent(t, demo.SETUP, f"-dir:{t.win(target)}") == 0
        # A service of the system's own, and an edited installed script that
        # names it among the package's.
        r = t.wine("sc", "create", "ForeignSvc", "binpath=", t.win(TESTSVC))
        assert r.returncode == 0, r
        ini = target / "orvnserv.ini"
        text = ini.read_bytes()
        assert b"[ISvcs]\r\n" in text
        ini.write_bytes(text.replace(b"[ISvcs]\r\n", b"[ISvcs]\r\nForeign=1\r\n", 1) +
                        b"\r\n[Svc.Foreign]\r\nn=ForeignSvc\r\nbin=testsvc.exe\r\nt=16\r\n")
        t.start_service("ForeignSvc")
        log = t.path("remove.log")
        assert silent(t, demo.SETUP, "-uninstall", f"-log:{t.win(log)}") == 0, read_log(log)
        lines = read_log(log)
        assert any(l.startswith("service: left alone ForeignSvc") for l in lines), lines
        assert t.reg_values(SERVICES + r"\ForeignSvc") is not None, lines
        assert "RUNNING" in t.wine("sc", "query", "ForeignSvc").stdout, lines
        assert "service: deleted OrvnServer" in lines and t.reg_values(SERVICES + r"\OrvnServer") is None, lines


def test_names_planted_beside_the_targets_are_not_followed() -> None:
    with h.Test("sec_planted", private=True) as t:
        setup = fixture_installer(t, "planted")
        target = t.path("Target")
        assert silent(t, setup, f"-dir:{t.win(target)}") == 0
        # Links where the copy makes its new file and where the write test
        # makes its probe, both to files of somebody else's.
        victims = {"main.exe.$new": t.path("victim1.txt"), "__tsstp.temp": t.path("victim2.txt")}
        for name, victim in victims.items():
            victim.write_text("not the installer's")
            os.symlink(victim, target / name)
        log = t.path("again.log")
        assert silent(t, setup, f"-dir:{t.win(target)}", f"-log:{t.win(log)}") == 0, read_log(log)
        for victim in victims.values():
            assert victim.read_text() == "not the installer's", read_log(log)
        assert (target / "main.exe").read_bytes() == b"MAIN"
        # The planted names are passed over, not removed (Wine would delete
        # what a link points to); the copy's own new file is in place.
        assert sorted(p.name for p in target.iterdir() if p.name.startswith(("main.exe", "__tsstp"))) == \
            ["__tsstp.temp", "main.exe", "main.exe.$new"], read_log(log)


def test_a_directory_on_another_computer_gets_no_services() -> None:
    with h.Test("sec_unc", private=True) as t:
        share = t.admin_share()
        target = t.path("Server")
        unc = share + "\\C$" + t.win(target)[2:]
        log = t.path("unc.log")
        assert silent(t, demo.SETUP, f"-dir:{unc}", f"-log:{t.win(log)}") == 0, read_log(log)
        lines = read_log(log)
        assert any("lies on another computer: the services are not installed." in l for l in lines), lines
        assert (target / "orvnsrv.exe").is_file(), lines
        assert t.reg_values(SERVICES + r"\OrvnServer") is None, lines
        assert not any(l.startswith("service: created") for l in lines), lines


if __name__ == "__main__":
    sys.exit(h.main(globals()))
