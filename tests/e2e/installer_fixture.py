"""Small installers for end-to-end tests: a setup script and the files of each
section, packed with the Windows build's pkf.exe into a package, beside a
copy of the developer build setup-dev.exe, named setup.exe, that finds the
package through the developer shortcut (an "orvnserv.ini" next to the program
naming the build directory; the release setup.exe reads nothing there).

    inst = Installer(t, "fresh")                 # t: a harness.Test
    inst.section("Main", files={"a.exe": b"A"}, au=0)
    inst.section("Docs", files={"readme.txt": b"..."}, au=1, une="Documentation",
                 un="Документация")
    setup = inst.build()                         # Unix path of setup.exe
    r = t.run(setup, steps=[...])

The setup script is written in code page 1251, as the package tools write it.
"""

from __future__ import annotations

import shutil
from pathlib import Path
from typing import Any

import harness as h

PKF = h.win_build("tools/pkf/pkf.exe")
SETUP_DEV = h.win_build("setup/setup-dev.exe")
PREFIX = "fixture"

PRODUCT = {
    "ProductLongName": "Tessaly Test Server",
    "ProductLongNameR": "Тестовый сервер Тессали",
    "ProductName": "TestServer",
    "ProductNameR": "ТестСервер",
    "E-Mail": "support@tessaly.example",
}


class Installer:
    def __init__(self, test: "h.Test", name: str, *, version: str = "2.5",
                 build_time: str = "2026-12-01", default_dir: str = r":\Tessaly\Test",
                 default_dir64: str = r":\Tessaly\Test64",
                 reg_base_path: str | None = None, product: dict[str, str] | None = None,
                 extra: dict[str, dict[str, Any]] | None = None):
        self.test = test
        self.dir = test.path(name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self.version = version
        self.build_time = build_time
        self.default_dir = default_dir
        self.default_dir64 = default_dir64
        self.reg_base_path = reg_base_path
        self.product = dict(PRODUCT, **(product or {}))
        self.extra = extra or {}
        self.sections: list[tuple[str, dict[str, bytes], dict[str, Any]]] = []

    def section(self, name: str, files: dict[str, bytes | str] | None = None,
                **keys: Any) -> "Installer":
        """One section of the package; keys are its [Sec.name] keys (au, se,
        anp, snf, une, un, d)."""
        data = {k: v.encode("cp1251") if isinstance(v, str) else v
                for k, v in (files or {}).items()}
        self.sections.append((name, data, keys))
        return self

    def script(self) -> str:
        info = {"Version": self.version, "BuildTime": self.build_time}
        if self.reg_base_path is not None:
            info["RegBasePath"] = self.reg_base_path
        parts = {"Info": info,
                 "Cprt0": {"6": "Cprt0", **self.product, "0DefaultInstDir": self.default_dir,
                           "0DefaultInstDir64": self.default_dir64},
                 "ISections": {name: "1" for name, _, _ in self.sections}}
        for name, _, keys in self.sections:
            parts[f"Sec.{name}"] = {k: str(v) for k, v in keys.items()}
        files = {f: f for _, data, _ in self.sections for f in data if f != "orvnserv.ini"}
        files["orvnserv.ini"] = "orvnserv.ini"
        parts["Files"] = files
        for section, keys in self.extra.items():
            parts[section] = {k: str(v) for k, v in keys.items()}
        return "".join(f"[{s}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items()) + "\r\n"
                       for s, keys in parts.items())

    def build(self) -> Path:
        """Writes the package and the program; returns the program's path."""
        if not self.sections:
            raise ValueError("an installer needs at least one section")
        work = self.dir / "work"
        package_dir = self.dir / "build" / f"_{PREFIX}"
        package_dir.mkdir(parents=True)
        archives = []
        for i, (name, data, _) in enumerate(self.sections):
            files_dir = work / f"files-{name}"
            files_dir.mkdir(parents=True)
            contents = dict(data)
            if i == 0:
                contents["orvnserv.ini"] = self.script().encode("cp1251")
            paths = []
            for fname, blob in contents.items():
                (files_dir / fname).write_bytes(blob)
                paths.append(self.test.win(files_dir / fname))
            archive = work / name
            self._pkf("create", self.test.win(archive), *paths)
            archives.append(self.test.win(archive))
        self._pkf("create", self.test.win(package_dir / "server.pkf"), *archives)

        # Named as the release program is: Wine keys per-program settings by
        # file name.
        program = self.dir / "setup.exe"
        shutil.copy2(SETUP_DEV, program)
        shortcut = (f"[Info]\r\nNewInstDir={self.test.win(self.dir / 'build')}\r\n\r\n"
                    f"[Cprt0]\r\nSetupExePfx={PREFIX}\r\n")
        (self.dir / "orvnserv.ini").write_bytes(shortcut.encode("cp1251"))
        return program

    def _pkf(self, *args: str) -> None:
        r = self.test.wine(self.test.win(PKF), *args)
        if r.returncode != 0:
            raise RuntimeError(f"pkf {' '.join(args)}: {r.stdout}{r.stderr}")
