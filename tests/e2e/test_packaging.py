"""What a release engineer does: pkf pack builds the package of a setup
script, pkf stamp puts it and the product identity into a copy of setup.exe,
and the stamped installer starts with that identity.

    python3 test_packaging.py CASE     (ctest: e2e_packaging_CASE)
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time
from pathlib import Path

import harness as h

PKF = h.win_build("tools/pkf/pkf.exe")
SETUP = h.win_build("setup/setup.exe")
# The Linux pkf, from the native build (the Makefile builds it before this one).
NATIVE_PKF = h.BUILD / "native" / "tools" / "pkf" / "pkf"
DEMO_SCRIPT = h.win_build("package/demo/orvnserv.ini")
DEMO_SECTIONS = h.win_build("package/demo/sections")
DEMO_INSTALLER = h.win_build("package/demo/setup-demo.exe")
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
DEMO_IDENTITY = ["--cprt", "0", "--name", "TS Server", "--name-ru", "Сервер TS", "--long-name",
                 "TessalyWorks Server 2.0", "--long-name-ru", "Сервер TessalyWorks 2.0", "--reg-value",
                 "TsServerPath"]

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
        # The digest of the package is beside it, and the resources start on a
        # page of the file, which Wine maps instead of reading it into memory.
        image = stamped.read_bytes()
        assert hashlib.sha256(out.read_bytes()).digest() in image
        assert section_raw_at(image, b".rsrc") % 4096 == 0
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


def native(*args: str | Path, env: dict[str, str] | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([str(NATIVE_PKF), *map(str, args)], capture_output=True, text=True, timeout=300,
                          env={**os.environ, **(env or {})})


def lines(text: str) -> list[str]:
    return text.replace("\r\n", "\n").splitlines()


def pe_field(image: bytes, offset: int) -> int:
    """A u32 of the PE headers, at an offset from the COFF file header."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0"
    return struct.unpack_from("<I", image, pe + 4 + offset)[0]


def section_raw_at(image: bytes, name: bytes) -> int:
    """Where a section's data starts in the file."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
    for header in range(pe + 24 + optional, pe + 24 + optional + 40 * count, 40):
        if image[header:header + 8].rstrip(b"\0") == name:
            return struct.unpack_from("<I", image, header + 20)[0]
    raise AssertionError(f"no section {name!r}")


CHECKSUM = 20 + 64      # in the optional header
SECURITY_DIR = 20 + 96 + 8 * 4


def both_pack_and_stamp(t: "h.Test", script: Path, sections: Path, identity: list[str], name: str):
    """Packs and stamps with pkf.exe under Wine and with the native pkf; the
    four files (native package, native installer, Windows package, Windows
    installer)."""
    made = []
    for side in ("native", "win"):
        package, installer = t.path(f"{name}-{side}.pkf"), t.path(f"{name}-{side}.exe")
        if side == "native":
            r = native("pack", script, sections, package, "--cprt", "0")
            assert r.returncode == 0, r
            r = native("stamp", SETUP, installer, "--package", package, *identity)
        else:
            r = t.wine(t.win(PKF), "pack", t.win(script), t.win(sections), t.win(package), "--cprt", "0")
            assert r.returncode == 0, r
            r = t.wine(t.win(PKF), "stamp", t.win(SETUP), t.win(installer), "--package", t.win(package), *identity,
                       env=UTF8)
        assert r.returncode == 0, (side, r)
        made += [package.read_bytes(), installer.read_bytes()]
    return made


def test_native_pkf_writes_what_pkf_exe_writes() -> None:
    with h.Test("native_same") as t:
        for name, identity in (
                ("demo", DEMO_IDENTITY),
                ("longest", ["--cprt", "1", "--name", "n" * 255, "--name-ru", "Ж" * 255, "--long-name", "L" * 255,
                             "--long-name-ru", "Д" * 255, "--reg-value", "r" * 259]),
                ("cp1251", ["--cprt", "7", "--name-ru", "ЁёЂђЃѓЉљЊњЌќЋћЏџЎўЈјҐґЄєЇїІіЅѕ№€«»–—…",
                            "--long-name-ru", "АаБбВвГгДдЕеЖжЗзИиЙйКкЛлМмНнОоПпРрСсТтУуФфХхЦцЧчШшЩщЪъЫыЬьЭэЮюЯя"])):
            native_pkf, native_exe, win_pkf, win_exe = both_pack_and_stamp(t, DEMO_SCRIPT, DEMO_SECTIONS, identity,
                                                                           name)
            assert native_pkf == win_pkf, name
            assert native_exe == win_exe, name
            for text in identity[3::2]:
                assert text.encode("cp1251") + b"\0" in native_exe, (name, text[:8])
        # The build made its demo installer so too.
        assert t.path("demo-native.exe").read_bytes() == DEMO_INSTALLER.read_bytes()

        # Both refuse alike, with the same words.
        package = t.path("demo-native.pkf")
        out = t.path("refused.exe")
        for option, value in (("--name", "n" * 256), ("--name-ru", "Сервер 漢"), ("--name-ru", "Café"),
                              ("--long-name-ru", "Д" * 256), ("--reg-value", "r" * 260)):
            r_native = native("stamp", SETUP, out, "--package", package, option, value)
            r_win = t.wine(t.win(PKF), "stamp", t.win(SETUP), t.win(out), "--package", t.win(package), option,
                           value, env=UTF8)
            assert r_native.returncode == r_win.returncode == 1, (option, r_native, r_win)
            assert lines(r_native.stderr) == lines(r_win.stderr) and r_native.stderr.startswith("pkf stamp: "), \
                (option, r_native, r_win)
            assert not out.exists(), option


def test_pack_refuses_alike_natively() -> None:
    with h.Test("native_refusals") as t:
        root = package_dir(t, with_data=False)
        script = root / "sections" / "Main" / "orvnserv.ini"
        out = root / "server.pkf"
        cases = (("", "pkf pack: section Data has no directory "),
                 ("data", "pkf pack: file base.db of [VolatileFiles] is in no section"),
                 ("cprt", "pkf pack: file only1.txt of [Files] is in no section"))
        for step, message in cases:
            if step == "data":
                (root / "sections" / "Data").mkdir()
            extra = ["--cprt", "1"] if step == "cprt" else []
            if step == "cprt":
                (root / "sections" / "Data" / "base.db").write_bytes(b"rows")
            r_native = native("pack", script, root / "sections", out, *extra)
            r_win = t.wine(t.win(PKF), "pack", t.win(script), t.win(root / "sections"), t.win(out), *extra)
            assert r_native.returncode == r_win.returncode == 1, (step, r_native, r_win)
            assert r_native.stderr.startswith(message) and r_win.stderr.startswith(message), (r_native, r_win)
            assert not out.exists()


def copy_package(source_script: Path, source_sections: Path, root: Path, reverse: bool, when: str) -> None:
    """The package's files under ROOT, each section's files made in name
    order or its reverse, every file then given the last-write time WHEN."""
    (root / "sections").mkdir(parents=True)
    shutil.copyfile(source_script, root / "orvnserv.ini")
    for section in sorted(p for p in source_sections.iterdir() if p.is_dir()):
        (root / "sections" / section.name).mkdir()
        for f in sorted(section.iterdir(), reverse=reverse):
            shutil.copyfile(f, root / "sections" / section.name / f.name)
    subprocess.run(["find", str(root), "-type", "f", "-exec", "touch", "-d", when, "{}", "+"], check=True)


def test_the_same_package_stamps_to_the_same_bytes() -> None:
    with h.Test("reproducible") as t:
        when = "2026-03-04 05:06:07 UTC"
        made = []
        for i, (tz, epoch) in enumerate((("UTC", "1"), ("Asia/Tokyo", "2000000000"))):
            root = t.path(f"copy{i}")
            copy_package(DEMO_SCRIPT, DEMO_SECTIONS, root, reverse=i == 1, when=when)
            env = {"TZ": tz, "SOURCE_DATE_EPOCH": epoch}
            assert native("pack", root / "orvnserv.ini", root / "sections", root / "server.pkf", env=env).returncode == 0
            assert native("stamp", SETUP, root / "setup.exe", "--package", root / "server.pkf", *DEMO_IDENTITY,
                          env=env).returncode == 0
            made.append(((root / "server.pkf").read_bytes(), (root / "setup.exe").read_bytes()))
            time.sleep(1.1)
        assert made[0] == made[1]
        # pkf.exe under Wine, later still, from the second copy: the same again.
        root = t.path("copy1")
        assert t.wine(t.win(PKF), "pack", t.win(root / "orvnserv.ini"), t.win(root / "sections"),
                      t.win(root / "win.pkf")).returncode == 0
        assert (root / "win.pkf").read_bytes() == made[0][0]
        # The times come from the files: another time of one file, another package.
        some = next((root / "sections").rglob("*.txt"))
        subprocess.run(["touch", "-d", "2026-03-04 05:06:09 UTC", str(some)], check=True)
        assert native("pack", root / "orvnserv.ini", root / "sections", root / "later.pkf").returncode == 0
        assert (root / "later.pkf").read_bytes() != made[0][0]


def test_setup_exe_carries_no_link_time_and_no_build_path() -> None:
    with h.Test("setup_reproducible") as t:
        image = SETUP.read_bytes()
        assert pe_field(image, 4) == 0, "TimeDateStamp"
        for path in {str(h.ROOT), str(h.BUILD), str(h.ROOT.resolve())}:
            assert path.encode() not in image, path
        # The final link again, into another directory: the same bytes.
        steps = (h.WIN_BUILD / "setup" / "CMakeFiles" / "setup.dir" / "link.txt").read_text().splitlines()
        link = next(line for line in steps if " -o setup.exe " in line)
        out = t.path("relinked", "setup.exe")
        out.parent.mkdir()
        link = link.replace(" -o setup.exe ", f" -o {out} ").replace("--out-implib,libsetup.dll.a",
                                                                       f"--out-implib,{out.parent}/libsetup.dll.a")
        subprocess.run(link, shell=True, check=True, cwd=h.WIN_BUILD / "setup")
        assert out.read_bytes() == image


def test_signed_installer_verifies_installs_and_is_not_restamped() -> None:
    with h.Test("signed", private=True) as t:
        key, cert = t.path("key.pem"), t.path("cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                        str(cert), "-days", "2", "-subj", "/CN=Packaging test",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        package = DEMO_INSTALLER.with_name("setup-demo.exe.pkf")
        stamped, signed = t.path("setup-demo.exe"), t.path("setup-signed.exe")
        assert native("stamp", SETUP, stamped, "--package", package, *DEMO_IDENTITY).returncode == 0
        r = subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", "TS Server",
                            "-in", str(stamped), "-out", str(signed)], capture_output=True, text=True)
        assert r.returncode == 0, r
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                           capture_output=True, text=True)
        assert r.returncode == 0 and "Signature verification: ok" in r.stdout, r
        assert pe_field(signed.read_bytes(), SECURITY_DIR + 4) > 0

        # Stamping the signed installer would void its signature: refused.
        again = t.path("again.exe")
        r = native("stamp", signed, again, "--package", package, *DEMO_IDENTITY)
        assert r.returncode == 1 and not again.exists(), r
        assert lines(r.stderr) == [f"pkf stamp: {signed} is signed; stamping would void its signature. Stamp the "
                                   "unsigned program and sign the stamped installer, or give --drop-signature"], r
        # Unless asked to drop it: the certificate table goes, and what is left
        # is the unsigned stamp but for the checksum that signing set.
        r = native("stamp", signed, again, "--package", package, *DEMO_IDENTITY, "--drop-signature")
        assert r.returncode == 0 and lines(r.stdout) == [f"pkf stamp: dropped the signature of {signed}"], r
        dropped, plain = again.read_bytes(), stamped.read_bytes()
        assert pe_field(dropped, SECURITY_DIR) == 0 and pe_field(dropped, SECURITY_DIR + 4) == 0
        pe = struct.unpack_from("<I", plain, 0x3C)[0]
        checksum = slice(pe + 4 + CHECKSUM, pe + 8 + CHECKSUM)
        assert len(dropped) == len(plain) and dropped[:checksum.start] + dropped[checksum.stop:] == \
            plain[:checksum.start] + plain[checksum.stop:]
        r = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(again)],
                           capture_output=True, text=True)
        assert r.returncode != 0, r

        # The signed installer finds and checks its package: an unattended
        # installation from it.
        target = t.path("Server")
        r = t.wine(t.win(signed), "-s", f"-dir:{t.win(target)}", "-noservices", env=UTF8, timeout=300)
        assert r.returncode == 0, r
        for rel in ("orvnserv.ini", "orvnsrv.exe", "zazizad.dll", "readme.txt"):
            assert (target / rel).is_file(), rel
        # Its uninstaller, made of the signed file, carries neither the package
        # nor the signature that would not cover it, and removes the installation.
        uninstaller = target / "tsuninst.exe"
        made = uninstaller.read_bytes()
        assert pe_field(made, SECURITY_DIR) == 0 and pe_field(made, SECURITY_DIR + 4) == 0
        assert len(made) < SETUP.stat().st_size + 64 * 1024 < signed.stat().st_size // 2, \
            (len(made), SETUP.stat().st_size, signed.stat().st_size)
        r = t.wine(t.win(uninstaller), "-s", "-uninstall", env=UTF8, timeout=300)
        assert r.returncode == 0, r
        assert not (target / "orvnsrv.exe").exists() and not uninstaller.exists()


if __name__ == "__main__":
    sys.exit(h.main(globals()))
