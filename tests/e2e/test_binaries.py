"""The binaries we ship, read as Windows reads them before anything runs: what
they import, and the application manifest of setup.exe.

    python3 test_binaries.py CASE     (ctest: e2e_binaries_CASE)

Wine exports every function whatever Windows version it reports, so no run
under Wine can show that a binary would not even load on an older Windows.
The import tables are therefore compared with what Windows 2000 exports
(windows2000_exports.txt, by library and name); anything newer must be looked
up at run time. A new import that Windows 2000 has goes into that list.
"""

from __future__ import annotations

import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import harness as h

SETUP = h.win_build("setup/setup.exe")
PROGRAMS = (SETUP, h.win_build("setup/setup-dev.exe"))
SHIPPED = (*PROGRAMS, h.win_build("package/demo/tssupgr.dll"))
# Libraries that Windows takes from its KnownDLLs (listed there, or imported
# by a listed one, which maps them there too), never from a searched
# directory. Any other import of an installer that runs elevated from a
# Downloads folder is looked for beside it first: a library planted there
# runs before the program's first line.
KNOWN_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL", "SHELL32.DLL", "OLE32.DLL",
              "OLEAUT32.DLL", "MSVCRT.DLL", "COMDLG32.DLL", "SHLWAPI.DLL"}
WINDOWS_2000 = Path(__file__).with_name("windows2000_exports.txt")
RT_MANIFEST = 24


def imports(binary: Path) -> set[str]:
    """'DLL function' for every import, '#n' for one by ordinal."""
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(binary)], check=True,
                          capture_output=True, text=True).stdout
    found: set[str] = set()
    dll = None
    for line in dump.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).upper()
            continue
        m = re.match(r"\t[0-9a-f]+\t +(\d+)  (\S+)", line)
        if dll and m:
            found.add(f"{dll} {'#' + m.group(1) if m.group(2) == '<none>' else m.group(2)}")
        elif not line.strip():
            continue
        elif not line.startswith("\t"):
            dll = None
    return found


def windows_2000() -> set[str]:
    lines = (l.split("#")[0].strip() for l in WINDOWS_2000.read_text().splitlines())
    return {" ".join(l.split()) for l in lines if l}


def test_imports_exist_on_windows_2000() -> None:
    allowed = windows_2000()
    for binary in SHIPPED:
        found = imports(binary)
        assert any(i.startswith("KERNEL32.DLL ") for i in found), (binary, found)
        newer = sorted(found - allowed)
        assert not newer, f"{binary.name} imports what Windows 2000 lacks: {newer}"


def test_programs_import_only_known_dlls() -> None:
    for program in PROGRAMS:
        libraries = {i.split()[0] for i in imports(program)}
        assert "KERNEL32.DLL" in libraries, (program, libraries)
        assert libraries <= KNOWN_DLLS, f"{program.name} imports from {sorted(libraries - KNOWN_DLLS)}"


def resource(binary: Path, type_id: int, name_id: int) -> bytes:
    """The first language of one resource of a 32-bit PE file."""
    data = binary.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections_count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    resources_rva, = struct.unpack_from("<I", data, optional + 96 + 2 * 8)
    sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
                for i in range(sections_count)]

    def offset(rva: int) -> int:
        for size, address, raw_size, raw in sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError(f"RVA {rva:#x} is in no section of {binary}")

    root = offset(resources_rva)

    def entries(directory: int) -> list[tuple[int, int]]:
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        return [struct.unpack_from("<II", data, directory + 16 + 8 * i) for i in range(named + numbered)]

    def child(directory: int, ident: int) -> int:
        for name, target in entries(directory):
            if name == ident:
                return root + (target & 0x7FFFFFFF)
        raise AssertionError(f"{binary.name} has no resource {type_id}/{name_id}")

    languages = child(child(root, type_id), name_id)
    leaf = root + entries(languages)[0][1]
    rva, size = struct.unpack_from("<II", data, leaf)
    return data[offset(rva):offset(rva) + size]


def test_manifest_asks_for_elevation_and_names_every_windows() -> None:
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v2": "urn:schemas-microsoft-com:asm.v2",
          "c": "urn:schemas-microsoft-com:compatibility.v1"}
    manifest = ET.fromstring(resource(SETUP, RT_MANIFEST, 1))
    levels = [e.get("level") for e in manifest.iterfind(
        "v2:trustInfo/v2:security/v2:requestedPrivileges/v2:requestedExecutionLevel", ns)]
    assert levels == ["requireAdministrator"], levels
    supported = {e.get("Id") for e in manifest.iterfind("c:compatibility/c:application/c:supportedOS", ns)}
    assert supported == {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
    }, supported


if __name__ == "__main__":
    sys.exit(h.main(globals()))
