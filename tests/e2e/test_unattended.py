"""Unattended runs (-s): the demo installer and small fixture installers run
straight under Wine, as a script or a fleet tool runs them, with no robot to
answer anything; the results are checked as the wizard tests check them, the
rules by what they did and by the log, the failures by their exit statuses.
The robot only watches that an unattended run shows no window.

    python3 test_unattended.py CASE     (ctest: e2e_unattended_CASE)
"""

import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

import harness as h
import test_demo as demo
from installer_fixture import Installer

SETUP = h.win_build("package/demo/setup-demo.exe")
RELEASE = h.win_build("setup/setup.exe")
TESTSVC = h.win_build("tests/fixtures/testsvc.exe")
PRODUCT_KEY = r"HKLM\Software\TessalyWorks"
UNINSTALL_ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessalyServer"
SERVICES = r"HKLM\System\CurrentControlSet\Services"
ENGLISH = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def silent(t: "h.Test", program: Path, *args: str, timeout: float = 300, env: dict | None = None) -> int:
    """Runs PROGRAM -s ARGS as a script would; its exit status."""
    r = t.wine(t.win(program), "-s", *args, env={**ENGLISH, **(env or {})}, timeout=timeout)
    return r.returncode


def read_log(path: Path) -> list[str]:
    lines = path.read_text(encoding="cp1251").splitlines()
    for line in lines:
        assert re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [a-z]+: ", line), line
    return [line[24:] for line in lines]


def service_config(t: "h.Test", name: str) -> dict | None:
    return t.reg_values(SERVICES + "\\" + name)


def test_fresh_installation_then_upgrade_by_rules() -> None:
    with h.Test("silent_demo", private=True) as t:
        target = t.path("Server")
        log = t.path("install.log")
        status = silent(t, SETUP, f"-dir:{t.win(target)}", f"-log:{t.win(log)}", "-finish:2")
        lines = read_log(log)
        assert status == 0, lines
        # What the wizard test of a fresh installation checks.
        for rel in ("orvnserv.ini", "orvnsrv.exe", "orvncfg.exe", "zazizad.dll", "tssupgr.dll", "readme.txt",
                    r"Drivers\orvnflt.sys", r"Config\users.cfg", "tsadmin.exe", r"Help\tsadmin.txt",
                    r"Data\Main\tsbase.dat"):
            assert (target / Path(rel.replace("\\", "/"))).is_file(), (rel, lines)
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") == t.win(target) + "\\", lines
        assert "Version=00020000" in (target / "Data" / "Main" / "zazizad.ini").read_text(encoding="cp1251")
        server = service_config(t, "OrvnServer")
        assert server is not None and server["Start"] == 2, (server, lines)
        assert service_config(t, demo.drivers(t)[0]) is not None, lines
        # The finish action 2 started the server.
        assert "RUNNING" in t.wine("sc", "query", "OrvnServer").stdout, lines
        # The log: options, start-up, the plan, the rule's answer, every file,
        # service and registry change, the result.
        assert lines[0] == f"log: setup started with: -s -dir:{t.win(target)} -log:{t.win(log)} -finish:2", lines
        assert "startup: temporary directory: done" in lines, lines
        assert f"plan: install into {t.win(target)}\\; services yes" in lines, lines
        assert "plan: section Tools: yes" in lines and "plan: section Database: yes" in lines, lines
        assert any(l.startswith("question: create-directory: yes by rule | ATTENTION! | Directory ")
                   for l in lines), lines
        assert f"file: copied {t.win(target)}\\Data\\Main\\tsbase.dat" in lines, lines
        assert "status: Copying file tsbase.dat ..." in lines, lines
        assert any(l.startswith("service: created OrvnServer (start type 2, ") for l in lines), lines
        assert f"registry: set HKLM\\Software\\TessalyWorks\\TsServerPath = {t.win(target)}\\" in lines, lines
        assert "finish: Start the server: SOrvnServer" in lines and "service: started OrvnServer" in lines, lines
        assert "result: installation completed" in lines and lines[-1] == "exit: status 0", lines

        # An older installation in the same place, its server running, a
        # newer readme of the administrator's own and a disabled service.
        ini = target / "orvnserv.ini"
        ini.write_bytes(ini.read_bytes().replace(b"Version=2.0", b"Version=1.9"))
        readme = target / "readme.txt"
        readme.write_text("the administrator's notes")
        t.reg_add(SERVICES + r"\OrvnConfig", "Start", 4)
        subprocess.run(["wineserver", "-k"], env=t.prefix.env(), check=False)
        subprocess.run(["wineserver", "-w"], env=t.prefix.env(), check=False)
        t.start_service("OrvnServer")
        log2 = t.path("upgrade.log")
        status = silent(t, SETUP, f"-log:{t.win(log2)}", "-sections:database")
        lines = read_log(log2)
        assert status == 0, lines
        # The directory came from the previous installation; Tools was not
        # chosen this time, and its files stay as they were.
        assert f"plan: install into {t.win(target)}\\; services yes" in lines, lines
        assert "plan: section Tools: no" in lines and "plan: section Database: yes" in lines, lines
        assert not any("tsadmin.exe" in l for l in lines if l.startswith("file:")), lines
        assert any(l.startswith("question: upgrade: yes by rule | ATTENTION! | You are going to upgrade fron "
                                "software version 1.9 to version 2.0.") for l in lines), lines
        assert any(l.startswith("question: stop-services: yes by rule") for l in lines), lines
        assert "service: stopped OrvnServer" in lines and "service: deleted OrvnServer" in lines, lines
        assert any(l.startswith("question: newer-file: no by rule") for l in lines), lines
        assert f"file: kept {t.win(target)}\\readme.txt" in lines, lines
        assert readme.read_text() == "the administrator's notes"
        assert f"file: kept {t.win(target)}\\Config\\users.cfg" in lines, lines
        assert f"file: replaced {t.win(target)}\\orvnsrv.exe" in lines, lines
        assert service_config(t, "OrvnConfig")["Start"] == 4, lines  # created again disabled
        assert "Version=2.0" in ini.read_text(encoding="cp1251")

        # -overwrite: the newer file is replaced.
        readme.write_text("newer again")
        log3 = t.path("overwrite.log")
        assert silent(t, SETUP, f"-log:{t.win(log3)}", "-overwrite", "-noservices") == 0
        lines = read_log(log3)
        assert any(l.startswith("question: newer-file: yes by rule") for l in lines), lines
        assert f"file: replaced {t.win(target)}\\readme.txt" in lines, lines
        assert readme.read_bytes() != b"newer again"
        # Without services the old ones are removed and none come back.
        assert "plan: install into " + t.win(target) + "\\; services no" in lines, lines
        assert service_config(t, "OrvnServer") is None, lines


@h.only_in("win10", "a 32-bit prefix cannot stand for a 64-bit Windows")
def test_on_64bit_windows_the_64bit_directory_and_driver_and_the_32bit_registry_view() -> None:
    # Windows XP x64 (major version 5: the Administrators group alone decides)
    # and Windows 10, the prefix's own.
    import test_uninstall as u
    with h.Test("silent_64bit", private=True) as t:
        for version in ("winxp64", None):
            t.prefix.set_windows_version(SETUP.name, version)
            try:
                log = t.path(f"install-{version}.log")
                assert silent(t, SETUP, f"-log:{t.win(log)}") == 0, read_log(log)
                lines = read_log(log)
                target = t.prefix.path / "drive_c" / "TessalyWorks" / "Server64"
                assert "plan: install into C:\\TessalyWorks\\Server64\\; services yes" in lines, lines
                assert (target / "orvnsrv.exe").is_file() and (target / "Drivers" / "orvnflt64.sys").is_file()
                # A 32-bit program's value, where 64-bit programs see it under Wow6432Node.
                assert t.reg_query(PRODUCT_KEY, "TsServerPath") == "C:\\TessalyWorks\\Server64\\", lines
                assert t.reg_query(r"HKLM\Software\Wow6432Node\TessalyWorks", "TsServerPath",
                                   native=True) == "C:\\TessalyWorks\\Server64\\", lines
                assert t.reg_query(PRODUCT_KEY, "TsServerPath", native=True) is None, lines
                assert service_config(t, "OrvnFlt64") is not None, lines
                assert service_config(t, "OrvnFlt") is None, lines

                # An older installation is found through the value, and upgraded.
                ini = target / "orvnserv.ini"
                ini.write_bytes(ini.read_bytes().replace(b"Version=2.0", b"Version=1.9"))
                log = t.path(f"upgrade-{version}.log")
                assert silent(t, SETUP, f"-log:{t.win(log)}") == 0, read_log(log)
                lines = read_log(log)
                assert any(l.startswith("question: upgrade: yes by rule | ATTENTION! | You are going to "
                                        "upgrade fron software version 1.9 to version 2.0.") for l in lines), lines
                assert "Version=2.0" in ini.read_text(encoding="cp1251")
                assert "plan: install into C:\\TessalyWorks\\Server64\\; services yes" in lines, lines

                log = t.path(f"remove-{version}.log")
                assert silent(t, SETUP, "-uninstall:full", f"-log:{t.win(log)}") == 0, read_log(log)
                lines = read_log(log)
                assert not target.exists(), lines
                assert t.reg_query(PRODUCT_KEY, "TsServerPath") is None, lines
                for name in u.services(t):
                    assert u.service_state(t, name) is None, (name, lines)
            finally:
                t.prefix.set_windows_version(SETUP.name, None)


def test_removal_and_full_removal_of_the_demo() -> None:
    import test_uninstall as u
    with h.Test("silent_removal", private=True) as t:
        target = t.path("Server")
        assert silent(t, SETUP, f"-dir:{t.win(target)}") == 0
        u.at(target, r"Logs\mine.log").parent.mkdir(exist_ok=True)
        u.at(target, r"Logs\mine.log").write_text("the user's own log")
        assert u.shortcuts(t) == u.SHORTCUTS
        t.start_service("OrvnServer")
        log = t.path("remove.log")
        assert silent(t, SETUP, "-uninstall", f"-log:{t.win(log)}") == 0
        lines = read_log(log)
        # What the wizard test of a normal removal checks.
        for rel in u.LISTED + ["orvnserv.ini"]:
            assert not u.at(target, rel).exists(), (rel, lines)
        for rel in u.USER_DATA:
            assert u.at(target, rel).is_file(), (rel, lines)
        for name in u.services(t):
            assert u.service_state(t, name) is None, (name, lines)
        assert not u.group(t).exists(), lines
        assert t.reg_query(PRODUCT_KEY, u.VALUE) is None, lines
        # The installer's removal takes the uninstaller and the entry too.
        assert not (target / "tsuninst.exe").exists() and t.reg_values(UNINSTALL_ENTRY) is None, lines
        assert f"plan: remove {t.win(target)}\\" in lines, lines
        assert not any(l.startswith("question:") for l in lines), lines
        assert "service: stopped OrvnServer" in lines and "service: deleted OrvnConfig" in lines, lines
        assert f"file: deleted {t.win(target)}\\Drivers\\orvnflt.sys" in lines, lines
        assert "registry: deleted HKLM\\Software\\TessalyWorks\\TsServerPath" in lines, lines
        assert lines[-2:] == ["result: removal completed", "exit: status 0"], lines

        # Installed afresh over the user's data, then removed with it.
        assert silent(t, SETUP, f"-dir:{t.win(target)}") == 0
        log = t.path("full.log")
        assert silent(t, SETUP, "-uninstall:full", f"-log:{t.win(log)}") == 0
        lines = read_log(log)
        assert not target.exists(), lines
        assert any(l.startswith("question: full-removal: yes by rule | Attention! | You are going to perform full")
                   for l in lines), lines
        for name in u.services(t):
            assert u.service_state(t, name) is None, (name, lines)
        assert t.reg_query(PRODUCT_KEY, u.VALUE) is None, lines
        # Nothing left to remove.
        assert silent(t, SETUP, "-uninstall") == 134


def fixture_installer(t: "h.Test", name: str, main_keys: dict | None = None, **kw) -> Path:
    inst = Installer(t, name, **kw)
    inst.section("Main", files={"main.exe": b"MAIN"}, au=0, **(main_keys or {}))
    inst.section("Docs", files={"readme.txt": b"DOCS"}, au=1, une="Documentation", un="Документация")
    return inst.build()


def test_a_package_planted_beside_the_program_counts_only_for_the_developer_build() -> None:
    # A setup script beside the program naming a build directory: the
    # developer build takes that directory's package; the release program,
    # run elevated from wherever it was downloaded to, must not let whoever
    # could write there choose what it installs. Unstamped, it has no
    # package of its own.
    with h.Test("silent_planted", private=True) as t:
        developer = fixture_installer(t, "planted")
        release = t.path("release") / "setup.exe"
        release.parent.mkdir()
        shutil.copy2(RELEASE, release)
        shutil.copy2(developer.with_name("orvnserv.ini"), release.with_name("orvnserv.ini"))
        cases = [
            # program, its exit status, what it tells, whether it installed
            (release, 130, "message: Installation error (PLN0). | Cannot find data resource!", False),
            (developer, 0, "result: installation completed", True),
        ]
        for program, status, told, installed in cases:
            target = program.parent / "Target"
            log = program.parent / "run.log"
            assert silent(t, program, f"-dir:{t.win(target)}", f"-log:{t.win(log)}") == status, read_log(log)
            lines = read_log(log)
            assert told in lines, (program, lines)
            assert (target / "main.exe").is_file() == installed, (program, lines)


def test_wrong_options_fail_at_once_with_nothing_touched() -> None:
    with h.Test("silent_options", private=True) as t:
        setup = fixture_installer(t, "opts")
        target = t.path("Target")
        cases = [
            (["-dir:"], "Option -dir: needs a full path"),
            (["-dir:relative\\dir"], "Option -dir: needs a full path"),
            (["-log:"], None),  # the later -log: counts: no log, the status tells
            (["-bogus"], "Unknown option -bogus."),
            (["-uninstall:some"], "Unknown option -uninstall:some."),
            (["-uninstall", "-sections:Docs"], "Option -sections cannot be combined with -uninstall."),
            (["-uninstall:full", "-noservices"], "Option -noservices cannot be combined with -uninstall."),
            (["-finish:9"], "Option -finish:9: give finish action numbers 1 to 8"),
            (["-finish:1,"], "Option -finish:1,: give finish action numbers 1 to 8"),
            (["-ni"], "Option -ni needs a computer name with -s."),
            # Checked against the unpacked package, still before anything else.
            (["-sections:Docs,Nope"], "Option -sections: the package has no section \"Nope\"."),
            (["-sections:main"], "Option -sections: section \"main\" is always installed and cannot be chosen."),
            (["-finish:1"], "Option -finish: the package offers no finish action 1 here."),
        ]
        for n, (args, message) in enumerate(cases):
            log = t.path(f"wrong-{n}.log")
            where = [] if args[0].startswith("-uninstall") else [f"-dir:{t.win(target)}"]
            status = silent(t, setup, *where, f"-log:{t.win(log)}", *args)
            lines = read_log(log) if log.exists() else []
            assert status == 120, (args, status, lines)
            if message:
                assert any(l.startswith("message: Installation error (") and message in l for l in lines), \
                    (args, lines)
                assert lines[-1] == "exit: status 120", (args, lines)
            else:
                assert lines == [], lines
            assert not target.exists(), args
        # The options are checked before the start-up's own steps.
        lines = read_log(t.path("wrong-3.log"))
        assert "startup: options: failed, setup error 120" in lines and \
            not any(l.startswith("startup: screen") for l in lines), lines


def test_exit_status_of_each_failure_class() -> None:
    with h.Test("silent_status", private=True) as t:
        target = t.path("Target")
        # The log cannot be written.
        setup = fixture_installer(t, "good")
        assert silent(t, setup, f"-dir:{t.win(target)}", r"-log:C:\no\such\dir\x.log") == 122
        # A drive that is not there cannot be written.
        log = t.path("path.log")
        assert silent(t, setup, r"-dir:Q:\Server", f"-log:{t.win(log)}") == 131
        assert any("Chosen media/path is write protected!" in l for l in read_log(log))
        # A package too old for this installer: a step fails.
        old = fixture_installer(t, "old", version="1.2")
        log = t.path("old.log")
        assert silent(t, old, f"-dir:{t.win(target)}", f"-log:{t.win(log)}") == 132
        assert any("FATAL ERROR: orvnserv.ini file - wrong version!" in l for l in read_log(log))
        assert not (target / "main.exe").exists()
        # A damaged package cannot be unpacked.
        broken = fixture_installer(t, "broken")
        package = broken.parent / "build" / "_fixture" / "server.pkf"
        data = bytearray(package.read_bytes())
        data[len(data) // 2:] = bytes(len(data) - len(data) // 2)
        package.write_bytes(bytes(data))
        assert silent(t, broken, f"-dir:{t.win(target)}") == 130
        # Nothing installed, nothing to remove.
        log = t.path("nothing.log")
        assert silent(t, setup, "-uninstall", f"-log:{t.win(log)}") == 134
        assert "result: removal failed, setup error 134" in read_log(log)
        # A process of the package holds its mutex: the rule gives up.
        t.wine("sc", "create", "TsHolder", "binPath=", t.win(TESTSVC))
        assert t.wine("net", "start", "TsHolder").returncode == 0
        log = t.path("busy.log")
        assert silent(t, setup, f"-dir:{t.win(target)}", f"-log:{t.win(log)}") == 133
        lines = read_log(log)
        assert any(l.startswith("question: package-busy: no by rule") for l in lines), lines
        assert not (target / "main.exe").exists(), lines
        t.wine("net", "stop", "TsHolder")
        # And then it installs.
        assert silent(t, setup, f"-dir:{t.win(target)}") == 0
        assert (target / "main.exe").read_bytes() == b"MAIN" and (target / "readme.txt").is_file()
        # The removal gives up on the same busy package.
        assert t.wine("net", "start", "TsHolder").returncode == 0
        log = t.path("busy-removal.log")
        assert silent(t, setup, "-uninstall", f"-log:{t.win(log)}") == 136
        assert any(l.startswith("question: uninstall-busy: no by rule") for l in read_log(log))
        assert (target / "main.exe").is_file()
        t.wine("net", "stop", "TsHolder")
        # A file that cannot be deleted ends the removal: the service
        # program holds its own image open while it runs.
        (target / "main.exe").write_bytes(TESTSVC.read_bytes())
        t.wine("sc", "create", "TsInUse", "binPath=", t.win(target / "main.exe"))
        assert t.wine("net", "start", "TsInUse").returncode == 0
        log = t.path("failed-removal.log")
        status = silent(t, setup, "-uninstall", f"-log:{t.win(log)}")
        t.wine("net", "stop", "TsInUse")
        lines = read_log(log)
        assert status == 135, lines
        assert any("Cannot delete file" in l for l in lines if l.startswith("message:")), lines
        assert t.reg_query(PRODUCT_KEY, "ServerPath") == t.win(target) + "\\", lines


def test_file_in_use_is_retried_then_given_up() -> None:
    with h.Test("silent_inuse", private=True) as t:
        # Files of the package replace newer ones without a question.
        setup = fixture_installer(t, "inuse", main_keys={"anp": 0})
        target = t.path("Target")
        assert silent(t, setup, f"-dir:{t.win(target)}", "-sections:") == 0
        assert not (target / "readme.txt").exists()
        # The service program holds its own image open while it runs.
        (target / "main.exe").write_bytes(TESTSVC.read_bytes())
        t.wine("sc", "create", "TsInUse", "binPath=", t.win(target / "main.exe"))
        assert t.wine("net", "start", "TsInUse").returncode == 0
        log = t.path("inuse.log")
        status = silent(t, setup, f"-log:{t.win(log)}")
        lines = read_log(log)
        t.wine("net", "stop", "TsInUse")
        asked = [l for l in lines if l.startswith("question: file-in-use:")]
        assert status == 133, lines
        assert [a.split(" by ")[0] for a in asked] == ["question: file-in-use: yes"] * 5 + \
            ["question: file-in-use: no"], lines
        assert any(l.startswith("message: Installation error (") and "Error copying file" in l for l in lines)


def test_no_window_and_the_options_box() -> None:
    with h.Test("silent_window", private=True) as t:
        setup = fixture_installer(t, "window")
        target = t.path("Target")
        log = t.path("watched.log")
        r = t.run(setup, "-s", f"-dir:{t.win(target)}", f"-log:{t.win(log)}", "-en", timeout=120)
        assert r.status == 0 and r.by == "program" and not r.windows, r
        assert (target / "main.exe").is_file() and (target / "readme.txt").is_file(), r
        r = t.run(setup, "-s", "-bogus", "-en", timeout=60)
        assert r.status == 120 and not r.windows, r
        # -? without -s shows the options in a box; with -s they go to the log.
        r = t.run(setup, "-?", "-en", rules=[h.answer("ok", text="Options:*")], timeout=60)
        assert r.status == 0 and r.boxes and "-uninstall:full" in r.boxes[0]["text"], r
        log = t.path("help.log")
        r = t.run(setup, "-s", "-?", f"-log:{t.win(log)}", timeout=60)
        assert r.status == 0 and not r.windows, r
        assert any(l.startswith("message: ") and "-sections:NAME,NAME" in l for l in read_log(log))
        # An option of the unattended run without -s is refused in a box.
        r = t.run(setup, f"-dir:{t.win(target)}", "-en", rules=[h.answer("ok", text="Option -dir:* needs -s."),
                                                               h.answer("ok", text="Setup error 120*")], timeout=60)
        assert r.status == 120, r


def test_interactive_log_names_the_user_as_the_one_who_answered() -> None:
    with h.Test("silent_interactive", private=True) as t:
        setup = fixture_installer(t, "wizard")
        target = t.path("Target")
        log = t.path("wizard.log")
        steps = [h.step(h.press("next"), kind="sheet", template=106),
                 h.step(h.set_text(1013, t.win(target)), h.press("next"), template=107),
                 h.step(h.press("next"), template=110),
                 h.step(h.press("next"), template=111),
                 h.step(h.press("finish"), template=112)]
        r = t.run(setup, "-en", f"-log:{t.win(log)}", steps=steps,
                  rules=[h.answer("yes", text="Directory*does not exist.\nCreate?")], timeout=120)
        assert r.status == 0 and not r.pending_steps, r
        lines = read_log(log)
        assert any(l.startswith("question: create-directory: yes by user") for l in lines), lines
        assert f"file: copied {t.win(target)}\\main.exe" in lines, lines
        assert lines[-1] == "exit: status 0", lines


UNDO_SERVICES = ("TsUndoMain", "TsUndoCfg", "TsUndoIdle")
UNDO_CONFIG = ("Type", "Start", "ImagePath", "DisplayName", "ErrorControl", "ObjectName")


def undo_installer(t: "h.Test", name: str, *, cfg_dir: str = "", library: bytes | None = None) -> Path:
    """Version 2.5 of a package with three services; `cfg_dir` is the
    sub-directory of the configuration service's image."""
    svcs = {"Main": "TsUndoMain", "Cfg": "TsUndoCfg", "Idle": "TsUndoIdle"}
    extra: dict = {"ISvcs": {k: 1 for k in svcs}}
    for number in range(4):
        extra[f"ISvcs{number}"] = {k: "std" for k in svcs}
    for key, service in svcs.items():
        extra[f"Svc.{key}"] = {"n": service, "bin": f"{key.lower()}.exe", "dne": f"{key} (new)", "dnr": key,
                               "t": 16, **({"ap": cfg_dir} if key == "Cfg" and cfg_dir else {})}
    extra["Svcenv.std"] = {"s": 3}
    inst = Installer(t, name, extra=extra)
    files = {f"{k.lower()}.exe": b"MZ new" for k in svcs}
    if library is not None:
        files["tssupgr.dll"] = library
    inst.section("Main", files=files, au=0)
    return inst.build()


def previous_services(t: "h.Test", old: Path) -> dict:
    """The previous installation's services as its administrator left them:
    two running, one disabled. Their configuration as the registry holds it."""
    for service in UNDO_SERVICES:
        # Deleted only once stopped: a service deleted while it stops keeps
        # its name until it has.
        t.wine("sc", "stop", service)
        deadline = time.monotonic() + 30
        while "RUNNING" in t.wine("sc", "query", service).stdout or \
                "STOP_PENDING" in t.wine("sc", "query", service).stdout:
            assert time.monotonic() < deadline, service
            time.sleep(0.2)
        t.wine("sc", "delete", service)
    made = [("TsUndoCfg", "cfg.exe", "own", "demand", "Undo config (old)"),
            ("TsUndoMain", "main.exe", "own", "auto", "Undo main (old)"),
            ("TsUndoIdle", "idle.exe -x", "share", "disabled", "Undo idle (old)")]
    for service, image, kind, start, display in made:
        r = t.wine("sc", "create", service, "binPath=", t.win(old) + "\\" + image, "type=", kind, "start=", start,
                   "DisplayName=", display)
        assert r.returncode == 0, r
    t.start_service("TsUndoCfg")
    t.start_service("TsUndoMain")
    return {s: {k: service_config(t, s).get(k) for k in UNDO_CONFIG} for s in UNDO_SERVICES}


def test_a_failed_installation_puts_the_previous_services_back() -> None:
    with h.Test("silent_undo", private=True) as t:
        old = t.path("Old")
        old.mkdir()
        # As an installation left it: the record names it one.
        (old / "orvnserv.ini").write_bytes(b"[Info]\r\nVersion=2.4\r\nInstTime=01.12.2026 10:00:00\r\nCprt=0\r\n")
        (old / "Data" / "Main").mkdir(parents=True)
        (old / "Data" / "Main" / "zazizad.ini").write_bytes(b"[Main]\r\nVersion=00020004\r\n")
        for exe in ("main.exe", "cfg.exe", "idle.exe"):
            (old / exe).write_bytes(TESTSVC.read_bytes())
        t.reg_add(PRODUCT_KEY, "ServerPath", t.win(old))
        t.wine("sc", "create", "TsHolder", "binPath=", t.win(TESTSVC))
        new = t.win(t.path("New"))
        cases = [
            # Declined: the package stays busy after its services stopped.
            ("busy", undo_installer(t, "busy"), [], 133),
            # Into another directory; the conversion fails after the old
            # services were deleted.
            ("conversion", undo_installer(t, "conversion", library=b"not a library"), [f"-dir:{new}"], 132),
            # The second service cannot be made after the first was.
            ("creation", undo_installer(t, "creation", cfg_dir="d" * 600), [f"-dir:{new}"], 132),
        ]
        for name, setup, args, status in cases:
            before = previous_services(t, old)
            if name == "busy":
                t.start_service("TsHolder")
            log = t.path(f"{name}.log")
            got = silent(t, setup, f"-log:{t.win(log)}", *args)
            if name == "busy":
                t.wine("net", "stop", "TsHolder")
            lines = read_log(log)
            assert got == status, (name, lines)
            assert "service: stopped TsUndoMain" in lines, (name, lines)
            if name == "creation":
                assert any(l.startswith("service: created TsUndoMain (start type 2, ") for l in lines), lines
            after = {s: {k: (service_config(t, s) or {}).get(k) for k in UNDO_CONFIG} for s in UNDO_SERVICES}
            assert after == before, (name, after, before, lines)
            states = {s: "RUNNING" in t.wine("sc", "query", s).stdout for s in UNDO_SERVICES}
            assert states == {"TsUndoMain": True, "TsUndoCfg": True, "TsUndoIdle": False}, (name, states, lines)
            undo = "service: the installation did not complete: the previous services are put back"
            assert undo in lines and lines.index(undo) < lines.index(f"result: installation failed, setup error {status}"), \
                (name, lines)
            # Once, at the failure: nothing more at the exit.
            assert lines.count("service: started TsUndoMain") == 1, (name, lines)
            # A failed installation leaves no entry in Windows' list of programs.
            assert t.reg_values(UNINSTALL_ENTRY) is None, (name, lines)


def test_the_data_is_converted_before_the_new_programs_count_as_installed() -> None:
    with h.Test("silent_convert", private=True) as t:
        target = t.path("Server")
        (target / "Data" / "Main").mkdir(parents=True)
        (target / "orvnserv.ini").write_bytes(b"[Info]\r\nVersion=2.4\r\n")
        record = target / "Data" / "Main" / "zazizad.ini"
        record.write_bytes(b"[Main]\r\nVersion=00020004\r\n")
        # A file of the user's whose short name ends in .PRP, and one of the
        # old installation's *.prp files that the record step removes.
        (target / "notes.prproj").write_text("the user's project")
        (target / "old.prp").write_text("old")
        calls = t.path("upgrade.log")
        env = {"UPGRADE_LOG": t.win(calls)}
        fixture = h.win_build("tests/fixtures/tssupgr.dll").read_bytes()
        foreign = h.win_build("package/demo/zazizad.dll").read_bytes()  # loads, no such export
        cases = [
            ("garbage", b"not a library", {}, "instUpgradePrevInstVersion(): Cannot load "),
            ("foreign", foreign, {}, "instUpgradePrevInstVersion(): Wrong library "),
            ("refusing", fixture, {"UPGRADE_RESULT": "0"}, None),
        ]
        for name, library, more, message in cases:
            inst = Installer(t, name)
            inst.section("Main", files={"main.exe": b"MAIN", "tssupgr.dll": library}, au=0)
            log = t.path(f"{name}.log")
            status = silent(t, inst.build(), f"-dir:{t.win(target)}", f"-log:{t.win(log)}", env={**env, **more})
            lines = read_log(log)
            assert status == 132, (name, lines)
            if message:
                assert any(l.startswith("message: Installation error (") and message in l for l in lines), lines
            # The failed upgrade took its programs back: no new program runs
            # over unconverted data.
            assert not (target / "main.exe").exists(), (name, lines)
            assert "Version=00020004" in record.read_text(), (name, lines)
            assert (target / "old.prp").is_file(), (name, lines)
        # Each repeated installation converts from the data's own version;
        # once converted, the next one has nothing to convert.
        calls.unlink()
        inst = Installer(t, "good")
        inst.section("Main", files={"main.exe": b"MAIN", "tssupgr.dll": fixture}, au=0)
        good = inst.build()
        for _ in range(2):
            log = t.path("good.log")
            assert silent(t, good, f"-dir:{t.win(target)}", f"-log:{t.win(log)}", env=env) == 0, read_log(log)
        made = calls.read_text().splitlines()
        assert [l for l in made if l.startswith("UpdateData")] == \
            [f"UpdateData none {t.win(target)} 00020004 00020005"], made
        assert "Version=00020005" in record.read_text()
        assert not (target / "old.prp").exists()
        assert (target / "notes.prproj").read_text() == "the user's project"


if __name__ == "__main__":
    sys.exit(h.main(globals()))
