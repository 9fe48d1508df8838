"""The stamped demo installer (package/demo, made with pkf pack and pkf
stamp) installing the demo server package under the robot: files, registry,
installation record, the package's services and drivers, shortcuts, the
upgrade library, and the upgrade of an installation with running services.

    python3 test_demo.py CASE     (ctest: e2e_demo_CASE)
"""

import subprocess
import sys
import time

import harness as h

SETUP = h.win_build("package/demo/setup-demo.exe")
INSTPREP = h.win_build("tests/fixtures/instprep.exe")
WELCOME, PREVIOUS, PATH, COMPONENTS, READY, FINISH = 106, 108, 107, 110, 111, 112
PRODUCT_KEY = r"HKLM\Software\TessalyWorks"
SERVICES = r"HKLM\System\CurrentControlSet\Services"


def walk(target: str, *, services: bool = True, russian: bool = False, upgrade: bool = False,
         finish: tuple[int, ...] = ()) -> list[dict]:
    steps = [h.step(h.log("welcome"), h.press("next"), kind="sheet", template=WELCOME)]
    if upgrade:
        steps.append(h.step(h.log("previous"), h.press("next"), template=PREVIOUS))
    steps += [
        h.step(h.log("path"), h.set_text(1013, target), h.press("next"), template=PATH),
        h.step(h.log("components"), *([] if services else [h.uncheck(1077)]), h.press("next"),
               template=COMPONENTS),
        h.step(h.log("ready"), h.press("next"), template=READY),
        h.step(h.log("finish"), *[h.check(box) for box in finish], h.press("finish"), template=FINISH),
    ]
    return steps


# The questions of a first installation: the new directory is created; a
# driver that cannot start is reported and the installation completes.
FIRST_RULES = [h.answer("yes", kind="msgbox", text="Directory*does not exist.\nCreate?"),
               h.answer("ok", kind="msgbox", text="setupStartService(): Cannot start service*", once=False)]


def install(t: "h.Test", target) -> None:
    r = t.run(SETUP, "-en", timeout=240, steps=walk(t.win(target)), rules=FIRST_RULES)
    assert r.status == 0 and not r.pending_steps, r


def service_config(t: "h.Test", name: str) -> dict | None:
    return t.reg_values(SERVICES + "\\" + name)


def drivers(t: "h.Test") -> tuple[str, str]:
    """The filter driver the package installs on the test's Windows and the
    one it leaves out: the script names the 64-bit one for a 64-bit Windows."""
    return ("OrvnFlt64", "OrvnFlt") if t.prefix.is_64bit else ("OrvnFlt", "OrvnFlt64")


def test_fresh_installation_with_services() -> None:
    with h.Test("demo_fresh", private=True) as t:
        target = t.path("Server")
        r = t.run(SETUP, "-en", timeout=240, steps=walk(t.win(target)), rules=FIRST_RULES)
        assert r.status == 0 and not r.pending_steps, r
        for rel in ("orvnserv.ini", "orvnsrv.exe", "orvncfg.exe", "zazizad.dll", "tssupgr.dll", "readme.txt"):
            assert (target / rel).is_file(), (rel, r)
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") == t.win(target) + "\\", r
        zazizad = (target / "Data" / "Main" / "zazizad.ini").read_text(encoding="cp1251")
        assert "Version=00020000" in zazizad, zazizad
        record = (target / "orvnserv.ini").read_text(encoding="cp1251")
        assert "InstTime=" in record and "Cprt=0" in record, record
        log = (target / "Data" / "tssupgr.log").read_text(encoding="cp1251")
        assert "setup_UpdateData" in log and "prev=00000000" in log and "new=00020000" in log, log
        server = service_config(t, "OrvnServer")
        assert server is not None, r
        assert server["ImagePath"].lower().endswith("orvnsrv.exe"), server
        assert server["Start"] == 2 and server["Type"] == 16, server
        assert server["DisplayName"], server
        installed, left_out = drivers(t)
        driver = service_config(t, installed)
        assert driver is not None and driver["Type"] == 1, (installed, r)
        assert driver["ImagePath"].lower().endswith(installed.lower() + ".sys"), driver
        assert service_config(t, left_out) is None, (left_out, r)


def test_upgrade_stops_and_recreates_running_services() -> None:
    with h.Test("demo_upgrade", private=True) as t:
        target = t.path("Server")
        install(t, target)
        # The administrator disables the configuration service and starts the main one.
        # Wine's sc cannot change a start type: write it and let the service
        # manager read its database again on the next start of the session.
        t.reg_add(SERVICES + r"\OrvnConfig", "Start", 4)
        subprocess.run(["wineserver", "-k"], env=t.prefix.env(), check=False)
        subprocess.run(["wineserver", "-w"], env=t.prefix.env(), check=False)
        started = t.start_service("OrvnServer")
        assert started.returncode == 0 or "already running" in started.stdout, started
        r = t.run(SETUP, "-en", timeout=300, steps=walk(t.win(target), upgrade=True), rules=[
            h.answer("yes", kind="msgbox", text="Some services in the system  have to be stopped/replaced.*"),
            h.answer("ok", kind="msgbox", text="setupStartService(): Cannot start service*", once=False),
        ])
        assert r.status == 0 and not r.pending_steps, r
        assert any("have to be stopped/replaced" in b["text"] for b in r.boxes), r
        assert service_config(t, "OrvnConfig")["Start"] == 4, r  # created again disabled
        assert service_config(t, "OrvnServer")["Start"] == 2, r


def test_declining_the_stop_question_keeps_the_services() -> None:
    with h.Test("demo_decline", private=True) as t:
        target = t.path("Server")
        install(t, target)
        r = t.run(SETUP, "-en", timeout=240, steps=walk(t.win(target), upgrade=True)[:-1], rules=[
            h.answer("no", kind="msgbox", text="Some services in the system*"),
            h.answer("ok", kind="msgbox", text="Installation will be aborted*"),
            h.answer("ok", kind="msgbox", text="*", once=False),
        ])
        assert r.status == 0, r
        assert service_config(t, "OrvnServer") is not None, r


def test_without_install_services_the_old_ones_are_removed_for_good() -> None:
    with h.Test("demo_noservices", private=True) as t:
        target = t.path("Server")
        install(t, target)
        assert service_config(t, "OrvnServer") is not None
        r = t.run(SETUP, "-en", timeout=300, steps=walk(t.win(target), upgrade=True, services=False), rules=[
            h.answer("yes", kind="msgbox", text="Some services in the system*"),
        ])
        assert r.status == 0 and not r.pending_steps, r
        for name in ("OrvnServer", "OrvnConfig", drivers(t)[0]):
            assert service_config(t, name) is None, (name, r)


def test_finish_actions_open_the_readme_and_start_the_server() -> None:
    with h.Test("demo_finish", private=True) as t:
        # A harmless association: text files "open" in the preparation-tool
        # stand-in, which writes down what it was given.
        t.reg_add(r"HKCR\.txt", None, "tstest.txt")
        t.reg_add(r"HKCR\tstest.txt\shell\open\command", None, f'"{t.win(INSTPREP)}" "%1"')
        opened_log = t.path("opened.log")
        target = t.path("Server")
        r = t.run(SETUP, "-en", timeout=240, steps=walk(t.win(target), finish=(1051, 1052)), rules=FIRST_RULES,
                  env={"INSTPREP_LOG": t.win(opened_log)})
        assert r.status == 0 and not r.pending_steps, r
        for _ in range(50):
            if opened_log.exists():
                break
            time.sleep(0.1)
        assert opened_log.read_text().splitlines()[1:] == [t.win(target / "readme.txt")], r
        query = t.wine("sc", "query", "OrvnServer")
        assert "RUNNING" in query.stdout, query


if __name__ == "__main__":
    sys.exit(h.main(globals()))
