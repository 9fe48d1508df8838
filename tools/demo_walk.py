#!/usr/bin/env python3
"""Walks the installer's wizard through an installation of the demo package
with the default choices, under the robot, and then through its removal,
and saves a picture of every page and question as PNG files: the directory
chooser first, then the installation, the previous-installation page in its
upgrade form, and the full removal.

    demo_walk.py OUTDIR [--russian] [--network] [--program SETUP_EXE]

With --network the installation goes onto "another computer": this one,
reached under its own name through its administrative share C$ (which the
walk gives the prefix); the computer browser picks it first.

Without --program it takes the stamped demo installer of the Windows build.
The walk runs in a copy of a Wine prefix of its own (build/demo-wineprefix,
made once and never run in, so it holds nothing that tests left), and the
copy is thrown away afterwards. The paths of the pictures are printed at the
end; the exit status is setup's.
"""

from __future__ import annotations

import argparse
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import harness as h  # noqa: E402

STAMPED = h.win_build("package/demo/setup-demo.exe")
BASE_PREFIX = h.BUILD / "demo-wineprefix"

def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir", type=Path)
    parser.add_argument("--russian", action="store_true")
    parser.add_argument("--network", action="store_true")
    parser.add_argument("--program", type=Path)
    args = parser.parse_args()
    language = ("ru" if args.russian else "en") + ("-network" if args.network else "")
    out = args.outdir.resolve() / language
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)

    with h.Test(f"demo_walk_{language}", private=True, base=BASE_PREFIX) as t:
        program = args.program.resolve() if args.program else STAMPED
        if not program.is_file():
            print(f"demo_walk: no installer {program}", file=sys.stderr)
            return 1
        pictures: list[Path] = []

        def shot(name: str) -> dict:
            path = t.path(f"{len(pictures) + 1:02d}-{name}.png")
            pictures.append(path)
            return h.picture(t.win(path))

        # Questions get Yes, messages OK: the default choices.
        rules = [h.answer("yes", kind="msgbox", controls=[6]),
                 h.answer("ok", kind="msgbox", controls=[1])]
        # A network installation names the target; the main walk leaves the
        # name out and picks this computer in the browser.
        named: list[str] = []
        browse: list[dict] = []
        if args.network:
            computer = t.admin_share()
            named = ["-ni" + computer]
            browse = [h.step(shot("browser"), h.press("ok"), kind="dialog", controls=[400, 401, 402, 403])]
            print(f"Network installation onto {computer} through {computer}\\C$ ...")
        print(f"Walking {program.name} ({'Russian' if args.russian else 'English'}) ...")
        # First a look at the directory chooser of the path page; then the
        # wizard is cancelled, so that the walk keeps the default directory.
        # (The chooser takes another directory, so that the path page shows a
        # change to act on.)
        look = t.run(program, *named, russian=args.russian, rules=rules, timeout=300, steps=[
            h.step(h.press("next"), kind="sheet", template=106),
            h.step(h.press(1005), template=107),
            h.step(shot("chooser"), h.select(1010, 1), h.press("ok"), kind="dialog", template=109),
            h.step(h.press("cancel"), kind="sheet", template=107)])
        if look.pending_steps or look.by != "program":
            print(f"demo_walk: the look at the chooser stopped ({look.reason}); log "
                  f"{look.log_path}", file=sys.stderr)
        # The default road of a fresh machine, each page as it first shows.
        steps = browse + [h.step(shot("welcome"), h.press("next"), kind="sheet", template=106),
                 h.step(shot("path"), h.press("next"), template=107),
                 h.step(shot("components"), h.press("next"), template=110),
                 h.step(shot("ready"), h.press("next"), template=111),
                 h.step(shot("finish"), h.press("finish"), template=112)]
        r = t.run(program, *(["-ni"] if args.network else []), russian=args.russian, rules=rules,
                  steps=steps, timeout=600)
        # The product is installed now: the welcome page offers to uninstall
        # it; the previous-installation page announces the upgrade, or, with
        # "Uninstall software" ticked, removes it, the user's data too.
        removal = None
        if r.by == "program" and not r.pending_steps:
            t.run(program, *named, russian=args.russian, rules=rules, timeout=300, steps=[
                h.step(h.press("next"), kind="sheet", template=106),
                h.step(shot("upgrade"), h.press("cancel"), template=108)])
            removal = t.run(program, *named, russian=args.russian, rules=rules, timeout=300, steps=[
                h.step(h.check(1078), shot("welcome-uninstall"), h.press("next"), kind="sheet",
                       template=106),
                h.step(shot("uninstall"), h.press("next"), template=108),
                h.step(shot("full-removal-question"), h.press("yes"), kind="msgbox", controls=[6, 7]),
                h.step(shot("uninstalled"), h.press("ok"), kind="msgbox", controls=[1])])
        for box in r.boxes + (removal.boxes if removal else []):
            print(f"  message: {box['caption']}: {box['text']}")
        if removal is not None:
            product = t.prefix.path / "drive_c" / "TessalyWorks"
            left = sorted(str(p.relative_to(product)) for p in product.rglob("*")) if product.exists() else []
            print("After the full removal C:\\TessalyWorks holds: " + (", ".join(left) or "nothing"))
        kept = []
        for p in pictures:
            if p.is_file():
                shutil.copy2(p, out / p.name)
                kept.append(out / p.name)
        if r.pending_steps or r.by != "program":
            print(f"demo_walk: the walk stopped ({r.reason}); log {r.log_path}", file=sys.stderr)
            print(r, file=sys.stderr)
        print("Pictures of the wizard:")
        for p in kept:
            print(f"  {p}")
        print(f"setup exited with status {r.status}.")
        if removal is None or removal.pending_steps or removal.by != "program":
            print(f"demo_walk: the removal stopped; log {removal.log_path if removal else '-'}",
                  file=sys.stderr)
            return 1
        return r.status if r.by == "program" and not r.pending_steps else 1


if __name__ == "__main__":
    sys.exit(main())
