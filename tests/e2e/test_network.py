"""Network installation: the stamped demo installer installs onto "another"
computer of the network, which is this one reached under its own name through
its administrative share C$, its service manager and its registry (see
Test.admin_share). The computer browser picks the target when the command line
names none; unreachable targets end the setup with their setup errors; the
removal works on the target the same way.

    python3 test_network.py CASE     (ctest: e2e_network_CASE)
"""

import harness as h

SETUP = h.win_build("package/demo/setup-demo.exe")
TESTSVC = h.win_build("tests/fixtures/testsvc.exe")
NETBROWSE = h.win_build("tests/fixtures/netbrowse.exe")
WELCOME, PREVIOUS, PATH, COMPONENTS, READY, FINISH = 106, 108, 107, 110, 111, 112
PRODUCT_KEY = r"HKLM\Software\TessalyWorks"
SERVICES = r"HKLM\System\CurrentControlSet\Services"
START_MENU = ("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "TessalyWorks Server")
BROWSER = [400, 401, 402, 403]


def walk(target: str, *, upgrade: bool = False) -> list[dict]:
    steps = [h.step(h.log("welcome"), h.press("next"), kind="sheet", template=WELCOME)]
    if upgrade:
        steps.append(h.step(h.log("previous"), h.press("next"), template=PREVIOUS))
    return steps + [
        h.step(h.log("path"), h.set_text(1013, target), h.press("next"), template=PATH),
        h.step(h.log("components"), h.press("next"), template=COMPONENTS),
        h.step(h.log("ready"), h.press("next"), template=READY),
        h.step(h.log("finish"), h.press("finish"), template=FINISH),
    ]


RULES = [h.answer("yes", kind="msgbox", text="Directory*does not exist.\nCreate?"),
         h.answer("yes", kind="msgbox", text="Some services in the system * have to be stopped/replaced.*"),
         h.answer("ok", kind="msgbox", text="setupStartService(): Cannot start service*", once=False)]


def on_share(computer: str, local: str) -> str:
    """C:\\dir as the network reaches it: \\\\NAME\\C$\\dir."""
    return f"{computer}\\{local[0]}$" + local[2:]


def test_installation_and_upgrade_through_the_share() -> None:
    with h.Test("network_install", private=True) as t:
        computer = t.admin_share()
        target = t.path("Server")
        local = t.win(target)
        # Named without backslashes: the title names it with them.
        r = t.run(SETUP, "-en", "-ni" + computer[2:], timeout=300, steps=walk(on_share(computer, local)),
                  rules=RULES)
        assert r.status == 0 and not r.pending_steps, r
        assert r.labelled("welcome")["caption"].endswith(f"({computer}) network installation"), r
        # The default directory is on the target's system drive, through its share.
        default = h.control(r.labelled("path"), 1013)["text"]
        assert default.startswith(computer + "\\C$\\") and default.endswith(r"\TessalyWorks\Server"), default
        for rel in ("orvnserv.ini", "orvnsrv.exe", "zazizad.dll", "readme.txt"):
            assert (target / rel).is_file(), (rel, r)
        # What the target keeps is in its own terms: C:\..., not the share.
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") == local + "\\", r
        server = t.reg_values(SERVICES + r"\OrvnServer")
        assert server is not None and server["ImagePath"].lower() == (local + r"\orvnsrv.exe").lower(), server
        driver = t.reg_values(SERVICES + r"\OrvnFlt")
        assert driver is not None and driver["ImagePath"].lower().startswith(local.lower() + "\\"), driver
        assert not t.prefix.path.joinpath("drive_c", *START_MENU).exists(), "no shortcuts on a network installation"
        finish = r.labelled("finish")
        assert h.control(finish, 1051)["text"] == "Open the Read Me file", finish

        # The upgrade finds the installation in the target's registry and goes
        # on through the share; its services are stopped and created again.
        r = t.run(SETUP, "-en", "-ni" + computer, timeout=300, steps=walk(on_share(computer, local), upgrade=True),
                  rules=RULES)
        assert r.status == 0 and not r.pending_steps, r
        previous = r.labelled("previous")
        assert f"alreary present on {computer} (version 2.0)!" in h.control(previous, 1006)["text"], previous
        assert h.control(r.labelled("path"), 1013)["text"] == on_share(computer, local) + "\\", r
        assert any(f"Some services in the system {computer} have" in b["text"] for b in r.boxes), r
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") == local + "\\", r
        assert t.reg_values(SERVICES + r"\OrvnServer") is not None, r


def test_browser_chooses_the_target_or_cancels_the_setup() -> None:
    with h.Test("network_browser", private=True) as t:
        computer = t.admin_share()
        picture = t.path("browser.png")
        # In Russian: the browser's own texts are Russian in either language,
        # and only code page 1251 shows them.
        r = t.run(SETUP, "-ni", russian=True, timeout=120, steps=[
            h.step(h.log("browser"), h.picture(t.win(picture)), h.press("ok"), kind="dialog", controls=BROWSER),
            h.step(h.log("welcome"), h.press("cancel"), kind="sheet", template=WELCOME),
        ])
        assert r.status == 0 and not r.pending_steps, r
        browser = r.labelled("browser")
        # Without a network the list is empty; the name is this computer's.
        assert h.control(browser, 400)["text"] == computer, browser
        assert browser["caption"] == "Выбор сетевой машины", browser
        assert not h.control(browser, 402)["enabled"], browser
        assert picture.is_file() and picture.stat().st_size > 0
        assert r.labelled("welcome")["caption"].startswith("Сетевая установка "), r
        assert r.labelled("welcome")["caption"].endswith(f"({computer})"), r

        r = t.run(SETUP, "-en", "-ni", timeout=120, steps=[
            h.step(h.press("cancel"), kind="dialog", controls=BROWSER),
        ], rules=[h.answer("ok", kind="msgbox", caption="SETUP")])
        assert r.status == 110, r
        assert [b["text"] for b in r.boxes] == ["Setup error 110\n"], r


def test_browser_on_a_small_network() -> None:
    # The system has no network here: netbrowse.exe shows the browser on a
    # network of its own (a provider, domains OFFICE and WORKGROUP, computers
    # Alpha, pc2, PC7 and ZETA) and tells what the browser gave back.
    with h.Test("network_browse") as t:
        top, office = t.path("top.png"), t.path("office.png")

        def browse(size: str, *actions: dict) -> "h.Run":
            return t.run(NETBROWSE, size, timeout=60, russian=True, steps=[
                h.step(h.log("top"), h.picture(t.win(top)), *actions, kind="dialog", controls=BROWSER),
            ], rules=[h.answer("ok", caption="netbrowse")])

        def lengths(r: "h.Run", labels: list[str]) -> list[int]:
            return [len(h.control(r.labelled(label), 401)["data"]) for label in labels]

        r = t.run(NETBROWSE, "260", timeout=60, russian=True, steps=[
            h.step(h.log("top"), h.picture(t.win(top)), h.double_click(401, 0), kind="dialog", controls=BROWSER),
            h.step(h.log("network"), h.double_click(401, 1), kind="dialog", controls=BROWSER),
            h.step(h.log("office"), h.picture(t.win(office)), h.double_click(401, 1), kind="dialog",
                   controls=BROWSER),
            h.step(h.log("closed"), h.double_click(401, 1), kind="dialog", controls=BROWSER),
            h.step(h.log("reopened"), h.set_text(400, "PC7"), h.press("ok"), kind="dialog", controls=BROWSER),
        ], rules=[h.answer("ok", caption="netbrowse")])
        assert r.status == 0 and not r.pending_steps, r
        # The network, its two domains, OFFICE's three computers; closing and
        # opening OFFICE again.
        assert lengths(r, ["top", "network", "office", "closed", "reopened"]) == [1, 3, 6, 3, 6], r
        assert [b["text"] for b in r.boxes] == ["result=0 size=6 name=\\\\PC7"], r
        assert top.stat().st_size > 0 and office.stat().st_size > 0

        r = browse("5", h.set_text(400, "PC7"), h.press("ok"))
        assert r.status == 234 and [b["text"] for b in r.boxes] == ["result=234 size=6 name="], r
        r = browse("260", h.press("cancel"))
        assert r.status == 1223 and [b["text"] for b in r.boxes] == ["result=1223 size=260 name="], r


def test_unreachable_targets_end_with_their_setup_errors() -> None:
    with h.Test("network_unreachable", private=True) as t:
        target = "\\\\NOSUCHPC7"

        def attempt(expected: str) -> None:
            r = t.run(SETUP, "-en", "-ni" + target, timeout=120, rules=[
                h.answer("ok", kind="msgbox", caption="Network setup"),
                h.answer("ok", kind="msgbox", caption="SETUP")])
            assert r.status == 112, r
            assert [b["text"] for b in r.boxes] == [expected, "Setup error 112\n"], r
            assert r.boxes[0]["icon"] == "error", r

        # Its registry does not answer and it has no remote registry service.
        attempt(f"Cannot open remote Remote Registry Service ( {target}, 1060)!")
        # A stopped remote registry service is started; the registry still
        # does not answer after the wait.
        created = t.wine("sc", "create", "RemoteRegistry", "binPath=", t.win(TESTSVC), "start=", "demand")
        assert created.returncode == 0, created
        attempt(f"Cannot connect remote registry ( {target}, 53)!")
        assert "RUNNING" in t.wine("sc", "query", "RemoteRegistry").stdout
        # A disabled one cannot be started.
        t.wine("sc", "stop", "RemoteRegistry")
        t.wine("sc", "delete", "RemoteRegistry")
        created = t.wine("sc", "create", "RemoteRegistry", "binPath=", t.win(TESTSVC), "start=", "disabled")
        assert created.returncode == 0, created
        attempt("Cannot start remote service 'RemoteRegistry' (1058)!")


def test_removal_from_the_target() -> None:
    with h.Test("network_uninstall", private=True) as t:
        computer = t.admin_share()
        target = t.path("Server")
        local = t.win(target)
        r = t.run(SETUP, "-en", "-ni" + computer, timeout=300, steps=walk(on_share(computer, local)), rules=RULES)
        assert r.status == 0 and not r.pending_steps, r
        (target / "Logs").mkdir(exist_ok=True)
        (target / "Logs" / "mine.log").write_text("the user's own log")
        started = t.start_service("OrvnServer")
        assert started.returncode == 0 or "already running" in started.stdout, started

        # A normal removal through the share, the remote service manager and
        # the remote registry: the listed files, services and value go, the
        # user's data stays.
        r = t.run(SETUP, "-en", "-ni" + computer, timeout=300, steps=[
            h.step(h.check(1078), h.press("next"), kind="sheet", template=WELCOME),
            h.step(h.log("previous"), h.uncheck(1015), h.press("next"), template=PREVIOUS),
        ], rules=[h.answer("ok", kind="msgbox", text="Software successfully uninstalled.")])
        assert r.status == 0 and not r.pending_steps, r
        assert r.box_texts() == ["Software successfully uninstalled."], r
        for rel in ("orvnserv.ini", "orvnsrv.exe", "zazizad.dll", "readme.txt"):
            assert not (target / rel).exists(), (rel, r)
        assert (target / "Logs" / "mine.log").is_file(), r
        for name in ("OrvnServer", "OrvnConfig", "OrvnFlt"):
            assert t.wine("sc", "query", name).returncode != 0, (name, r)
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") is None, r

        # A full removal takes the directory with the user's data through the share.
        r = t.run(SETUP, "-en", "-ni" + computer, timeout=300, steps=walk(on_share(computer, local)), rules=RULES)
        assert r.status == 0 and not r.pending_steps, r
        r = t.run(SETUP, "-en", "-ni" + computer, timeout=300, steps=[
            h.step(h.check(1078), h.press("next"), kind="sheet", template=WELCOME),
            h.step(h.press("next"), template=PREVIOUS),
        ], rules=[h.answer("yes", kind="msgbox", text="You are going to perform full romval*"),
                  h.answer("ok", kind="msgbox", text="Software successfully uninstalled.")])
        assert r.status == 0 and not r.pending_steps, r
        assert not target.exists(), r
        assert t.path().is_dir(), r  # its parent stays


def test_unattended_installation_and_removal_on_the_target() -> None:
    """-s with -niNAME runs the same roads onto the target: a drive path in
    -dir names the target's drive; nothing is asked and no window shown."""
    import test_unattended as u
    with h.Test("network_silent", private=True) as t:
        computer = t.admin_share()
        target = t.path("Server")
        local = t.win(target)
        log = t.path("install.log")
        assert u.silent(t, SETUP, "-ni" + computer[2:], f"-dir:{local}", f"-log:{t.win(log)}") == 0
        lines = u.read_log(log)
        for rel in ("orvnserv.ini", "orvnsrv.exe", "zazizad.dll", "readme.txt"):
            assert (target / rel).is_file(), (rel, lines)
        assert f"file: replaced {on_share(computer, local)}\\orvnsrv.exe" in lines or \
            f"file: copied {on_share(computer, local)}\\orvnsrv.exe" in lines, lines
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") == local + "\\", lines
        server = t.reg_values(SERVICES + r"\OrvnServer")
        assert server is not None and server["ImagePath"].lower() == (local + r"\orvnsrv.exe").lower(), server
        assert not t.prefix.path.joinpath("drive_c", *START_MENU).exists(), lines
        assert lines[-2:] == ["result: installation completed", "exit: status 0"], lines
        # The target's entry names the target's own paths.
        entry = t.reg_values(u.UNINSTALL_ENTRY)
        assert entry is not None and entry["InstallLocation"] == local, entry
        assert entry["QuietUninstallString"] == f'"{local}\\tsuninst.exe" -s -uninstall', entry
        assert (target / "tsuninst.exe").is_file(), lines

        # Without a name only a person could choose the target.
        assert u.silent(t, SETUP, "-ni") == 120

        log = t.path("remove.log")
        assert u.silent(t, SETUP, "-ni" + computer, "-uninstall:full", f"-log:{t.win(log)}") == 0
        lines = u.read_log(log)
        assert not target.exists(), lines
        assert t.reg_query(PRODUCT_KEY, "TsServerPath") is None, lines
        assert t.reg_values(u.UNINSTALL_ENTRY) is None, lines
        for name in ("OrvnServer", "OrvnConfig", "OrvnFlt"):
            assert t.wine("sc", "query", name).returncode != 0, (name, lines)
        assert lines[-2:] == ["result: removal completed", "exit: status 0"], lines


if __name__ == "__main__":
    import sys
    sys.exit(h.main(globals()))
