"""End-to-end harness: runs Windows programs under Wine through the robot.

A test makes a `Test` (its own directory under C:, and the Wine prefix it runs
in), runs programs with `Test.run(...)` and looks at the `Run` it gets back:

    import harness as h

    with h.Test("robot_example") as t:
        r = t.run(h.win_build("tests/robot/boxes.exe"), "msg:0x24:Setup:Go on?",
                  rules=[h.answer("no", caption="Setup", text="Go on?")])
        assert r.status == 7, r
        assert r.boxes[0]["icon"] == "question", r

A test script tests/e2e/test_NAME.py holds its cases as functions test_CASE
and ends with `sys.exit(h.main(globals()))`; ctest runs each case as its own
test e2e_NAME_CASE (cmake/e2e.cmake), by hand `python3 test_NAME.py CASE`.
Put the case table in the function, not near-copies of it.

A Run has `status` (the program's whole 32-bit exit status, or the robot's
own, see UNANSWERED...), `by` ("program" or "robot"), `boxes` (message
boxes: caption, text, icon, buttons), `windows` (every window state in
order), `states(n)`, `labelled(label)`, `actions`, `unanswered`,
`pending_steps`, `unused_rules`, `errors` and every log line in `lines`;
`control(window, id)` finds a control in a logged window, pages included.
`str(run)` is the whole log, made for assertion messages. The log format and
the scenario language are in tests/robot/README.md.

Prefixes. By default a test runs in the build tree's shared prefix (its
wineserver and Xvfb come from the ctest fixture `wine_env`), where tests run in
parallel. A test that changes Wine's configuration or the machine it shows
(Windows version, screen size, drives, registry values) asks for a private
prefix: `Test(name, private=True, drives=...)` makes a copy of the shared
prefix with its own wineserver and its own X server, so nothing it changes is
seen by any other test. The harness refuses such changes in the shared prefix.

The build tree has two shared prefixes, and SETUP_WINE_PREFIX chooses one
for the whole run: "xp" (the default), 32-bit Windows XP in build/wineprefix,
or "win10", 64-bit Windows 10 in build/wineprefix64, where the 32-bit
setup.exe runs under WOW64 (ctest runs the installation scripts in both, the
second time as e2e10_NAME_CASE). Private prefixes are copies of the chosen
one, so they keep its architecture. In the 64-bit prefix HKLM\Software has
two views; the registry methods read and write the one a 32-bit program
such as setup.exe sees (Wow6432Node), in either prefix the same way. A case
without meaning in the Windows 10 prefix is decorated with @xp_only(reason)
and skipped there (@only_in("win10", reason) the other way round).

Why: a virtual desktop's size is seen by every process of the wineserver while
that desktop lives (a 799x600 run makes a parallel run see 799x600 too), drive
letters and their types are read when the wineserver starts (a change needs a
restart), per-program Windows versions are keyed by the program's file name
(setup.exe in one test would be setup.exe in another), and registry values
are shared by every process of a wineserver. Locale (code page) is per
process and needs no isolation.

Standard library only. Paths: `win_path()` turns a Unix path under the
project (P:) or under a prefix's drive_c (C:) into the Windows path.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path, PureWindowsPath
from typing import Any, Iterable

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("SETUP_BUILD_ROOT", ROOT / "build")).resolve()
WIN_BUILD = BUILD / "win"
WINERUN = ROOT / "tools" / "winerun"
TESTENV = ROOT / "tools" / "testenv"
ROBOT = WIN_BUILD / "tests" / "robot" / "robot.exe"
BOXES = WIN_BUILD / "tests" / "robot" / "boxes.exe"
# The kind of the shared prefix this run uses (tools/prefixkind.sh).
PREFIX_KIND = os.environ.get("SETUP_WINE_PREFIX") or "xp"
if PREFIX_KIND not in ("xp", "win10"):
    raise SystemExit(f"SETUP_WINE_PREFIX={PREFIX_KIND!r}: xp or win10")
SHARED_PREFIX = BUILD / ("wineprefix64" if PREFIX_KIND == "win10" else "wineprefix")
PRIVATE_PREFIXES = BUILD / "testenv" / "prefixes"

# The robot's own exit statuses (see tests/robot/README.md).
UNANSWERED = 246
TIMED_OUT = 247
ACTION_FAILED = 248
START_FAILED = 249
USAGE = 250

# A case skipped in this prefix (ctest's SKIP_RETURN_CODE, cmake/e2e.cmake).
SKIPPED = 77

# Windows versions Wine knows by name, for `windows_version=`.
WINDOWS_VERSIONS = ("win10", "win81", "win8", "win2008r2", "win7", "win2008", "vista",
                    "win2003", "winxp64", "winxp", "win2k", "nt40", "nt351", "winme", "win98",
                    "win95", "win31")


# ----------------------------------------------------------------------------
# Scenario helpers: plain dicts, written to the robot as JSON.

def answer(press: Any, *, caption: str | None = None, text: str | None = None,
           kind: str | None = None, controls: Iterable[int] | None = None,
           once: bool = False, name: str | None = None) -> dict:
    """A rule answering a window: press a button by role ("yes", "ok", ...),
    by control id (1060) or by text (`{"text": "Да для всех"}`). caption and
    text are globs on the whole string (* and ?); once=True is used up by its
    first answer."""
    rule = _matcher(caption=caption, text=text, kind=kind, controls=controls)
    rule["press"] = press
    if once:
        rule["once"] = True
    if name:
        rule["name"] = name
    return rule


def step(*actions: dict, caption: str | None = None, text: str | None = None,
         kind: str | None = None, controls: Iterable[int] | None = None,
         template: int | None = None, cls: str | None = None,
         name: str | None = None) -> dict:
    """A step: waits for a window state that matches, then does the actions
    in order. Steps run one after the other; rules answer whatever comes."""
    s = _matcher(caption=caption, text=text, kind=kind, controls=controls,
                 template=template, cls=cls)
    s["do"] = list(actions)
    if name:
        s["name"] = name
    return s


def press(button: Any) -> dict:
    return {"press": button}


def check(control: int) -> dict:
    return {"check": control}


def uncheck(control: int) -> dict:
    return {"uncheck": control}


def set_text(control: int, text: str) -> dict:
    return {"set_text": text, "id": control}


def key(name: str) -> dict:
    """"escape" or "enter", sent to the window's focused control."""
    return {"key": name}


def close() -> dict:
    return {"close": True}


def log(label: str) -> dict:
    """Logs the window as it is now, with the label on the line."""
    return {"log": label}


def select(control: int, item: int | str) -> dict:
    """Chooses an item of a list box or combo box as a click does: by its
    position or by its text (a glob)."""
    return {"select": item, "id": control}


def double_click(control: int, item: int | str) -> dict:
    """Double-clicks an item of a list box, by position or text (a glob)."""
    return {"double_click": item, "id": control}


def picture(path: str) -> dict:
    """Saves a PNG picture of the window as the screen shows it, to a file
    given as Windows sees it (Test.win(path))."""
    return {"picture": path}


def _matcher(**fields: Any) -> dict:
    out = {}
    for k, v in fields.items():
        if v is None:
            continue
        if k == "controls":
            v = list(v)
        out["class" if k == "cls" else k] = v
    return out


# ----------------------------------------------------------------------------
# Paths

def win_build(relative: str) -> Path:
    """A file of the Windows build, e.g. win_build("setup/setup.exe")."""
    return WIN_BUILD / relative


def win_path(path: Path | str, prefix: "Prefix | None" = None) -> str:
    """The Windows path of a Unix path: under the project root it is on P:
    (a network drive), under the prefix's drive_c on C:."""
    p = Path(path).resolve()
    roots = []
    if prefix is not None:
        roots.append((prefix.path / "drive_c", "C:"))
    roots.append((SHARED_PREFIX / "drive_c", "C:"))
    roots.append((ROOT, "P:"))
    for root, drive in roots:
        try:
            rel = p.relative_to(root.resolve())
        except ValueError:
            continue
        return drive + "\\" + "\\".join(rel.parts)
    raise ValueError(f"{p} is on no drive that Wine sees (P: is {ROOT})")


def _program_path(program: Path | str, prefix: "Prefix") -> str:
    if isinstance(program, Path):
        return win_path(program, prefix)
    return program


# ----------------------------------------------------------------------------
# Prefixes

def _display() -> str | None:
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    f = BUILD / "testenv" / "display"
    return f.read_text().strip() if f.exists() else None


class Prefix:
    """A Wine prefix: the shared one or a private copy of it."""

    def __init__(self, path: Path, private: bool, display: str | None):
        self.path = path
        self.private = private
        self.display = display
        self._xvfb: subprocess.Popen | None = None
        self._is_64bit: bool | None = None

    @property
    def is_64bit(self) -> bool:
        """Whether this is a 64-bit Windows (the prefix's registry says so)."""
        if self._is_64bit is None:
            with open(self.path / "system.reg", encoding="utf-8", errors="replace") as f:
                head = [f.readline() for _ in range(5)]
            self._is_64bit = any(line.strip() == "#arch=win64" for line in head)
        return self._is_64bit

    def _view(self, native: bool) -> list[str]:
        # reg.exe's view of HKLM\Software: the 32-bit one that setup.exe
        # sees, or for Wine's own settings (native) the 64-bit one that
        # Wine's 64-bit parts read. Whichever reg.exe Wine starts, it is told.
        if not self.is_64bit:
            return []
        return ["/reg:64" if native else "/reg:32"]

    @classmethod
    def shared(cls) -> "Prefix":
        return cls(SHARED_PREFIX, False, _display())

    @classmethod
    def make_private(cls, name: str, drives: dict[str, tuple[Path | str, str]] | None = None,
                     base: Path | None = None) -> "Prefix":
        """A copy of the shared prefix (or of `base`, a prefix no test runs
        in) with its own wineserver and X server.
        drives: letter -> (Unix directory, type) with type one of "hd",
        "network", "cdrom", "floppy", "ramdisk"; they join C: and P:."""
        source = base or SHARED_PREFIX
        if not (source / "system.reg").exists():
            subprocess.run([str(WINERUN), "cmd", "/c", "exit"], check=True,
                           env=dict(os.environ, WINEPREFIX=str(source)),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        path = _instance_dir(PRIVATE_PREFIXES, name, _discard_private_prefix)
        _discard_private_prefix(path)
        _copy_prefix(source, path)
        prefix = cls(path, True, None)
        try:
            prefix._start_x()
            for letter, (target, kind) in (drives or {}).items():
                letter = letter.lower().rstrip(":")
                link = path / "dosdevices" / f"{letter}:"
                if link.is_symlink() or link.exists():
                    link.unlink()
                link.symlink_to(Path(target).resolve())
                prefix.reg_add(r"HKLM\Software\Wine\Drives", f"{letter}:", kind, native=True)
            # Drive types are read when the wineserver starts: start it now,
            # persistent, its streams away from whoever runs the tests.
            if drives:
                prefix._stop_server()
            subprocess.run(["wineserver", "-p"], env=prefix.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
        except BaseException:
            prefix.close()
            raise
        return prefix

    def _start_x(self) -> None:
        # Xvfb picks a free display itself and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp"], pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(write_fd)
            write_fd = -1
            with os.fdopen(read_fd, "r") as r:
                read_fd = -1
                number = r.readline().strip()
        finally:
            for fd in (read_fd, write_fd):
                if fd >= 0:
                    os.close(fd)
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start for a private prefix")
        self.display = f":{number}"
        (self.path / "xvfb.pid").write_text(str(self._xvfb.pid))

    def env(self, extra: dict[str, str] | None = None) -> dict[str, str]:
        env = dict(os.environ)
        env["WINEPREFIX"] = str(self.path)
        env["SETUP_BUILD_ROOT"] = str(BUILD)
        env.setdefault("WINEDEBUG", "-all")
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def wine(self, *args: str | bytes, env: dict[str, str] | None = None,
             cwd: Path | None = None, timeout: float | None = None
             ) -> subprocess.CompletedProcess:
        """Runs a Windows program (or Wine tool) in this prefix; output captured
        through files, so that Wine's own processes cannot hold a pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.run([os.fsencode(WINERUN), *args], env=self.env(env), cwd=cwd or ROOT,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(proc.args, proc.returncode,
                                               out.read().decode("utf-8", "replace"),
                                               err.read().decode("utf-8", "replace"))

    def _writable(self, what: str) -> None:
        if not self.private:
            raise RuntimeError(f"{what} changes the shared prefix, which tests share while "
                               "they run in parallel: use Test(..., private=True)")

    # Registry, through Wine's reg.exe with .reg files (UTF-16), so that any
    # text goes in and comes out unchanged. Keys as reg.exe takes them:
    # r"HKLM\Software\Vendor", r"HKCU\Software\Wine". In a 64-bit prefix
    # in the 32-bit view, as setup.exe sees the registry (native=True: the
    # 64-bit view, for Wine's own settings).
    def reg_values(self, key: str, *, native: bool = False) -> dict[str, Any] | None:
        """Every value of a key (None when the key is absent): name -> data,
        "" for the default value. REG_SZ/REG_EXPAND_SZ give str, REG_DWORD
        int, REG_MULTI_SZ list[str], other types bytes."""
        with tempfile.TemporaryDirectory(dir=self.path / "drive_c") as tmp:
            out = Path(tmp) / "export.reg"
            r = self.wine("reg", "export", key, win_path(out, self), "/y", *self._view(native))
            if r.returncode != 0 or not out.exists():
                return None
            return _parse_reg_export(out.read_bytes().decode("utf-16"), _full_key(key))

    def reg_query(self, key: str, value: str | None = None, *, native: bool = False) -> Any:
        """The data of one value (None when absent); value None: the default value."""
        values = self.reg_values(key, native=native)
        if values is None:
            return None
        wanted = (value or "").lower()
        for name, data in values.items():
            if name.lower() == wanted:
                return data
        return None

    def reg_add(self, key: str, value: str | None, data: str | int | bytes | list[str],
                kind: str | None = None, *, native: bool = False) -> None:
        """Sets a value (creating the key). The type follows the data (str:
        REG_SZ, int: REG_DWORD, bytes: REG_BINARY, list: REG_MULTI_SZ) unless
        kind says REG_EXPAND_SZ."""
        self._writable("reg_add")
        self._reg_import(f"[{_full_key(key)}]\r\n{_reg_name(value)}={_reg_data(data, kind)}\r\n",
                         native)

    def reg_delete(self, key: str, value: str | None = None, *, native: bool = False) -> None:
        """Deletes a value, or the whole key when value is None."""
        self._writable("reg_delete")
        if value is None:
            self._reg_import(f"[-{_full_key(key)}]\r\n", native)
        else:
            self._reg_import(f"[{_full_key(key)}]\r\n{_reg_name(value)}=-\r\n", native)

    def _reg_import(self, body: str, native: bool) -> None:
        text = "Windows Registry Editor Version 5.00\r\n\r\n" + body
        with tempfile.TemporaryDirectory(dir=self.path / "drive_c") as tmp:
            f = Path(tmp) / "import.reg"
            f.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
            r = self.wine("reg", "import", win_path(f, self), *self._view(native))
            if r.returncode != 0:
                raise RuntimeError(f"reg import failed: {r.stdout}{r.stderr}\n{text}")

    def set_windows_version(self, exe_name: str, version: str | None) -> None:
        """The Windows version Wine reports to programs of this file name
        (None: the prefix's default, Windows XP or Windows 10)."""
        key = rf"HKCU\Software\Wine\AppDefaults\{exe_name}"
        if version is None:
            self.reg_delete(key, "Version")
            return
        if version not in WINDOWS_VERSIONS:
            raise ValueError(f"unknown Windows version {version!r}")
        self.reg_add(key, "Version", version)

    def desktop_for_screen(self, width: int, height: int) -> str:
        """A virtual desktop of that size for the robot's --desktop. The name
        says the size, so a name never stands for two sizes."""
        self._writable("a screen size")
        name = f"robot-{width}x{height}"
        self.reg_add(r"HKCU\Software\Wine\Explorer\Desktops", name, f"{width}x{height}")
        return name

    def _stop_server(self) -> None:
        for flag in ("-k", "-w"):
            subprocess.run(["wineserver", flag], env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self, keep: bool = False) -> None:
        """Stops a private prefix's wineserver and X server and removes it,
        unless keep (or SETUP_KEEP_PREFIX is set)."""
        if self.private:
            self._stop_server()
            if self._xvfb is not None:
                self._xvfb.terminate()
                self._xvfb.wait()
                self._xvfb = None
            if keep or os.environ.get("SETUP_KEEP_PREFIX"):
                print(f"harness: kept the prefix {self.path}", file=sys.stderr)
            else:
                _remove_prefix_dir(self.path)


# Large read-only Wine files are linked, not copied; everything a program
# could write (registry, ini files, user folders) is copied.
_LINKED = {".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".tlb", ".msstyles",
           ".nls", ".ttf", ".ds", ".vxd", ".mui"}


def _copy_prefix(src: Path, dst: Path) -> None:
    def copy(s: str, d: str) -> None:
        sp = Path(s)
        try:
            if sp.suffix.lower() in _LINKED and "drive_c/windows" in sp.as_posix():
                os.link(s, d)
            else:
                shutil.copy2(s, d)
        except FileNotFoundError:
            pass  # a scratch file another test removed while the copy ran

    tmp = dst.with_name(dst.name + ".new")
    _remove_prefix_dir(tmp)
    tmp.parent.mkdir(parents=True, exist_ok=True)
    others_tests = (src / "drive_c").resolve()

    def ignore(directory: str, names: list[str]) -> list[str]:
        # Not the other tests' directories (end-to-end and unit), nor a
        # wineserver socket dir.
        return ["tests", "unit-tests"] if Path(directory).resolve() == others_tests else []

    try:
        shutil.copytree(src, tmp, symlinks=True, copy_function=copy, ignore=ignore)
    except shutil.Error as e:
        # Only what vanished while the copy ran (other tests' scratch
        # directories in the shared prefix) may be missing from the copy.
        gone = [err for err in e.args[0] if not os.path.lexists(err[0])]
        if len(gone) != len(e.args[0]):
            raise
    tmp.rename(dst)


def _remove_prefix_dir(path: Path) -> None:
    if path.exists() or path.is_symlink():
        shutil.rmtree(path, ignore_errors=True)


def _discard_private_prefix(path: Path) -> None:
    """Removes a private prefix a test left behind (killed, or kept after a
    failure), stopping its wineserver and X server first."""
    if not path.exists():
        return
    env = dict(os.environ, WINEPREFIX=str(path))
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid_file = path / "xvfb.pid"
    if pid_file.exists() and pid_file.read_text().strip().isdigit():
        try:
            os.kill(int(pid_file.read_text()), 15)
        except OSError:
            pass
    _remove_prefix_dir(path)


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _instance_dir(parent: Path, name: str, discard: Any) -> Path:
    """parent/NAME-PID: the test's own, even when two test runs share the
    build tree. Those of test processes that are gone are discarded first."""
    parent.mkdir(parents=True, exist_ok=True)
    for old in parent.glob(f"{name}-*"):
        pid = old.name[len(name) + 1:]
        if pid.isdigit() and int(pid) != os.getpid() and not _alive(int(pid)):
            discard(old)
    return parent / f"{name}-{os.getpid()}"


_ROOT_KEYS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER",
              "HKCR": "HKEY_CLASSES_ROOT", "HKU": "HKEY_USERS", "HKCC": "HKEY_CURRENT_CONFIG"}


def _full_key(key: str) -> str:
    root, _, rest = key.partition("\\")
    root = _ROOT_KEYS.get(root.upper(), root.upper())
    return root + ("\\" + rest.strip("\\") if rest.strip("\\") else "")


def _reg_string(s: str) -> str:
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _reg_name(value: str | None) -> str:
    return "@" if value is None else _reg_string(value)


def _reg_data(data: Any, kind: str | None) -> str:
    if kind == "REG_EXPAND_SZ":
        raw = (str(data) + "\0").encode("utf-16-le")
        return "hex(2):" + ",".join(f"{b:02x}" for b in raw)
    if isinstance(data, bool) or kind not in (None, "REG_SZ", "REG_DWORD", "REG_BINARY",
                                              "REG_MULTI_SZ"):
        raise ValueError(f"registry data {data!r} of kind {kind}")
    if isinstance(data, int):
        return f"dword:{data & 0xFFFFFFFF:08x}"
    if isinstance(data, bytes):
        return "hex:" + ",".join(f"{b:02x}" for b in data)
    if isinstance(data, list):
        raw = ("\0".join(data) + "\0\0").encode("utf-16-le")
        return "hex(7):" + ",".join(f"{b:02x}" for b in raw)
    return _reg_string(str(data))


def _parse_reg_export(text: str, key: str) -> dict[str, Any] | None:
    """The values of one key in reg.exe's export text."""
    lines = text.replace("\r\n", "\n").split("\n")
    joined: list[str] = []
    for line in lines:  # hex data continues over lines ending in a backslash
        if joined and joined[-1].endswith("\\") and not joined[-1].startswith('"'):
            joined[-1] = joined[-1][:-1] + line.strip()
        elif joined and re.search(r"=hex(\([0-9a-f]+\))?:.*\\$", joined[-1]):
            joined[-1] = joined[-1][:-1] + line.strip()
        else:
            joined.append(line)
    values: dict[str, Any] | None = None
    for line in joined:
        if line.startswith("["):
            if values is not None:
                break
            if line.strip()[1:-1].lower() == key.lower():
                values = {}
            continue
        if values is None or not line.strip():
            continue
        m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
        if not m:
            continue
        name = "" if m.group(1) == "@" else re.sub(r"\\(.)", r"\1", m.group(2))
        values[name] = _reg_value(m.group(3))
    return values


def _reg_value(v: str) -> Any:
    if v.startswith('"'):
        return re.sub(r"\\(.)", r"\1", v[1:-1])
    if v.startswith("dword:"):
        return int(v[6:], 16)
    m = re.match(r"hex(?:\(([0-9a-f]+)\))?:(.*)$", v)
    if not m:
        return v
    raw = bytes(int(b, 16) for b in m.group(2).split(",") if b.strip())
    kind = int(m.group(1), 16) if m.group(1) else 3
    # Wine's service manager has been seen to store a dependency list with a
    # stray byte after its end; the texts before it are what counts.
    text = raw[:len(raw) // 2 * 2].decode("utf-16-le", errors="replace")
    if kind in (1, 2):
        return text.rstrip("\0")
    if kind == 7:
        return [p for p in text.split("\0\0", 1)[0].split("\0") if p]
    return raw


# ----------------------------------------------------------------------------
# A robot run and what it saw

class Run:
    """The result of one robot run.

    status     the program's exit status (32 bits), or the robot's own status
               when the robot ended the run (by == "robot")
    by         "program" or "robot"; reason: why the robot ended it
    lines      every log line, parsed
    windows    every logged window state (message boxes and dialogs), in order
    boxes      message boxes, in order, each as first logged
    """

    def __init__(self, lines: list[dict], returncode: int, stderr: str, log_path: Path):
        self.lines = lines
        self.returncode = returncode
        self.stderr = stderr
        self.log_path = log_path
        exits = [l for l in lines if l.get("event") == "exit"]
        self.exit = exits[-1] if exits else None
        if self.exit is not None:
            self.status = int(self.exit["status"])
            self.by = self.exit.get("by")
            self.reason = self.exit.get("reason")
        else:
            self.status, self.by, self.reason = returncode, None, "no exit line"
        # States as they came; lines a log() action asked for are in labelled().
        self.windows = [l for l in lines if l.get("event") == "window" and "label" not in l]
        firsts: dict[int, dict] = {}
        for w in self.windows:
            firsts.setdefault(w["window"], w)
        self.boxes = [w for w in firsts.values() if w.get("kind") == "msgbox"]
        self.actions = [l for l in lines if l.get("event") == "action"]
        self.unanswered = [firsts[l["window"]] for l in lines if l.get("event") == "unanswered"]
        self.pending_steps = [l["step"] for l in lines if l.get("event") == "pending"]
        self.unused_rules = [l["rule"] for l in lines if l.get("event") == "unused"]
        self.errors = [l for l in lines if l.get("event") == "error" or "error" in l]
        start = [l for l in lines if l.get("event") == "start"]
        self.start = start[0] if start else {}

    def states(self, window: int) -> list[dict]:
        """Every logged state of one window, in order."""
        return [w for w in self.windows if w["window"] == window]

    def labelled(self, label: str) -> dict:
        """The window state logged by the scenario's log(label) action."""
        for w in self.lines:
            if w.get("event") == "window" and w.get("label") == label:
                return w
        raise KeyError(f"no window logged as {label!r}")

    def box_texts(self) -> list[str]:
        return [b["text"] for b in self.boxes]

    def __str__(self) -> str:
        return (f"robot run: status {self.status} by {self.by} ({self.reason}); log "
                f"{self.log_path}\n" + "\n".join(json.dumps(l, ensure_ascii=False)
                                                   for l in self.lines) +
                (f"\nstderr:\n{self.stderr}" if self.stderr.strip() else ""))

    __repr__ = __str__


def control(window: dict, control_id: int) -> dict:
    """A control of a logged window state by id, looking into child dialogs
    (property sheet pages) too; visible ones first."""
    found = []

    def walk(items: list[dict]) -> None:
        for c in items:
            if c["id"] == control_id & 0xFFFF:
                found.append(c)
            walk(c.get("controls", []))

    walk(window.get("controls", []))
    found.sort(key=lambda c: not c.get("visible"))
    if not found:
        raise KeyError(f"no control {control_id} in window {window.get('caption')!r}")
    return found[0]


# ----------------------------------------------------------------------------
# A test

def _safe_name(name: str) -> str:
    if not re.fullmatch(r"[A-Za-z0-9_.-]+", name):
        raise ValueError(f"test name {name!r}: letters, digits, _ . - only")
    return name


class Test:
    """One test's world: a prefix (shared or private) and an empty directory
    C:\\tests\\NAME-PID of its own. On leaving the `with` block the
    directory (and a private prefix) is removed, or kept when the block
    failed, for a look; the next run of the test removes what is kept."""

    def __init__(self, name: str, *, private: bool = False,
                 drives: dict[str, tuple[Path | str, str]] | None = None,
                 base: Path | None = None):
        self.name = _safe_name(name)
        if (drives or base) and not private:
            raise ValueError("drives and a base prefix need a private prefix (private=True)")
        self.prefix = Prefix.make_private(self.name, drives, base) if private else Prefix.shared()
        self.dir = _instance_dir(self.prefix.path / "drive_c" / "tests", self.name,
                                 lambda d: shutil.rmtree(d, ignore_errors=True))
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir.mkdir(parents=True)
        self._runs = 0

    def __enter__(self) -> "Test":
        return self

    def __exit__(self, exc_type: Any, *exc: Any) -> None:
        self.close(failed=exc_type is not None)

    def close(self, failed: bool = False) -> None:
        if failed:
            print(f"harness: kept {self.dir} ({self.winpath})", file=sys.stderr)
        elif not self.prefix.private:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.prefix.close(keep=failed)

    @property
    def winpath(self) -> str:
        """The test directory as Windows sees it (C:\\tests\\NAME-PID)."""
        return win_path(self.dir, self.prefix)

    def path(self, *parts: str) -> Path:
        """A path in the test directory (Unix side)."""
        return self.dir.joinpath(*parts)

    def win(self, path: Path | str) -> str:
        """The Windows path of a Unix path in this test's prefix or the project."""
        return win_path(path, self.prefix)

    # Registry and Wine settings, delegated to the prefix.
    def reg_query(self, key: str, value: str | None = None, *, native: bool = False) -> Any:
        return self.prefix.reg_query(key, value, native=native)

    def reg_values(self, key: str, *, native: bool = False) -> dict[str, Any] | None:
        return self.prefix.reg_values(key, native=native)

    def reg_add(self, key: str, value: str | None, data: Any, kind: str | None = None, *,
                native: bool = False) -> None:
        self.prefix.reg_add(key, value, data, kind, native=native)

    def reg_delete(self, key: str, value: str | None = None, *, native: bool = False) -> None:
        self.prefix.reg_delete(key, value, native=native)

    def wine(self, *args: str, **kw: Any) -> subprocess.CompletedProcess:
        return self.prefix.wine(*args, **kw)

    def start_service(self, name: str, timeout: float = 20) -> subprocess.CompletedProcess:
        """Starts a service as an administrator would and waits until the
        service manager reports it running: one still starting accepts no
        stop request yet. The result of "net start"."""
        started = self.wine("net", "start", name)
        deadline = time.monotonic() + timeout
        while "RUNNING" not in self.wine("sc", "query", name).stdout:
            assert time.monotonic() < deadline, f"service {name} did not reach RUNNING: {started}"
            time.sleep(0.1)
        return started

    def computer_name(self) -> str:
        """This computer's name as Windows programs see it (GetComputerNameA)."""
        return self.wine("cmd", "/c", "echo %COMPUTERNAME%").stdout.strip()

    def admin_share(self, letter: str = "c") -> str:
        """Gives this computer the administrative share of a drive, as every
        computer of a Windows network has one (Wine has none of its own):
        \\\\NAME\\C$\\... is then the prefix's drive C. Returns \\\\NAME, the
        name under which a network installation reaches this computer."""
        self.prefix._writable("an administrative share")
        name = self.computer_name()
        unc = self.prefix.path / "dosdevices" / "unc" / name.lower()
        unc.mkdir(parents=True, exist_ok=True)
        link = unc / f"{letter.lower()}$"
        if not link.is_symlink():
            link.symlink_to(f"../../{letter.lower()}:")
        return "\\\\" + name

    def run(self, program: Path | str, *args: str | Path, rules: list[dict] | None = None,
            steps: list[dict] | None = None, windows_version: str | None = None,
            russian: bool = False, screen: tuple[int, int] | None = None,
            env: dict[str, str] | None = None, timeout: float = 60,
            cwd: Path | None = None, limited: bool = False) -> Run:
        """Runs PROGRAM ARGS under the robot and returns what it saw.

        program, args    a Path (Unix, turned into P:\\ or C:\\) or a string as
                         Windows gets it
        rules, steps     the scenario (see answer(), step())
        windows_version  e.g. "nt351", "win98", "win7" for this program's
                         file name during the run (private prefix only)
        russian          run under the Russian locale (ANSI code page 1251)
        screen           (width, height) of a virtual desktop for the run
                         (private prefix only)
        env              more environment for the run
        timeout          the robot's time-out in seconds
        limited          start the program unelevated: with the limited half
                         of the administrator's token (robot --token limited)
        """
        self._runs += 1
        n = self._runs
        log_file = self.path(f"robot-{n}.log")
        scenario_file = self.path(f"robot-{n}.json")
        scenario_file.write_text(json.dumps({"rules": rules or [], "steps": steps or []},
                                            ensure_ascii=False), encoding="utf-8")
        program_win = _program_path(program, self.prefix)
        exe_name = PureWindowsPath(program_win).name
        robot_args = ["--scenario", self.win(scenario_file), "--log", self.win(log_file),
                      "--timeout", str(timeout)]
        if screen is not None:
            robot_args += ["--desktop", self.prefix.desktop_for_screen(*screen)]
        if limited:
            robot_args += ["--token", "limited"]
        # A known locale: Wine takes the ANSI code page from it and reads the
        # command line in its character set (UTF-8, or code page 1251).
        run_env = russian_locale() if russian else {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        run_env.update(env or {})
        charset = "cp1251" if russian else "utf-8"
        if windows_version is not None:
            self.prefix.set_windows_version(exe_name, windows_version)
        try:
            command = [win_path(ROBOT, self.prefix), *robot_args, "--", program_win,
                       *(self.win(a) if isinstance(a, Path) else a for a in args)]
            proc = self.prefix.wine(*[a.encode(charset) for a in command], env=run_env,
                                    cwd=cwd, timeout=timeout + 60)
        finally:
            if windows_version is not None:
                self.prefix.set_windows_version(exe_name, None)
        lines = []
        if log_file.exists():
            for raw in log_file.read_text(encoding="utf-8").splitlines():
                if raw.strip():
                    lines.append(json.loads(raw))
        return Run(lines, proc.returncode, proc.stderr, log_file)


def russian_locale() -> dict[str, str]:
    """Environment for the Russian locale with code page 1251 (Wine takes the
    ANSI code page from the Unix locale). Makes the private locale if needed."""
    loc = BUILD / "locale"
    if not (loc / "ru_RU.CP1251").is_dir():
        subprocess.run(["bash", str(TESTENV), "locale", str(BUILD)], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return {"LOCPATH": str(loc), "LANG": "ru_RU.CP1251", "LC_ALL": "ru_RU.CP1251"}


# ----------------------------------------------------------------------------
# Running a test script

class Skipped(Exception):
    """A case that has no meaning in this run's prefix."""


def only_in(kind: str, reason: str) -> Any:
    """Marks a case that has meaning only in the prefix of one kind ("xp" or
    "win10"); in the other it is skipped, saying why (ctest shows it as
    skipped)."""
    def mark(case: Any) -> Any:
        def run_case() -> None:
            if PREFIX_KIND != kind:
                raise Skipped(reason)
            case()
        run_case.__name__ = case.__name__
        run_case.__doc__ = case.__doc__
        return run_case
    return mark


def xp_only(reason: str) -> Any:
    """only_in("xp", reason)."""
    return only_in("xp", reason)

def main(namespace: dict[str, Any]) -> int:
    """Entry point of a test script whose cases are its functions test_CASE:

        if __name__ == "__main__":
            sys.exit(harness.main(globals()))

    `script.py CASE` runs one case (ctest runs each as its own test, see
    cmake/e2e.cmake); `script.py --list` names the cases. Outside ctest, with
    no test environment running, it starts one for the run (tools/testenv).
    """
    cases = sorted(n[5:] for n, f in namespace.items() if n.startswith("test_") and callable(f))
    args = sys.argv[1:]
    if args == ["--list"]:
        print("\n".join(cases))
        return 0
    if len(args) != 1 or args[0] not in cases:
        print(f"usage: {sys.argv[0]} CASE | --list\ncases: {' '.join(cases)}", file=sys.stderr)
        return 2
    own_env = _display() is None
    if own_env:
        subprocess.run(["bash", str(TESTENV), "start", str(BUILD)], check=True,
                       stdin=subprocess.DEVNULL)
    try:
        namespace["test_" + args[0]]()
    except Skipped as e:
        print(f"{args[0]}: skipped in the {PREFIX_KIND} prefix: {e}")
        return SKIPPED
    finally:
        if own_env:
            subprocess.run(["bash", str(TESTENV), "stop", str(BUILD)], stdin=subprocess.DEVNULL)
    print(f"{args[0]}: passed")
    return 0
