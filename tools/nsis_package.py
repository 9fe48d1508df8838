#!/usr/bin/env python3
"""Writes an NSIS script that installs a package the way setup.exe does: the
files of every section into the same places, the registry value, the
Start-menu shortcuts and, with --services, the services of environment 0; and
an uninstaller that removes them again: the files of [Files], or with /FULL
the whole directory.

    tools/nsis_package.py SCRIPT SECTIONS_DIR OUT.nsi --exe OUT.exe --reg-value NAME
                    [--cprt N] [--services]

SCRIPT is the package's setup script (code page 1251). The NSIS script uses
zlib, the compressor of makensis that the comparison is about.
"""

import argparse
import configparser
from pathlib import Path, PureWindowsPath


def read_script(path: Path) -> configparser.ConfigParser:
    ini = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",),
                                    comment_prefixes=(";",))
    ini.optionxform = str
    ini.read_string(path.read_bytes().decode("cp1251"))
    return ini


def get(ini, section: str, key: str, default: str = "") -> str:
    return ini.get(section, key, fallback=default).strip() if ini.has_section(section) else default


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("script", type=Path)
    ap.add_argument("sections", type=Path)
    ap.add_argument("out", type=Path)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--reg-value", required=True)
    ap.add_argument("--cprt", type=int, default=0)
    ap.add_argument("--services", action="store_true")
    a = ap.parse_args()
    ini = read_script(a.script)

    # A removal deletes the files that [Files] lists, as setup.exe's does;
    # the rest (configuration, data) goes only with /FULL.
    listed = {k.strip().lower() for k in ini.options("Files")} if ini.has_section("Files") else set()
    install, remove, dirs = [], [], set()
    for section in ini.options("ISections"):
        section = section.strip()
        sub = get(ini, f"Sec.{section}", "d")
        for f in sorted((a.sections / section).iterdir()):
            if not f.is_file():
                continue
            parts = [p for p in (sub, get(ini, f.name, "ASubDir")) if p]
            rel = "\\".join(parts)
            target = "$INSTDIR" + ("\\" + rel if rel else "")
            dirs.add(target)
            install += [f'  SetOutPath "{target}"', f'  File "{f.resolve()}"']
            if f.name.lower() in listed:
                remove.append(f'  Delete "{target}\\{f.name}"')

    shortcuts, shortcut_dirs = [], set()
    if ini.has_section("Start Menu"):
        for line in ini.options("Start Menu"):
            entry = ini.get("Start Menu", line).strip()
            link = get(ini, entry, f"elnk{a.cprt}")
            if not link or get(ini, entry, "spf", "-1") == "-1":
                continue
            target = get(ini, entry, "trg", entry)
            arg = get(ini, entry, "arg")
            folder = str(PureWindowsPath(link).parent)
            shortcut_dirs.add(folder)
            shortcuts.append(
                f'  CreateDirectory "$SMPROGRAMS\\{folder}"\n'
                f'  CreateShortcut "$SMPROGRAMS\\{link}.lnk" "$INSTDIR\\{target}" "{arg}"')
            remove.append(f'  Delete "$SMPROGRAMS\\{link}.lnk"')
    remove += [f'  RMDir "$SMPROGRAMS\\{d}"' for d in sorted(shortcut_dirs)]

    services, unservices = [], []
    if a.services and ini.has_section("ISvcs0"):
        for key in ini.options("ISvcs0"):
            env = ini.get("ISvcs0", key).strip()
            svc = f"Svc.{key.strip()}"
            name, image = get(ini, svc, "n"), get(ini, svc, "bin")
            where = "$INSTDIR" + ("\\" + get(ini, svc, "ap") if get(ini, svc, "ap") else "")
            kind = "kernel" if get(ini, svc, "t") == "1" else "own"
            start = {"2": "auto", "3": "demand", "4": "disabled"}.get(get(ini, f"Svcenv.{env}", "s"), "demand")
            services.append(f"  nsExec::Exec 'sc create {name} binPath= \"{where}\\{image}\" "
                            f"type= {kind} start= {start}'\n  Pop $0")
            unservices.append(f"  nsExec::Exec 'sc stop {name}'\n  Pop $0\n"
                              f"  nsExec::Exec 'sc delete {name}'\n  Pop $0")

    nl = "\n"
    a.out.write_text(f"""Unicode false
SetCompressor zlib
Name "Package"
OutFile "{a.exe}"
InstallDir "C:\\Package"
RequestExecutionLevel admin
!include FileFunc.nsh

Section
  SetShellVarContext all
{nl.join(install)}
  WriteRegStr HKLM "Software\\TessalyWorks" "{a.reg_value}" "$INSTDIR\\"
{nl.join(shortcuts)}
{nl.join(services)}
  WriteUninstaller "$INSTDIR\\uninst.exe"
SectionEnd

Section Uninstall
  SetShellVarContext all
{nl.join(unservices)}
{nl.join(remove)}
  DeleteRegValue HKLM "Software\\TessalyWorks" "{a.reg_value}"
  ${{GetParameters}} $0
  ClearErrors
  ${{GetOptions}} $0 "/FULL" $1
  IfErrors +2 0
  RMDir /r "$INSTDIR"
SectionEnd
""", encoding="cp1251")


if __name__ == "__main__":
    main()
