"""The wizard of a real setup.exe, walked by the robot through its page flows
in English and in Russian, with small installers made for each test
(installer_fixture.py).

    python3 test_wizard.py CASE     (ctest: e2e_wizard_CASE)

Every run of setup.exe gets a private prefix: the program writes the
registry and shares its temporary directory C:\\$TSSRVS$.TMP with any other
setup.exe of the same Wine session.
"""

import sys
from pathlib import Path

import harness as h
from installer_fixture import Installer

WELCOME, PATH, PREVIOUS, COMPONENTS, READY, FINISH = 106, 107, 108, 110, 111, 112
BACK, FINISH_BUTTON, CANCEL = 0x3023, 0x3025, 2
LONG, SHORT = "Tessaly Test Server", "TestServer"
LONG_RU, SHORT_RU = "Тестовый сервер Тессали", "ТестСервер"

# What the pages say, by language; {long} and {short} are the product names.
TEXTS = {
    False: {
        "welcome": "Welcome to the installation of {long}.",
        "install": "This application will install {long} to your computer. In the process of "
                   "installation you you have to answer a number of questions.",
        "install_prompt": "If you are willing to install {short} press [>] or hit [Cancel] to quit.",
        "uninstall_box": "Uninstall software",
        "remove": "This application will remove {long} from your computer. ",
        "remove_prompt": "If you are willing to remove {short} press [>] or hit [Cancel] to quit.",
        "attention": "ATTENTION!",
        "present": "The software being installed is alreary present on this machine (version {v})!",
        "upgrade_prompt": "If you wish to continue with upgrade press [>], otherwise hit "
                          "[Cancel] to quit.",
        "removal": "Full removal (with user data)",
        "remove_confirm": "If you really wand to remove it press [>], otherwise hit [Cancel] to "
                          "quit.",
        "details_heading": "Installation details:",
        "details": "Version:     2.5\nBuild date:     2026-12-01\nE-mail for tech .support: "
                   "support@tessaly.example\n",
        "path_prompt": "Installation files will be copied to the direcory below. Press [Browse] "
                       "if you want to change the destination path.",
        "components": "Select components to install:",
        "docs": "Documentation",
        "samples": "Sample data",
        "ready": "Everything is ready for installation of {long}",
        "ready_prompt": "Press [>] to proceed or [Cancel] to quit.",
        "finished": "Installation finished succesfully!",
        "title": "{long} installation",
        "title_version": "{long}, version 2.5 installation",
        "create": "Directory*does not exist.\nCreate?",
        "write_protected": "Chosen media/path is write protected!\nInstallation will be aborted..",
        "choose_prompt": "Choose installation path.",
        "dirs_label": "Directories:",
        "drives_label": "Drives:",
        "bad_name": "\n- bad directory name!",
    },
    True: {
        "welcome": "Добро пожаловать в программу установки {long}.",
        "install": "Это приложение установит {long} на ваш компьютер. В процессе установки вам "
                   "нужно будет ответить на несколько вопросов.",
        "install_prompt": "Если вы желаете установить {short} на ваш компьютер, нажмите [>], для "
                          "выхода [Cancel/Отмена].",
        "uninstall_box": "Деинсталляция продукта",
        "remove": "Это приложение удалит {long} с вашего компьютера. ",
        "remove_prompt": "Если вы желаете деинсталлировать {short}, нажмите [>], для выхода "
                         "[Cancel/Отмена].",
        "attention": "ВНИМАНИЕ!",
        "present": "На этой машине уже установлен данный пакет (версия {v})!",
        "upgrade_prompt": "Если хотите продолжить установку с обновлением ПО нажмите [>], для "
                          "отказа от инсталляции  [Cancel/Отмена].",
        "removal": "Удалить вместе с пользовательскими данными",
        "remove_confirm": "Если действительно хотите удалить ПО нажмите [>], для отказа "
                          "[Cancel/Отмена].",
        "details_heading": "Данные об устанавливаемом ПО:",
        "details": "Версия:     2.5\nДата компоновки:     2026-12-01\nE-mail для поддержки:   "
                   "support@tessaly.example\n",
        "path_prompt": "Файлы, необходимые для работы комплекса будут установлены в каталог, "
                       "указанный ниже. Если вы хотите устновить ПО в другой каталог, нажмите на "
                       "кнопку [Browse].",
        "components": "Выберите компоненты для установки:",
        "docs": "Документация",
        "samples": "Примеры данных",
        "ready": "Все готово к установке {long}",
        "ready_prompt": "Для продолжения инсталляции  нажмите [>], для отказа  [Cancel/Отмена].",
        "finished": "Установка завершена!",
        "title": "Установка {long}",
        "title_version": "Установка {long}, версия 2.5",
        "create": "Каталог*не существует.\nСоздать?",
        "write_protected": "Выбранный для установки путь недоступен для записи!\nУстановка ПО "
                           "будет прервана..",
        "choose_prompt": "Выберите путь для установки ПО.",
        "dirs_label": "Каталоги:",
        "drives_label": "Диски:",
        "bad_name": "\n- недопустимое имя каталога!",
    },
}


def text(russian: bool, key: str, **more: str) -> str:
    names = {"long": LONG_RU if russian else LONG, "short": SHORT_RU if russian else SHORT}
    return TEXTS[russian][key].format(**names, **more)


def fresh_machine(t: "h.Test") -> None:
    """No installation of the product on the test's machine."""
    t.reg_delete(r"HKLM\Software\TessalyWorks")


def installer(t: "h.Test", name: str, **kw) -> Path:
    """Main (always installed), then two sections the user may choose; the
    second starts unticked on an upgrade. The machine starts without the
    product."""
    fresh_machine(t)
    inst = Installer(t, name, **kw)
    inst.section("Main", files={"tsserver.exe": b"MZ test server", "tsserver.cfg": "port=4000\r\n"},
                 au=0)
    inst.section("Docs", files={"readme.txt": "Read me.\r\n"}, au=1, une="Documentation",
                 un="Документация")
    inst.section("Samples", files={"sample.db": "sample"}, au=1, snf=0, une="Sample data",
                 un="Примеры данных")
    return inst.build()


def page(run: "h.Run", label: str) -> dict:
    return run.labelled(label)


def ctl(window: dict, cid: int) -> dict:
    return h.control(window, cid)


def shown(window: dict, cid: int) -> bool:
    """Whether a control of the page shown is visible."""
    try:
        return bool(ctl(window, cid)["visible"])
    except KeyError:
        return False


def sheet_pages(run: "h.Run") -> list[int]:
    """The pages the sheet showed, in order, each once per visit."""
    pages: list[int] = []
    for w in run.windows:
        if w.get("kind") == "sheet" and (not pages or pages[-1] != w.get("page")):
            pages.append(w.get("page"))
    return pages


def previous_installation(t: "h.Test", version: str) -> str:
    """An installation as an earlier run left it: its directory with the
    installed INI, and the registry value naming it."""
    old = t.path("old")
    old.mkdir(exist_ok=True)
    (old / "orvnserv.ini").write_bytes(
        f"[Info]\r\nVersion={version}\r\nInstTime=01.12.2026 10:00:00\r\nCprt=0\r\n".encode("cp1251"))
    (old / "Data" / "Main").mkdir(parents=True, exist_ok=True)
    (old / "Data" / "Main" / "zazizad.ini").write_bytes(b"[Main]\r\nVersion=00010003\r\n")
    t.reg_add(r"HKLM\Software\TessalyWorks", "ServerPath", t.win(old))
    return t.win(old) + "\\"


# ---------------------------------------------------------------------------

def test_fresh_installation() -> None:
    with h.Test("wizard_fresh", private=True) as t:
        setup = installer(t, "fresh")
        for russian in (False, True):
            target = t.path("ru" if russian else "en", "Server")
            yes = h.answer("yes", kind="msgbox", text=text(russian, "create"))
            r = t.run(setup, russian=russian, rules=[yes], timeout=120, steps=[
                h.step(h.log("welcome"), h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.log("path"), h.set_text(1013, t.win(target)), h.press("next"),
                       template=PATH),
                h.step(h.log("components"), h.press("next"), template=COMPONENTS),
                h.step(h.log("ready"), h.press("next"), template=READY),
                h.step(h.log("finish"), h.press("finish"), template=FINISH),
            ])
            assert r.status == 0 and r.by == "program" and not r.pending_steps, r
            assert sheet_pages(r) == [WELCOME, PATH, COMPONENTS, READY, FINISH], r

            welcome = page(r, "welcome")
            # The package is not unpacked yet: the program's own names.
            names = ("PLNR", "PNR0") if russian else ("PLN0", "PN00")
            assert ctl(welcome, 1001)["text"] == TEXTS[russian]["welcome"].format(long=names[0]), r
            assert ctl(welcome, 1007)["text"] == TEXTS[russian]["install"].format(long=names[0]), r
            assert ctl(welcome, 1002)["text"] == \
                TEXTS[russian]["install_prompt"].format(short=names[1]), r
            assert not shown(welcome, 1078) and not shown(welcome, 1044), r
            assert ctl(welcome, BACK)["enabled"] is False, r

            path = page(r, "path")
            assert path["caption"] == text(russian, "title"), r
            assert ctl(path, 1069)["text"] == text(russian, "details_heading"), r
            assert ctl(path, 1003)["text"] == text(russian, "details"), r
            assert ctl(path, 1002)["text"] == text(russian, "path_prompt"), r
            # The script's default directory for the test's Windows, 32 or 64-bit.
            default = "C:\\Tessaly\\Test64" if t.prefix.is_64bit else "C:\\Tessaly\\Test"
            assert ctl(path, 1013)["text"] == default, r
            assert ctl(path, 1005)["text"] == "Browse", r

            comp = page(r, "components")
            assert comp["caption"] == text(russian, "title_version"), r
            assert ctl(comp, 1072)["text"] == text(russian, "components"), r
            assert [(ctl(comp, i)["text"], ctl(comp, i)["checked"]) for i in (1015, 1016)] == \
                [(text(russian, "docs"), 1), (text(russian, "samples"), 1)], r
            assert not any(shown(comp, i) for i in [1017, 1018, 1019, 1020, *range(1031, 1041)]), r
            assert not shown(comp, 1077), r  # the script lists no services
            assert ctl(comp, BACK)["enabled"] is True, r

            ready = page(r, "ready")
            assert ctl(ready, 1042)["text"] == text(russian, "ready"), r
            assert ctl(ready, 1041)["text"] == text(russian, "ready_prompt"), r
            assert shown(ready, 1043) and not shown(ready, 1014) and not shown(ready, 1044), r

            finish = page(r, "finish")
            assert ctl(finish, 1001)["text"] == text(russian, "finished"), r
            assert not shown(finish, 1059), r  # nothing to offer
            assert ctl(finish, CANCEL)["enabled"] is False, r  # once installed
            assert ctl(finish, FINISH_BUTTON)["enabled"] is True, r

            [create] = r.boxes  # the installation directory is new
            assert create["icon"] == "error" and create["caption"] == text(russian, "attention"), r
            for f in ("tsserver.exe", "tsserver.cfg", "readme.txt", "sample.db", "orvnserv.ini"):
                assert (target / f).is_file(), (f, r)
            assert t.reg_query(r"HKLM\Software\TessalyWorks", "ServerPath") == t.win(target) + "\\"
            t.reg_delete(r"HKLM\Software\TessalyWorks", "ServerPath")


def test_previous_installation() -> None:
    with h.Test("wizard_previous", private=True) as t:
        setup = installer(t, "previous")
        old = previous_installation(t, "1.4")
        for russian in (False, True):
            r = t.run(setup, russian=russian, timeout=120, steps=[
                h.step(h.log("welcome"), h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.log("notice"), h.press("next"), template=PREVIOUS),
                h.step(h.log("path"), h.press("next"), template=PATH),
                h.step(h.log("components"), h.press("cancel"), template=COMPONENTS),
            ])
            assert r.status == 0 and not r.pending_steps, r
            assert sheet_pages(r) == [WELCOME, PREVIOUS, PATH, COMPONENTS], r
            welcome = page(r, "welcome")
            assert shown(welcome, 1078) and ctl(welcome, 1078)["checked"] == 0, r
            assert ctl(welcome, 1078)["text"] == text(russian, "uninstall_box"), r
            notice = page(r, "notice")
            assert ctl(notice, 1008)["text"] == text(russian, "attention"), r
            assert ctl(notice, 1006)["text"] == text(russian, "present", v="1.4"), r
            assert ctl(notice, 1002)["text"] == text(russian, "upgrade_prompt"), r
            assert not shown(notice, 1015) and ctl(notice, 1079)["text"] == "", r
            # The previous directory is offered; the sample data starts unticked.
            assert ctl(page(r, "path"), 1013)["text"] == old, r
            comp = page(r, "components")
            assert [ctl(comp, i)["checked"] for i in (1015, 1016)] == [1, 0], r


def test_uninstall_road() -> None:
    with h.Test("wizard_uninstall", private=True) as t:
        setup = installer(t, "uninstall")
        for russian in (False, True):
            previous_installation(t, "2.1")
            # Full removal stays ticked: its question, then the success box.
            r = t.run(setup, russian=russian, timeout=120, steps=[
                h.step(h.check(1078), h.log("welcome"), h.press("next"), kind="sheet",
                       template=WELCOME),
                h.step(h.log("uninstall"), h.press("next"), template=PREVIOUS),
            ], rules=[h.answer("yes", kind="msgbox", controls=[6]),
                      h.answer("ok", kind="msgbox", controls=[1])])
            assert r.status == 0 and not r.pending_steps, r
            question, done = r.box_texts()
            assert question.startswith("Вы собираетесь совершить полное удаление" if russian
                                       else "You are going to perform full romval"), r
            assert done == ("Продукт успешно удален." if russian else "Software successfully uninstalled."), r
            assert not t.path("old").exists(), r
            assert t.reg_query(r"HKLM\Software\TessalyWorks", "ServerPath") is None, r
            assert sheet_pages(r) == [WELCOME, PREVIOUS], r
            welcome = page(r, "welcome")
            names = ("PLNR", "PNR0") if russian else ("PLN0", "PN00")
            assert ctl(welcome, 1007)["text"] == TEXTS[russian]["remove"].format(long=names[0]), r
            assert ctl(welcome, 1002)["text"] == \
                TEXTS[russian]["remove_prompt"].format(short=names[1]), r
            gone = page(r, "uninstall")
            assert ctl(gone, 1006)["text"] == text(russian, "present", v="2.1"), r
            assert shown(gone, 1015) and ctl(gone, 1015)["checked"] == 1, r
            assert ctl(gone, 1015)["text"] == text(russian, "removal"), r
            assert ctl(gone, 1002)["text"] == text(russian, "remove_confirm"), r
            # Nothing was unpacked for an uninstall: no unpacking bar was shown.
            assert not any(shown(w, 1044) for w in r.windows if w.get("kind") == "sheet"), r


def test_back_rereads_the_sections() -> None:
    with h.Test("wizard_back", private=True) as t:
        setup = installer(t, "back")
        for russian in (False, True):
            r = t.run(setup, russian=russian, timeout=120, steps=[
                h.step(h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.press("next"), template=PATH),
                h.step(h.uncheck(1015), h.log("unticked"), h.press("next"), template=COMPONENTS),
                h.step(h.log("ready"), h.press("back"), template=READY),
                h.step(h.log("again"), h.press("cancel"), template=COMPONENTS),
            ])
            assert r.status == 0 and not r.pending_steps, r
            assert sheet_pages(r)[-3:] == [COMPONENTS, READY, COMPONENTS], r
            assert ctl(page(r, "unticked"), 1015)["checked"] == 0, r
            assert ctl(page(r, "ready"), BACK)["enabled"] is True, r
            again = page(r, "again")
            assert [ctl(again, i)["checked"] for i in (1015, 1016)] == [1, 1], r
            assert ctl(again, 1015)["text"] == text(russian, "docs"), r


def test_empty_path_is_write_protected() -> None:
    with h.Test("wizard_empty_path", private=True) as t:
        setup = installer(t, "empty")
        for russian in (False, True):
            ok = h.answer("ok", kind="msgbox", text=text(russian, "write_protected"))
            r = t.run(setup, russian=russian, rules=[ok], timeout=120, steps=[
                h.step(h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.set_text(1013, ""), h.press("next"), template=PATH),
            ])
            assert r.status == 0 and not r.pending_steps, r
            [box] = r.boxes
            assert box["caption"] == "" and box["icon"] == "error", r
            assert sheet_pages(r) == [WELCOME, PATH], r
            assert not (Path(t.prefix.path) / "drive_c" / "$TSSRVS$.TMP").exists(), r


def test_no_selectable_section() -> None:
    with h.Test("wizard_no_choice", private=True) as t:
        fresh_machine(t)
        inst = Installer(t, "nochoice")
        inst.section("Main", files={"tsserver.exe": b"MZ"}, au=0)
        inst.section("Data", files={"base.db": b"db"})
        setup = inst.build()
        for russian in (False, True):
            r = t.run(setup, russian=russian, timeout=120, steps=[
                h.step(h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.press("next"), template=PATH),
                h.step(h.log("components"), h.press("next"), template=COMPONENTS),
                h.step(h.press("cancel"), template=READY),
            ])
            assert r.status == 0 and not r.pending_steps, r
            comp = page(r, "components")
            assert ctl(comp, 1072)["text"] == text(russian, "components"), r
            boxes = [1015, 1016, 1017, 1018, 1019, 1020, *range(1031, 1041), 1077]
            assert not any(shown(comp, i) for i in boxes), r


def test_browse_for_a_directory() -> None:
    with h.Test("wizard_browse", private=True) as t:
        setup = installer(t, "browse")
        base = t.path("choose")
        (base / "Level1" / "Level2").mkdir(parents=True)
        for sub in ("Alpha", "Beta"):
            (base / "Level1" / sub).mkdir()
        level1 = t.win(base / "Level1")
        for russian in (False, True):
            bad = level1 + "\\bad*name"
            chooser = dict(kind="dialog", template=109)
            r = t.run(setup, russian=russian, timeout=120, steps=[
                h.step(h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.set_text(1013, level1 + "\\New"), h.press(1005), template=PATH),
                h.step(h.log("chooser"), h.select(1010, level1 + "\\Beta"), h.log("beta"),
                       h.double_click(1010, level1 + "\\Alpha"), h.log("alpha"),
                       h.set_text(1004, bad), h.press("ok"), **chooser),
                # The name is refused; the chooser stays.
                h.step(h.press("ok"), kind="msgbox", text=bad + text(russian, "bad_name")),
                h.step(h.set_text(1004, level1 + "\\Beta"), h.press("ok"), **chooser),
                h.step(h.log("chosen"), h.press("cancel"), kind="sheet", template=PATH),
            ])
            assert r.status == 0 and not r.pending_steps, r
            seen = page(r, "chooser")
            assert seen["caption"] == text(russian, "title"), r
            assert ctl(seen, 1012)["text"] == text(russian, "choose_prompt"), r
            assert ctl(seen, 1070)["text"] == text(russian, "dirs_label"), r
            assert ctl(seen, 1071)["text"] == text(russian, "drives_label"), r
            assert ctl(seen, 1004)["text"] == level1 + "\\New", r
            # The chain of parents as open folders, the last one selected, then
            # its subdirectories as closed ones.
            dirs = ctl(seen, 1010)
            parents = dirs["items"][:dirs["selected"] + 1]
            assert parents[0] == "C:" and parents[-1] == level1, r
            assert all(d == 0 for d in dirs["data"][:len(parents)]), r
            assert sorted(zip(dirs["items"][len(parents):], dirs["data"][len(parents):])) == \
                [(level1 + "\\" + sub, 1) for sub in ("Alpha", "Beta", "Level2")], r
            drives = ctl(seen, 1011)
            assert drives["items"][drives["selected"]] == "c:", r
            # A double click chooses the directory, then opens it: the list
            # ends with it, selected.
            alpha = ctl(page(r, "alpha"), 1010)
            assert alpha["items"][-1] == level1 + "\\Alpha", r
            assert alpha["selected"] == len(alpha["items"]) - 1, r
            assert ctl(page(r, "alpha"), 1004)["text"] == level1 + "\\Alpha", r
            assert ctl(page(r, "beta"), 1004)["text"] == level1 + "\\Beta", r
            [box] = r.boxes
            assert box["caption"] == text(russian, "attention") and box["icon"] == "error", r
            assert ctl(page(r, "chosen"), 1013)["text"] == level1 + "\\Beta", r


def test_finish_page_offers_services_only_on_nt() -> None:
    services = {
        "ISvcs": {"main": "1"},
        "Svc.main": {"n": "TsTestSvc", "bin": "tsserver.exe", "ap": "", "dne": "Test server",
                     "dnr": "Тестовый сервер", "t": "16"},
        # The service list of 32-bit and of 64-bit Windows.
        "ISvcs0": {"main": "manual"},
        "ISvcs2": {"main": "manual"},
        "Svcenv.manual": {"s": "3"},
        "InstdRunsE": {"1": "Read the notes|R*1readme.txt", "2": "Start the server|STsTestSvc"},
        "InstdRuns": {"1": "Прочитать заметки|R*1readme.txt", "2": "Запустить сервер|STsTestSvc"},
    }
    with h.Test("wizard_finish_nt", private=True) as t:
        setup = installer(t, "finish", extra=services)
        # (Windows version, Russian, the boxes shown: read me, start the server)
        for version, russian, boxes in [(None, False, [True, True]), ("win98", False, [True, False]),
                                        ("win98", True, [True, False])]:
            fresh_machine(t)
            target = t.path(f"{version}-{russian}", "Server")
            yes = h.answer("yes", kind="msgbox", text=text(russian, "create"))
            r = t.run(setup, russian=russian, rules=[yes], windows_version=version, timeout=120,
                      steps=[
                          h.step(h.press("next"), kind="sheet", template=WELCOME),
                          h.step(h.set_text(1013, t.win(target)), h.press("next"), template=PATH),
                          h.step(h.log("components"), h.press("next"), template=COMPONENTS),
                          h.step(h.press("next"), template=READY),
                          h.step(h.log("finish"), h.press("finish"), template=FINISH),
                      ])
            assert r.status == 0 and not r.pending_steps, r
            comp = page(r, "components")
            assert shown(comp, 1077) and ctl(comp, 1077)["checked"] == 1, r
            finish = page(r, "finish")
            assert [shown(finish, i) for i in (1051, 1052)] == boxes, r
            assert ctl(finish, 1051)["text"] == ("Прочитать заметки" if russian else "Read the notes"), r
            assert ctl(finish, 1051)["checked"] == 0 and shown(finish, 1059), r
            assert not any(shown(finish, i) for i in range(1053, 1059)), r



def test_a_fault_inside_a_page_ends_the_wizard_with_the_report() -> None:
    # The package's upgrade library faults while the ready page runs the
    # installation: the wizard ends, the program reports it and cleans up.
    with h.Test("wizard_fault", private=True) as t:
        fresh_machine(t)
        inst = Installer(t, "fault")
        inst.section("Main", files={"tsserver.exe": b"MZ test server",
                                    "tssupgr.dll": h.win_build("tests/fixtures/tssupgr.dll").read_bytes()},
                     au=0)
        setup = inst.build()
        target = t.path("Server")
        r = t.run(setup, "-en", env={"UPGRADE_FAULT": "1"}, timeout=120, rules=[
            h.answer("yes", kind="msgbox", text=text(False, "create")),
            h.answer("ok", kind="msgbox", text="EXCEPTION in WinMain()!")], steps=[
                h.step(h.press("next"), kind="sheet", template=WELCOME),
                h.step(h.set_text(1013, t.win(target)), h.press("next"), template=PATH),
                h.step(h.press("next"), template=COMPONENTS),
                h.step(h.press("next"), template=READY),
            ])
        assert r.status == 0 and r.by == "program" and not r.pending_steps, r
        assert [(b["caption"], b["text"]) for b in r.boxes][-1] == \
            (f"Installation error ({LONG}).", "EXCEPTION in WinMain()!"), r
        assert (target / "tsserver.exe").is_file(), r  # the copy had happened
        # The clean-up deleted the temporary directory but for the library
        # that faulted: the fault skipped its release, so it is still loaded.
        temp = t.prefix.path / "drive_c" / "$TSSRVS$.TMP"
        left = sorted(str(p.relative_to(temp)) for p in temp.rglob("*") if p.is_file())
        assert left in ([], ["Main/tssupgr.dll"]), (left, r)

if __name__ == "__main__":
    sys.exit(h.main(globals()))
