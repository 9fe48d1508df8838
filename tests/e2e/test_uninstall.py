"""The stamped demo installer removing the demo server package it installed,
under the robot: what a user finds afterwards (files, directories, services
as the service manager reports them, shortcuts, the registry value, the
installed script) after a normal removal, a full removal (also of an
installation in a drive root), a run with "-nr", and removals that a file in
use or another product's shortcut stop.

    python3 test_uninstall.py CASE     (ctest: e2e_uninstall_CASE)
"""

import os
import shutil
import sys
from pathlib import Path

import harness as h
import test_demo as demo

SETUP = demo.SETUP
GROUP = "TessalyWorks Server"
SHORTCUTS = ["Check Database.lnk", "Read Me.lnk", "Server Administration.lnk", "Server Log.lnk"]
VALUE = "TsServerPath"
# The installed files the script lists, in the order of its "Files" section.
LISTED = ["tssupgr.dll", "orvnsrv.exe", "orvncfg.exe", "zazizad.dll", "readme.txt",
          r"Drivers\orvnflt.sys", r"Drivers\orvnflt64.sys", "tsadmin.exe", "tsdbchk.exe", r"Help\tsadmin.txt"]
# What the installation made that the script does not list: the user's.
USER_DATA = [r"Config\orvnsrv.cfg", r"Config\users.cfg", r"Data\Main\tsbase.dat",
             r"Data\Main\zazizad.ini", r"Logs\mine.log"]


def question(directory: str) -> str:
    """The full-removal question, which names the directory it deletes."""
    return ("You are going to perform full romval of software along with user data and configuration. \n"
            f"The whole directory {directory} will be deleted.\n"
            "If you didn't back up that data, it can be lost completely.\n\nProceed?")
DONE = "Software successfully uninstalled."
FULL_YES = h.answer("yes", kind="msgbox", text="You are going to perform full romval*")
DONE_OK = h.answer("ok", kind="msgbox", text=DONE)


def remove(full: bool) -> list[dict]:
    """Welcome page with "Uninstall software" ticked, then the
    previous-installation page with or without full removal."""
    return [h.step(h.check(1078), h.press("next"), kind="sheet", template=demo.WELCOME),
            h.step(*([] if full else [h.uncheck(1015)]), h.press("next"), template=demo.PREVIOUS)]


def at(target: Path, rel: str) -> Path:
    return target.joinpath(*rel.split("\\"))


def group(t: "h.Test") -> Path:
    return t.prefix.path.joinpath("drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu",
                                  "Programs", GROUP)


def shortcuts(t: "h.Test") -> list[str]:
    return sorted(p.name for p in group(t).glob("*.lnk"))


def services(t: "h.Test") -> tuple[str, ...]:
    """The services and the driver an installation makes on the test's Windows."""
    return ("OrvnServer", "OrvnConfig", demo.drivers(t)[0])


def service_state(t: "h.Test", name: str) -> str | None:
    """As the service manager reports it: None when it does not exist."""
    r = t.wine("sc", "query", name)
    if r.returncode != 0:
        return None
    return next((s for s in ("RUNNING", "STOPPED", "PENDING") if s in r.stdout), r.stdout)


def tree(directory: Path) -> list[str]:
    """Every entry below a directory, links not followed."""
    out = []
    for here, dirs, files in os.walk(directory):
        for name in dirs + files:
            out.append(str((Path(here) / name).relative_to(directory)))
    return sorted(out)


def install_with_data(t: "h.Test", target: Path, *, start_server: bool = False) -> None:
    demo.install(t, target)
    if start_server:
        started = t.start_service("OrvnServer")
        assert started.returncode == 0 or "already running" in started.stdout, started
    at(target, r"Logs\mine.log").parent.mkdir(exist_ok=True)
    at(target, r"Logs\mine.log").write_text("the user's own log")
    for rel in LISTED + USER_DATA + ["orvnserv.ini"]:
        assert at(target, rel).is_file(), rel
    assert shortcuts(t) == SHORTCUTS


def assert_installed(t: "h.Test", target: Path, r: "h.Run") -> None:
    for rel in LISTED + USER_DATA + ["orvnserv.ini"]:
        assert at(target, rel).is_file(), (rel, r)
    assert shortcuts(t) == SHORTCUTS, r
    assert t.reg_query(demo.PRODUCT_KEY, VALUE) == t.win(target) + "\\", r
    for name in services(t):
        assert service_state(t, name) is not None, (name, r)


def test_normal_removal_keeps_the_users_data_and_a_new_installation_starts_afresh() -> None:
    with h.Test("uninstall_normal", private=True) as t:
        target = t.path("Server")
        install_with_data(t, target, start_server=True)

        r = t.run(SETUP, "-en", timeout=240, steps=remove(full=False), rules=[DONE_OK])
        assert r.status == 0 and not r.pending_steps, r
        # The other driver is listed but was never installed: skipped without a word.
        assert r.box_texts() == [DONE], r
        assert r.boxes[0]["icon"] == "information" and r.boxes[0]["caption"].startswith("TessalyWorks"), r
        for rel in LISTED + ["orvnserv.ini"]:
            assert not at(target, rel).exists(), (rel, r)
        for rel in USER_DATA:
            assert at(target, rel).is_file(), (rel, r)
        for name in services(t):
            assert service_state(t, name) is None, (name, r)
        assert not group(t).exists(), r
        assert t.reg_query(demo.PRODUCT_KEY, VALUE) is None, r
        assert t.reg_values(demo.PRODUCT_KEY) is not None, r  # the key itself stays

        # The next run finds no installation: the road of a fresh machine.
        r = t.run(SETUP, "-en", timeout=240, steps=demo.walk(t.win(target)), rules=demo.FIRST_RULES)
        assert r.status == 0 and not r.pending_steps, r
        assert not any(w.get("page") == demo.PREVIOUS for w in r.windows), r
        assert_installed(t, target, r)


def test_full_removal_touches_nothing_outside_the_installation() -> None:
    with h.Test("uninstall_full", private=True) as t:
        target = t.path("Server")
        install_with_data(t, target)
        outside = t.path("Outside")
        at(outside, r"sub\deep.txt").parent.mkdir(parents=True)
        at(outside, r"sub\deep.txt").write_text("keep me too")
        (outside / "victim.txt").write_text("keep me")
        # A link inside the installation to a directory outside it: Wine
        # shows a Unix symbolic link to a directory as a reparse point.
        (target / "Data" / "link").symlink_to(outside, target_is_directory=True)

        # Declining the question changes nothing and says nothing more.
        r = t.run(SETUP, "-en", timeout=240, steps=remove(full=True),
                  rules=[h.answer("no", kind="msgbox", text="You are going to perform full romval*")])
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts() == [question(t.win(target))], r
        assert r.boxes[0]["caption"] == "Attention!" and r.boxes[0]["icon"] == "question", r
        assert_installed(t, target, r)

        # The installed script, which any local user may edit, names a file
        # outside, or one through the link: refused like a file in use.
        script = target / "orvnserv.ini"
        original = script.read_bytes()
        for line, section, shown in [
                (r"..\Outside\victim.txt=victim", "", r"\..\Outside\victim.txt"),
                ("victim.txt=Escape", "[Escape]\r\nDir=Data\\link\r\n", r"\Data\link\victim.txt")]:
            script.write_bytes(original.replace(b"[Files]\r\n", f"[Files]\r\n{line}\r\n".encode())
                               + section.encode())
            r = t.run(SETUP, "-en", timeout=240, steps=remove(full=True), rules=[
                FULL_YES, h.answer("ok", kind="msgbox", text="Cannot delete file*")])
            assert r.status == 0 and not r.pending_steps, r
            assert r.box_texts() == [question(t.win(target)), f"Cannot delete file '{t.win(target)}{shown}' - error 5"], r
            assert r.boxes[1]["caption"] == "Installation file removal", r
            assert (outside / "victim.txt").read_text() == "keep me", r
            assert script.is_file() and t.reg_query(demo.PRODUCT_KEY, VALUE), r
            assert at(target, "orvnsrv.exe").is_file(), r  # it comes after the refused name

        # Full removal: everything goes but a directory whose name begins
        # with a dot (and so the directory holding it) and the link, which
        # Wine cannot delete without following it; its target stays whole.
        script.write_bytes(original)
        at(target, r".keep\note.txt").parent.mkdir()
        at(target, r".keep\note.txt").write_text("kept")
        # What stays is reported: no success after that.
        left = f"Not everything could be deleted: {t.win(target)} still holds files or directories."
        r = t.run(SETUP, "-en", timeout=240, steps=remove(full=True),
                  rules=[FULL_YES, h.answer("ok", kind="msgbox", text=left)])
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts() == [question(t.win(target)), left], r
        assert r.boxes[1]["caption"] == "Installation file removal" and r.boxes[1]["icon"] == "error", r
        assert tree(target) == [".keep", r".keep/note.txt", "Data", "Data/link"], (tree(target), r)
        assert tree(outside) == ["sub", "sub/deep.txt", "victim.txt"], r
        assert (outside / "victim.txt").read_text() == "keep me", r
        assert t.reg_query(demo.PRODUCT_KEY, VALUE) is None, r
        assert not group(t).exists(), r


def test_a_drive_root_is_refused_on_the_path_page() -> None:
    # A full removal deletes the whole installation directory: a drive root
    # is never one. The path page says why and lets another be chosen.
    with h.Test("uninstall_root", private=True) as t:
        target = t.path("Server")
        steps = demo.walk(t.win(target))
        refused = "The installation directory C:\\ cannot be used:\nit is the root of a drive or share.\n" \
                  "Choose another directory."
        steps[1:1] = [h.step(h.set_text(1013, "C:\\"), h.press("next"), template=demo.PATH),
                      h.step(h.press("ok"), kind="msgbox", text=refused)]
        r = t.run(SETUP, "-en", timeout=240, steps=steps, rules=demo.FIRST_RULES)
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts()[0] == refused, r
        assert (target / "orvnsrv.exe").is_file() and t.reg_query(demo.PRODUCT_KEY, VALUE) == t.win(target) + "\\"


def test_nr_a_file_in_use_and_a_foreign_shortcut() -> None:
    with h.Test("uninstall_stops", private=True) as t:
        target = t.path("Server")
        install_with_data(t, target, start_server=True)

        # "-nr": every step runs and reports, nothing is deleted, and the
        # running server is stopped.
        r = t.run(SETUP, "-en", "-nr", timeout=240, steps=remove(full=True), rules=[FULL_YES, DONE_OK])
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts() == [question(t.win(target)), DONE], r
        assert_installed(t, target, r)
        assert service_state(t, "OrvnServer") == "STOPPED", r

        # A file another process holds open ends the removal there: the
        # files before it are gone, the later ones, the installed script and
        # the value stay.
        held = target / "tsadmin.exe"
        r = t.run(h.BOXES, f"hold:{t.win(held)}", "run", SETUP, "-en", timeout=240, steps=remove(full=False),
                  rules=[h.answer("ok", kind="msgbox", text="Cannot delete file*")])
        assert not r.pending_steps, r
        assert r.box_texts() == [f"Cannot delete file '{t.win(held)}' - error 32"], r
        position = LISTED.index("tsadmin.exe")
        for rel in LISTED[:position]:
            assert not at(target, rel).exists(), (rel, r)
        for rel in LISTED[position:] + USER_DATA + ["orvnserv.ini"]:
            assert at(target, rel).is_file(), (rel, r)
        assert t.reg_query(demo.PRODUCT_KEY, VALUE), r
        for name in services(t):
            assert service_state(t, name) is None, (name, r)
        assert not group(t).exists(), r

        # Another product's shortcut in the Start-menu directory: the
        # directory cannot go and the removal ends before any file.
        group(t).mkdir()
        (group(t) / "Other Product.lnk").write_bytes(b"another product's shortcut")
        r = t.run(SETUP, "-en", timeout=240, steps=remove(full=False),
                  rules=[h.answer("ok", kind="msgbox", text="Error deleting Start Menu directory*")])
        assert not r.pending_steps, r
        assert r.box_texts() == [f"Error deleting Start Menu directory {GROUP} (145)"], r
        assert r.boxes[0]["caption"] == "Start meny cleanup" and r.boxes[0]["icon"] == "error", r
        assert (group(t) / "Other Product.lnk").is_file() and held.is_file(), r

        # Once it is gone the removal, repeated, completes.
        (group(t) / "Other Product.lnk").unlink()
        r = t.run(SETUP, "-en", timeout=240, steps=remove(full=False), rules=[DONE_OK])
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts() == [DONE], r
        for rel in LISTED + ["orvnserv.ini"]:
            assert not at(target, rel).exists(), (rel, r)
        for rel in USER_DATA:
            assert at(target, rel).is_file(), (rel, r)
        assert not group(t).exists() and t.reg_query(demo.PRODUCT_KEY, VALUE) is None, r


if __name__ == "__main__":
    sys.exit(h.main(globals()))
