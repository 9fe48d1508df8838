"""What a release engineer does: pkf pack builds the package of a setup
script, pkf stamp puts it and the product identity into a copy of setup.exe,
and the stamped installer starts with that identity.

    python3 test_packaging.py CASE     (ctest: e2e_packaging_CASE)
"""

import sys

import harness as h

PKF = h.win_build("tools/pkf/pkf.exe")
SETUP = h.win_build("setup/setup.exe")

SCRIPT = ("[Info]\r\nVersion=2.1\r\n[ISections]\r\nMain=1\r\nData=1\r\n"
          "[Files]\r\nsrv.exe=srv.exe\r\nonly1.txt=only1.txt\r\nlogs=logs\r\n"
          "[only1.txt]\r\nUtm=1\r\n[logs]\r\nType=dir\r\n[VolatileFiles]\r\nbase.db=base.db\r\n")


def package_dir(t: "h.Test", with_data: bool = True):
    root = t.path("pkg")
    (root / "sections" / "Main").mkdir(parents=True)
    (root / "sections" / "Main" / "srv.exe").write_bytes(b"MZ program")
    (root / "sections" / "Main" / "orvnserv.ini").write_bytes(SCRIPT.encode("cp1251"))
    if with_data:
        (root / "sections" / "Data").mkdir()
        (root / "sections" / "Data" / "base.db").write_bytes(b"rows " * 1000)
    return root


def test_pack_builds_one_archive_per_section_in_script_order() -> None:
    with h.Test("pack_ok") as t:
        root = package_dir(t)
        out = root / "server.pkf"
        script = t.win(root / "sections" / "Main" / "orvnserv.ini")
        r = t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out))
        assert r.returncode == 0, r
        listed = t.wine(t.win(PKF), "list", t.win(out))
        assert listed.stdout.split() == ["Main", "Data"], listed
        assert not (root / "server.pkf.sections").exists()


def test_pack_refuses_a_missing_section_or_file() -> None:
    with h.Test("pack_refused") as t:
        root = package_dir(t, with_data=False)
        out = root / "server.pkf"
        script = t.win(root / "sections" / "Main" / "orvnserv.ini")
        r = t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out))
        assert r.returncode == 1 and "section Data has no directory" in r.stderr, r
        assert not out.exists()

        (root / "sections" / "Data").mkdir()
        r = t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out))
        assert r.returncode == 1 and "file base.db of [VolatileFiles] is in no section" in r.stderr, r
        assert not out.exists()

        # A file of another variant is not required, until that variant is packed.
        (root / "sections" / "Data" / "base.db").write_bytes(b"rows")
        r = t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out), "--cprt", "1")
        assert r.returncode == 1 and "file only1.txt of [Files] is in no section" in r.stderr, r
        r = t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out), "--cprt", "0")
        assert r.returncode == 0, r


def test_stamped_installer_carries_the_identity() -> None:
    with h.Test("stamp", private=True) as t:
        root = package_dir(t)
        out = root / "server.pkf"
        script = t.win(root / "sections" / "Main" / "orvnserv.ini")
        assert t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(out)).returncode == 0
        stamped = root / "setup-stamped.exe"
        r = t.wine(t.win(PKF), "stamp", t.win(SETUP), t.win(stamped), "--package", t.win(out), "--cprt", "1",
                   "--name", "Stamped", "--name-ru", "Штамп", "--long-name", "Stamped Server",
                   "--long-name-ru", "Сервер со штампом", "--reg-value", "StampPath",
                   env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        assert r.returncode == 0, r
        # Past start-up, the welcome page names the product by the stamped names.
        r = t.run(stamped, "-en", steps=[h.step(h.log("welcome"), h.press("cancel"), kind="sheet", template=106)])
        assert r.status == 0, r
        assert h.control(r.labelled("welcome"), 1001)["text"] == "Welcome to the installation of Stamped Server.", r
        r = t.run(stamped, russian=True, steps=[h.step(h.log("welcome"), h.press("cancel"), kind="sheet",
                                                       template=106)])
        assert "Сервер со штампом" in h.control(r.labelled("welcome"), 1001)["text"], r
        # An error box carries the long name: a preparation tool that is not there.
        for russian, caption in ((False, "Installation error (Stamped Server)."),
                                 (True, "Ошибка при установке Сервер со штампом.")):
            r = t.run(stamped, "-ip", russian=russian, cwd=t.path(), rules=[
                h.answer("ok", kind="msgbox", caption="*", text="*", once=False)])
            assert r.status == 108 and r.boxes[0]["caption"] == caption, r


def test_stamp_refuses_a_name_that_does_not_fit() -> None:
    with h.Test("stamp_refused") as t:
        root = package_dir(t)
        package = root / "server.pkf"
        script = t.win(root / "sections" / "Main" / "orvnserv.ini")
        assert t.wine(t.win(PKF), "pack", script, t.win(root / "sections"), t.win(package)).returncode == 0
        stamped = root / "setup-stamped.exe"
        utf8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

        def stamp(*identity: str):
            return t.wine(t.win(PKF), "stamp", t.win(SETUP), t.win(stamped), "--package", t.win(package),
                          *identity, env=utf8)

        for option, value, message in (
                ("--name", "n" * 256, "--name has 256 characters; the installer reads at most 255 of resource PN00"),
                ("--long-name-ru", "Д" * 256,
                 "--long-name-ru has 256 characters; the installer reads at most 255 of resource PLNR"),
                ("--reg-value", "r" * 260,
                 "--reg-value has 260 characters; the installer reads at most 259 of resource RBP"),
                ("--name-ru", "Сервер 漢", "--name-ru has letters that code page 1251 does not hold")):
            r = stamp(option, value)
            assert r.returncode == 1 and "pkf stamp: " + message in r.stderr, (option, r)
            assert not stamped.exists(), option

        # At the limits every text is stamped whole.
        r = stamp("--name", "n" * 255, "--long-name-ru", "Д" * 255, "--reg-value", "r" * 259)
        assert r.returncode == 0, r
        image = stamped.read_bytes()
        for text in (b"n" * 255, "Д".encode("cp1251") * 255, b"r" * 259):
            assert text + b"\0" in image, text[:8]


if __name__ == "__main__":
    sys.exit(h.main(globals()))
