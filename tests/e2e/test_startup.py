"""Start-up of a real setup.exe under the robot: the numbered setup errors,
their messages and exit statuses, the running-setup event, the preparation
tool and the clean-up of the temporary directory.

    python3 test_startup.py CASE     (ctest: e2e_startup_CASE)

Every run gets a private prefix: screen size, Windows version and the
temporary directory C:\\$TSSRVS$.TMP belong to the whole Wine session.
"""

import shutil
import sys
import threading
import time

import harness as h

SETUP = h.win_build("setup/setup.exe")
INSTPREP = h.win_build("tests/fixtures/instprep.exe")
BOXES = h.win_build("tests/robot/boxes.exe")
WELCOME = 106

# A successful start-up shows the wizard; the user leaves it at once.
LEAVE_WIZARD = h.step(h.press("cancel"), kind="sheet", template=WELCOME)


def setup_error(number: int, russian: bool = False) -> dict:
    text = f"Ошибка программы установки {number}" if russian else f"Setup error {number}\n"
    return h.answer("ok", kind="msgbox", caption="SETUP", text=text)


def error_boxes(run: "h.Run") -> list[tuple[str, str, str]]:
    return [(b["caption"], b["text"], b["icon"]) for b in run.boxes]


def temp_dir(t: "h.Test"):
    return t.prefix.path / "drive_c" / "$TSSRVS$.TMP"


def temp_dir_left(t: "h.Test") -> bool:
    return temp_dir(t).exists()


def private_test(name: str) -> "h.Test":
    t = h.Test(name, private=True)
    shutil.rmtree(temp_dir(t), ignore_errors=True)  # what the shared prefix had is not ours
    return t


SCREEN_XP_ONLY = ("the screen check reads the same metrics on every Windows, and the small virtual "
                  "desktops it needs are shown in the Windows XP prefix")


@h.xp_only(SCREEN_XP_ONLY)
def test_screen_resolution() -> None:
    message = ("No enough screen resolution!\nYou should have at least 800x600 to run setup.")
    with private_test("startup_screen") as t:
        for size in ((799, 600), (800, 599)):
            r = t.run(SETUP, "-en", screen=size, rules=[
                h.answer("ok", kind="msgbox", caption="ATTENTION!", text=message), setup_error(101)])
            assert r.status == 101 and r.by == "program", r
            assert error_boxes(r) == [("ATTENTION!", message, "error"),
                                      ("SETUP", "Setup error 101\n", "error")], r
        r = t.run(SETUP, "-en", screen=(800, 600), steps=[LEAVE_WIZARD])
        assert r.status == 0 and r.by == "program" and not r.boxes, r
        assert not temp_dir_left(t), r


def test_another_setup_running() -> None:
    with private_test("startup_event") as t:
        # boxes.exe holds the event and runs setup.exe meanwhile.
        r = t.run(BOXES, "event:TsServerSetupRunning", "run", t.win(SETUP), "-en",
                  rules=[setup_error(104)])
        assert [b["text"] for b in r.boxes] == ["Setup error 104\n"], r
        assert r.status == 104, r
        # Once the holder has gone, a run starts normally.
        r = t.run(SETUP, "-en", steps=[LEAVE_WIZARD])
        assert r.status == 0, r


def test_a_second_run_leaves_the_first_one_alone() -> None:
    with private_test("startup_second_run") as t:
        computer = t.admin_share()
        # The first run waits on its welcome page, its temporary directory
        # made; a file of its own stands for what it unpacks there.
        first: dict = {}
        waiting = threading.Thread(target=lambda: first.setdefault("run", t.run(SETUP, "-en", timeout=240)))
        waiting.start()
        mine = temp_dir(t) / "server.pkf"
        deadline = time.monotonic() + 120
        while not temp_dir(t).is_dir():
            assert time.monotonic() < deadline and waiting.is_alive(), first
            time.sleep(0.2)
        mine.write_text("the first run's")
        try:
            log = t.path("second.log")
            cases = [
                ([], [setup_error(104)], 104),
                (["-s", f"-log:{t.win(log)}"], [], 1618),
                # A network run unpacks into the same temporary directory.
                (["-s", "-ni" + computer[2:]], [], 1618),
                (["-ni" + computer[2:]], [setup_error(104)], 104),
            ]
            for args, rules, status in cases:
                r = t.run(SETUP, "-en", *args, rules=rules, timeout=120)
                assert r.status == status and r.by == "program", (args, r)
                assert [b["text"] for b in r.boxes] == ([f"Setup error {status}\n"] if rules else []), (args, r)
                assert mine.read_text() == "the first run's", (args, r)
            lines = log.read_text().splitlines()
            assert any(line.endswith("startup: running-setup event: failed, setup error 1618") for line in lines), lines
            assert lines[-1].endswith("exit: status 1618"), lines
            assert not any("temporary directory" in line for line in lines), lines
        finally:
            # The first run's window is closed as its title bar's X would.
            t.wine("taskkill", "/im", "setup.exe")
            waiting.join()
        assert first["run"].status == 0 and first["run"].by == "program", first["run"]
        assert not temp_dir_left(t), first["run"]
        # The first run let the event go at its exit.
        r = t.run(SETUP, "-en", steps=[LEAVE_WIZARD])
        assert r.status == 0, r


def test_preparation_tool() -> None:
    with private_test("startup_instprep") as t:
        # The tool is started only from the program's own folder: one in the
        # folder the run stands in (a Downloads folder, say) is someone else's.
        with_tool, without_tool, tool_only, empty = (t.path(d) for d in (
            "with-tool", "without-tool", "tool-only", "empty"))
        for d in (with_tool, without_tool, tool_only, empty):
            d.mkdir()
        for d in (with_tool, without_tool):
            shutil.copy(SETUP, d / "setup.exe")
        for d in (with_tool, tool_only):
            shutil.copy(INSTPREP, d / "instprep.exe")
        log = t.path("instprep.log")
        cases = [
            # program's folder, current directory, option, tool's exit status,
            # the run's status, its first box (None: the wizard)
            (with_tool, empty, "-IP", None, 0, None),
            (with_tool, tool_only, "-ip", "3", 108, "INSTPREP returned 3!\n"),
            (without_tool, tool_only, "-ip", None, 108, "Cannot start INSTPREP (errno=2)!\n"),
            (without_tool, empty, "-ip", None, 108, "Cannot start INSTPREP (errno=2)!\n"),
        ]
        for program, cwd, option, exit_status, status, box in cases:
            log.unlink(missing_ok=True)
            env = {"INSTPREP_LOG": t.win(log), **({"INSTPREP_EXIT": exit_status} if exit_status else {})}
            if box is None:
                r = t.run(program / "setup.exe", option, "-en", cwd=cwd, env=env, steps=[LEAVE_WIZARD])
            else:
                r = t.run(program / "setup.exe", option, "-en", cwd=cwd, env=env, rules=[
                    h.answer("ok", kind="msgbox", text=box), setup_error(108)])
                assert error_boxes(r)[0] == ("Installation error (PLN0).", box, "error"), (program, cwd, r)
                assert not temp_dir_left(t), (program, cwd, r)  # a failure after step 17 cleans up
            assert r.status == status, (program, cwd, r)
            ran = log.read_text().split() if log.exists() else None
            assert ran == (["instprep.exe", "-ni0", "-sy1"] if program == with_tool else None), (program, cwd, r)


@h.xp_only("it makes the program see Windows NT 3.51 and 98, which a 64-bit Windows 10 prefix "
           "cannot stand for")
def test_windows_versions() -> None:
    with private_test("startup_windows") as t:
        message = "Windows NT 4.0 or newer required for installation!"
        r = t.run(SETUP, "-en", windows_version="nt351", rules=[
            h.answer("ok", kind="msgbox", text=message), setup_error(102)])
        assert r.status == 102, r
        assert error_boxes(r)[0] == ("Installation error (PLN0).", message, "error"), r

        # Windows 98 passes: no administrator check, no service manager.
        r = t.run(SETUP, "-en", windows_version="win98", steps=[LEAVE_WIZARD])
        assert r.status == 0 and not r.boxes, r


def test_administrator_without_elevation() -> None:
    message = ("You don't have administrative rights on this system, or did not \n"
               "execute setup program at admin's level (Windows Vista or newer).\n"
               "Setup will be  aborted!")
    # Windows 7 in the XP prefix; the Windows 10 prefix is one of its own.
    version = "win7" if h.PREFIX_KIND == "xp" else None
    with private_test("startup_admin") as t:
        # Started by an administrator without "Run as administrator": the
        # limited token refuses.
        r = t.run(SETUP, "-en", windows_version=version, limited=True, rules=[
            h.answer("ok", kind="msgbox", text=message), setup_error(105)])
        assert r.status == 105, r
        assert error_boxes(r)[0] == ("Installation error (PLN0).", message, "error"), r
        assert not temp_dir_left(t), r
        # Elevated, as the manifest asks, the same administrator passes.
        r = t.run(SETUP, "-en", windows_version=version, steps=[LEAVE_WIZARD])
        assert r.status == 0 and r.by == "program" and not r.boxes, r
        assert not temp_dir_left(t), r


def test_a_link_in_the_temporary_directory_is_not_followed() -> None:
    # Wine shows a Unix symbolic link to a directory as a directory with the
    # reparse-point attribute, as Windows shows a junction.
    with private_test("startup_link") as t:
        outside = t.prefix.path / "drive_c" / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_text("not setup's")
        temp_dir(t).mkdir()
        (temp_dir(t) / "link").symlink_to(outside, target_is_directory=True)
        r = t.run(SETUP, "-en", steps=[LEAVE_WIZARD], rules=[
            h.answer("ok", kind="msgbox", text="Cannot create temporary directories!"), setup_error(106)])
        assert (outside / "keep.txt").read_text() == "not setup's", r


def test_a_file_or_link_in_place_of_the_temporary_directory_refuses() -> None:
    message = "Cannot create temporary directories!"
    with private_test("startup_tempdir") as t:
        outside = t.prefix.path / "drive_c" / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_text("not setup's")
        for plant in ("file", "link"):
            if plant == "file":
                temp_dir(t).write_text("not setup's")
            else:
                temp_dir(t).symlink_to(outside, target_is_directory=True)
            r = t.run(SETUP, "-en", rules=[h.answer("ok", kind="msgbox", text=message), setup_error(106)])
            assert r.status == 106, (plant, r)
            assert error_boxes(r) == [("Installation error (PLN0).", message, "error"),
                                      ("SETUP", "Setup error 106\n", "error")], (plant, r)
            assert (outside / "keep.txt").read_text() == "not setup's", (plant, r)
            assert temp_dir(t).is_symlink() or temp_dir(t).read_text() == "not setup's", (plant, r)
            temp_dir(t).unlink()


@h.xp_only(SCREEN_XP_ONLY)
def test_russian_messages() -> None:
    message = "Недостаточное разрешение экрана!\nДля установки нужно не менее 800x600."
    with private_test("startup_russian") as t:
        r = t.run(SETUP, russian=True, screen=(640, 480), rules=[
            h.answer("ok", kind="msgbox", text=message), setup_error(101, russian=True)])
        assert r.status == 101, r
        assert error_boxes(r) == [("ВНИМАНИЕ!", message, "error"),
                                  ("SETUP", "Ошибка программы установки 101", "error")], r
        # "-en" wins over the code page.
        r = t.run(SETUP, "-EN", russian=True, screen=(640, 480), rules=[
            h.answer("ok", kind="msgbox", caption="ATTENTION!"), setup_error(101)])
        assert r.status == 101, r


if __name__ == "__main__":
    sys.exit(h.main(globals()))
