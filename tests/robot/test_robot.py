"""The robot's tests: boxes.exe shows message boxes and dialogs, the robot
answers them from a scenario, and each test checks what the program got
(its exit status, see boxes.cpp) and what the robot logged.

    python3 test_robot.py CASE     (run by ctest as robot_CASE)
"""

import sys
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import harness as h  # noqa: E402

BOXES = h.BOXES

MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL = range(6)
MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION = 0x10, 0x20, 0x30, 0x40


def msg(flags: int, caption: str, text: str) -> str:
    return f"msg:{flags:#x}:{caption}:{text}"


def processes_tagged(tag: str) -> list[str]:
    """Command lines of running processes (Wine shows Windows command lines)
    that carry the tag."""
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            cmdline = (proc / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if tag in cmdline and "test_robot.py" not in cmdline:
            found.append(cmdline)
    return found


def assert_logged_on_change_only(r: h.Run) -> None:
    """A window is logged again only when what it shows changed."""
    for number in {w["window"] for w in r.windows}:
        states = [{k: v for k, v in w.items() if k != "state"} for w in r.states(number)]
        assert all(a != b for a, b in zip(states, states[1:])), r


def test_answer_by_role() -> None:
    # (box flags, role pressed, the program's answer, buttons shown, icon)
    cases = [
        (MB_YESNOCANCEL | MB_ICONQUESTION, "no", 7, ["yes", "no", "cancel"], "question"),
        (MB_ABORTRETRYIGNORE | MB_ICONERROR, "retry", 4, ["abort", "retry", "ignore"], "error"),
        (MB_OKCANCEL | MB_ICONWARNING, "cancel", 2, ["ok", "cancel"], "warning"),
        (MB_RETRYCANCEL | MB_ICONINFORMATION, "retry", 4, ["retry", "cancel"], "information"),
        (MB_OK, "ok", 1, ["ok"], "none"),
    ]
    with h.Test("robot_answer_by_role") as t:
        for flags, role, answer, buttons, icon in cases:
            r = t.run(BOXES, msg(flags, "Setup", "Line one\\nLine two"),
                      rules=[h.answer(role, caption="Setup", text="Line one\nLine two")])
            assert r.status == answer and r.by == "program", r
            [box] = r.boxes
            assert box["caption"] == "Setup" and box["text"] == "Line one\nLine two", r
            assert [b["role"] for b in box["buttons"]] == buttons, r
            assert box["icon"] == icon, r
        # The same roles under the Russian locale, where the buttons read "Да"/"Нет".
        r = t.run(BOXES, msg(MB_YESNO, "Setup", "Go on?"), russian=True,
                  rules=[h.answer("no", text="Go on?")])
        assert r.status == 7, r
        assert [b["text"] for b in r.boxes[0]["buttons"]] == ["&Да", "&Нет"], r


def test_answer_by_id_and_text() -> None:
    with h.Test("robot_answer_by_id_and_text") as t:
        # (how the button is named, the program's answer)
        for press, answer in [(1060, 1060), (6, 6), ({"text": "Нет"}, 7),
                              ({"text": "Да для*"}, 1060), ("no", 7)]:
            r = t.run(BOXES, "yesnoall", rules=[h.answer(press, caption="Подтверждение")])
            assert r.status == answer, r
        [dialog] = r.windows
        assert dialog["kind"] == "dialog" and dialog["template"] == 130, r
        assert dialog["client_du"] == [220, 70], r
        texts = {c["id"]: c["text"] for c in dialog["controls"]}
        assert texts == {1000: "Заменить существующий файл?", 6: "Да", 7: "Нет",
                         1060: "Да для всех"}, r
        # Positions in dialog units are the template's: (x, y, width, height).
        assert h.control(dialog, 1060)["du"] == [150, 44, 60, 14], r
        assert h.control(dialog, 6)["type"] == "default-button", r
        # A button that is not there: the robot stops and says why.
        r = t.run(BOXES, "yesnoall", rules=[h.answer(1061, caption="Подтверждение")])
        assert r.status == h.ACTION_FAILED and r.by == "robot", r
        assert "no visible control 1061" in r.errors[0]["error"], r


def test_once_and_standing() -> None:
    with h.Test("robot_once_and_standing") as t:
        box = msg(MB_YESNO, "Replace", "Replace file?")
        r = t.run(BOXES, box, box, box,
                  rules=[h.answer("yes", text="Replace*", once=True, name="first"),
                         h.answer("no", text="Replace*", name="others"),
                         h.answer("ok", caption="Never shown", once=True, name="spare")])
        assert r.status == 60707, r  # Yes, then No, then No
        assert [a["by"] for a in r.actions] == ["rule 0", "rule 1", "rule 1"], r
        assert [a.get("name") for a in r.actions] == ["first", "others", "others"], r
        assert r.unused_rules == [2], r


def test_unanswered() -> None:
    tag = f"tag:{uuid.uuid4().hex}"
    with h.Test("robot_unanswered") as t:
        # The box comes from a child process; the whole tree goes.
        r = t.run(BOXES, tag, "spawn", tag, msg(MB_YESNO, "Surprise", "Nobody expects me"),
                  rules=[h.answer("yes", caption="Something else")])
        assert r.status == h.UNANSWERED and r.reason == "unanswered", r
        assert r.returncode == h.UNANSWERED, r
        [box] = r.unanswered
        assert box["text"] == "Nobody expects me" and box["pid"] != r.start["pid"], r
        assert not r.actions, r
    assert processes_tagged(tag[4:]) == [], processes_tagged(tag[4:])


def test_child_programs() -> None:
    event = f"RobotTest{uuid.uuid4().hex}"
    with h.Test("robot_child_programs") as t:
        # A program run by the program: its box is answered, its status
        # comes back; a named event held by the parent is seen by the child.
        # (actions before the child, the child's actions, the final status)
        cases = [([], ["has-event:" + event], 0),
                 ([f"event:{event}"], ["has-event:" + event], 1),
                 ([], [msg(MB_YESNO, "Child", "From the child")], 7)]
        for before, child, status in cases:
            # A Path argument reaches the program as its Windows path.
            r = t.run(BOXES, *before, "run", BOXES, *child, rules=[h.answer("no", caption="Child")])
            assert r.status == status, r
        assert r.boxes[0]["pid"] != r.start["pid"], r


def test_timeout() -> None:
    tag = f"tag:{uuid.uuid4().hex}"
    with h.Test("robot_timeout") as t:
        r = t.run(BOXES, tag, "spawn", tag, "sleep", timeout=2)
        assert r.status == h.TIMED_OUT and r.reason == "timeout", r
        assert r.returncode == h.TIMED_OUT, r
        assert [l for l in r.lines if l["event"] == "timeout"], r
        # A step still waiting is reported, and so is the dialog on show that
        # it did not take (a dialog, unlike a message box, may wait).
        r = t.run(BOXES, "form", timeout=2, steps=[h.step(h.press("ok"), caption="Never")])
        assert r.status == h.TIMED_OUT and r.pending_steps == [0], r
        assert r.labelled("timeout")["caption"] == "Form", r
    assert processes_tagged(tag[4:]) == [], processes_tagged(tag[4:])


def test_exit_status() -> None:
    with h.Test("robot_exit_status") as t:
        for status in [0, 3, 101, 108, 255, 1060, 0xC0000005]:
            r = t.run(BOXES, f"exit:{status}")
            assert r.status == status and r.by == "program", r
            # Through Wine the Unix exit status keeps the low 8 bits.
            assert r.returncode == status & 0xFF, r
        # A box, then the status it was answered with.
        r = t.run(BOXES, msg(MB_RETRYCANCEL, "Disk", "Insert disk"),
                  rules=[h.answer("cancel", caption="Disk")])
        assert r.status == 2, r


def test_usage() -> None:
    with h.Test("robot_usage") as t:
        # A scenario the robot cannot read: its own status, and the program
        # never starts (it would have shown a box).
        for rules, message in [([{"press": "maybe"}], 'unknown button role "maybe"'),
                               ([{"caption": "X"}], "needs press or do"),
                               ([{"press": "ok", "capton": "typo"}], 'unknown member "capton"'),
                               ([{"do": [{"check": 5, "extra": 1}]}], "unexpected members")]:
            r = t.run(BOXES, msg(MB_OK, "Never", "shown"), rules=rules)
            assert r.status == h.USAGE and r.returncode == h.USAGE, r
            assert message in r.errors[0]["message"], r
            assert not r.windows, r
        r = t.run("P:\\no\\such\\program.exe")
        assert r.status == h.START_FAILED and r.by == "robot", r


def test_russian_ansi() -> None:
    with h.Test("robot_russian_ansi") as t:
        rules = [h.answer("yes", kind="msgbox")]
        r = t.run(BOXES, f"ansi:{MB_YESNO | MB_ICONQUESTION:#x}", russian=True, rules=rules)
        assert r.status == 6, r
        [box] = r.boxes
        assert box["caption"] == "Установка программы", r
        assert box["text"] == "Продолжить установку?", r
        assert box["icon"] == "question", r
        raw = r.log_path.read_bytes()
        assert "Продолжить установку?".encode("utf-8") in raw, raw
        # The same bytes under the default locale are Western text: the code
        # page comes from the locale.
        r = t.run(BOXES, f"ansi:{MB_YESNO:#x}", rules=rules)
        assert r.boxes[0]["text"] == "Продолжить установку?".encode("cp1251").decode("cp1252"), r
        # Russian arguments reach the program whole under either locale.
        for russian in (False, True):
            r = t.run(BOXES, msg(MB_OK, "Заголовок", "Текст"), russian=russian,
                      rules=[h.answer("ok", caption="Заголовок")])
            assert r.box_texts() == ["Текст"], r


def test_steps() -> None:
    report = h.answer("ok", caption="Form", kind="msgbox")
    fill = h.step(h.set_text(100, "Иван C:\\Program Files"), h.check(101), h.log("filled"),
                  caption="Form", kind="dialog", name="fill")
    with h.Test("robot_steps") as t:
        r = t.run(BOXES, "form", rules=[report],
                  steps=[fill, h.step(h.press({"text": "Apply"}), h.press("ok"), controls=[102])])
        assert r.status == 1, r
        assert r.box_texts() == ["name=Иван C:\\Program Files remember=yes"], r
        assert_logged_on_change_only(r)
        filled = r.labelled("filled")
        assert h.control(filled, 100)["text"] == "Иван C:\\Program Files", r
        assert h.control(filled, 101)["checked"] == 1, r
        assert h.control(filled, 102)["enabled"] is True, r
        first = r.states(filled["window"])[0]
        assert h.control(first, 102)["enabled"] is False and h.control(first, 101)["checked"] == 0, r
        assert h.control(first, 100)["du"] == [55, 10, 135, 14], r

        # (steps, the program's answer, the report it showed)
        cases = [
            ([h.step(h.check(101), h.uncheck(101), h.press("ok"), caption="Form")], 1,
             ["name= remember=no"]),
            ([h.step(h.key("escape"), caption="Form")], 2, []),
            ([h.step(h.key("enter"), caption="Form")], 1, ["name= remember=no"]),
            ([h.step(h.close(), caption="Form")], 2, []),
        ]
        for steps, answer, reports in cases:
            r = t.run(BOXES, "form", rules=[report], steps=steps)
            assert r.status == answer and r.box_texts() == reports, r
        # A disabled button cannot be pressed.
        r = t.run(BOXES, "form", steps=[h.step(h.press({"text": "Apply"}), caption="Form")])
        assert r.status == h.ACTION_FAILED, r
        assert "disabled" in r.errors[0]["error"], r


def test_wizard() -> None:
    licence, name = 300, 301
    with h.Test("robot_wizard") as t:
        r = t.run(BOXES, "wizard", rules=[h.answer("ok", caption="Wizard", kind="msgbox")],
                  steps=[h.step(h.check(310), h.press("next"), template=licence, kind="sheet"),
                         h.step(h.log("name page"), h.press("back"), template=name),
                         h.step(h.press("next"), template=licence),
                         h.step(h.set_text(320, "Анна"), h.press("finish"), template=name)])
        assert r.status == 1 and r.box_texts() == ["name=Анна"], r
        sheet = [w for w in r.windows if w["kind"] == "sheet"]
        assert [w["page"] for w in sheet] == [licence, name, licence, name], r
        assert_logged_on_change_only(r)
        assert [w["page_title"] for w in sheet[:2]] == ["Licence", "Name"], r
        # Next waits for the licence; Back is there on the second page only.
        assert h.control(sheet[0], 0x3024)["enabled"] is False, r
        assert h.control(sheet[0], 310)["checked"] == 0, r
        assert h.control(sheet[2], 310)["checked"] == 1, r
        assert h.control(sheet[0], 310)["du"] == [10, 40, 200, 10], r
        assert h.control(sheet[0], 0xFFFF)["du"] == [10, 10, 230, 20], r
        page = r.labelled("name page")
        assert h.control(page, 320)["du"] == [75, 10, 165, 14], r
        assert h.control(page, 0x3023)["enabled"] is True, r
        # Cancel by role on the first page: the wizard ends with 0.
        r = t.run(BOXES, "wizard", steps=[h.step(h.press("cancel"), template=licence)])
        assert r.status == 0 and len(r.windows) == 1, r


def test_lists_and_pictures() -> None:
    colours, sizes = 410, 411
    report = h.answer("ok", caption="Choose", kind="msgbox")
    with h.Test("robot_lists_and_pictures") as t:
        picture = t.path("choose.png")
        r = t.run(BOXES, "choose", rules=[report],
                  steps=[h.step(h.log("first"), h.double_click(colours, "B*"),
                                h.select(colours, 1), h.select(sizes, "Large"),
                                h.picture(t.win(picture)), h.log("chosen"), h.press("ok"),
                                caption="Choose", kind="dialog")])
        assert r.status == 1, r
        assert r.box_texts() == ["colour=Green size=Large opened=Blue"], r
        first, chosen = r.labelled("first"), r.labelled("chosen")
        assert h.control(first, colours)["items"] == ["Red", "Green", "Blue"], r
        assert h.control(first, colours)["selected"] == -1, r
        assert h.control(first, sizes)["items"] == ["Small", "Large"], r
        assert h.control(chosen, colours)["selected"] == 1, r
        assert h.control(chosen, sizes)["selected"] == 1, r
        assert h.control(chosen, sizes)["text"] == "Large", r
        # The picture is the window as the screen shows it.
        data = picture.read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:16]
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert [width, height] == chosen["rect"][2:], (width, height, chosen["rect"])
        # Items that are not there, and a list that is no list, fail the action.
        for action in (h.select(colours, "Purple"), h.select(colours, 7), h.select(1, 0),
                       h.double_click(sizes, 0)):
            r = t.run(BOXES, "choose", steps=[h.step(action, caption="Choose", kind="dialog")])
            assert r.status == h.ACTION_FAILED, r


def test_screen_size() -> None:
    with h.Test("robot_screen_size", private=True) as t:
        for size in [(799, 600), (800, 600)]:
            r = t.run(BOXES, "info", screen=size, rules=[h.answer("ok", caption="Info")])
            assert r.status == 1, r
            assert f"screen={size[0]}x{size[1]} " in r.boxes[0]["text"], r
            assert r.start["screen"] == list(size), r
    with h.Test("robot_screen_size_shared") as t:
        try:
            t.run(BOXES, "info", screen=(799, 600))
        except RuntimeError as e:
            assert "private=True" in str(e)
        else:
            raise AssertionError("a screen size was set in the shared prefix")


def test_windows_version() -> None:
    with h.Test("robot_windows_version", private=True) as t:
        info = [h.answer("ok", caption="Info")]
        for version, shown in [("nt351", "version=3.51 platform=2"),
                               ("win98", "version=4.10 platform=1"),
                               ("win7", "version=6.1 platform=2"),
                               (None, "version=5.1 platform=2")]:
            r = t.run(BOXES, "info", windows_version=version, rules=info)
            assert shown in r.boxes[0]["text"], r
        # The version was for that run only.
        assert t.reg_query(r"HKCU\Software\Wine\AppDefaults\boxes.exe", "Version") is None


def test_registry_and_paths() -> None:
    key = r"HKLM\Software\RobotTest"
    with h.Test("robot_registry_and_paths", private=True,
                drives={"d": (h.ROOT / "tests", "cdrom")}) as t:
        # (value name, data) of each type the harness writes and reads back
        values = [("Name", "Значение \"в кавычках\" C:\\Program Files\\"), ("Count", 42),
                  ("Big", 0xFFFFFFFF), ("Blob", b"\x00\x01\xfe"), ("List", ["один", "two"]),
                  (None, "default")]
        for name, data in values:
            t.reg_add(key, name, data)
        t.reg_add(key, "Path", "%SystemRoot%\\x", kind="REG_EXPAND_SZ")
        for name, data in values:
            assert t.reg_query(key, name) == data, (name, t.reg_values(key))
        assert t.reg_query(key, "Path") == "%SystemRoot%\\x", t.reg_values(key)
        t.reg_delete(key, "Name")
        assert t.reg_query(key, "Name") is None
        assert t.reg_query(key, "Count") == 42
        t.reg_delete(key)
        assert t.reg_values(key) is None
        assert t.winpath == rf"C:\tests\{t.dir.name}" and t.dir.is_dir(), t.winpath
        assert t.win(t.path("a", "b.txt")) == t.winpath + r"\a\b.txt"
        assert h.win_path(h.BOXES) == "P:\\" + "\\".join(
            h.BOXES.resolve().relative_to(h.ROOT).parts)
        # A program sees the drives the test asked for: C: a fixed disk, D: a
        # CD-ROM drive (5), P: the project on a network drive (4).
        r = t.run(BOXES, "info", rules=[h.answer("ok", caption="Info")])
        assert "drives=C:3,D:5,P:4" in r.boxes[0]["text"], r
    with h.Test("robot_registry_shared") as t:
        try:
            t.reg_add(key, "Name", "x")
        except RuntimeError as e:
            assert "private=True" in str(e)
        else:
            raise AssertionError("the shared prefix's registry was changed")


if __name__ == "__main__":
    sys.exit(h.main(globals()))
