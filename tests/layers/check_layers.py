#!/usr/bin/env python3
"""Keeps the layers of docs/architecture.md: every #include of a library's sources names a header of
the library itself or of a library it may build on (the allow-list below, the table of the docs),
and no headless library includes a widget, WebEngine or print header.

Usage: check_layers.py --source-root DIR --binary-root DIR --forbidden-qt DIR... --lib NAME=FILE,FILE... ...
The files of each library come from the build (the targets' SOURCES), which takes a library's folder
whole: each library must be exactly one folder (with its private/ subfolder) and each folder one
library, so the tree shows the layers (a core/ folder is the headless library of the folder above).
Exits 1 and names every include or file that breaks a rule.
"""
import argparse
import os
import re
import sys

# What each library may include besides itself: the libraries below it. Keep in step with the table
# "What may include what" of docs/architecture.md.
ALLOWED = {
    "q_rtl": [],
    "q_win": ["q_rtl"],
    "q_inet": ["q_rtl"],
    "q_gui_core": ["q_rtl"],
    "q_gui": ["q_gui_core", "q_rtl"],
    "q_skin_core": ["q_gui_core", "q_rtl"],
    "q_skin": ["q_skin_core", "q_gui", "q_gui_core", "q_win", "q_rtl"],
    "q_framework_core": ["q_gui_core", "q_inet", "q_win", "q_rtl"],
    "q_framework": ["q_framework_core", "q_skin", "q_skin_core", "q_gui", "q_gui_core", "q_inet", "q_win", "q_rtl"],
    "q_downloads": ["q_framework_core", "q_inet", "q_win", "q_rtl"],
    "q_transcode_core": ["q_gui_core", "q_rtl"],
    "q_transcode": ["q_transcode_core", "q_gui", "q_gui_core", "q_win", "q_rtl"],
    "q_browser": ["q_gui", "q_gui_core", "q_win", "q_rtl"],
    "q_app_core": ["q_downloads", "q_transcode_core", "q_framework_core", "q_win", "q_rtl"],
    "q_app": ["q_app_core", "q_browser", "q_transcode", "q_transcode_core", "q_downloads", "q_framework",
              "q_framework_core", "q_skin", "q_skin_core", "q_gui", "q_gui_core", "q_inet", "q_win", "q_rtl"],
}
# The headless libraries: no widget, WebEngine or print header.
CORE = {"q_rtl", "q_win", "q_inet", "q_gui_core", "q_skin_core", "q_framework_core", "q_downloads",
        "q_transcode_core", "q_app_core"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Qt modules whose headers a headless library may not include, also when named with their module.
FORBIDDEN_MODULES = re.compile(r"^Qt(Widgets|WebEngine\w*|PrintSupport|SvgWidgets|OpenGLWidgets)/")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-root", required=True)
    ap.add_argument("--binary-root", required=True)
    ap.add_argument("--forbidden-qt", nargs="*", default=[])
    ap.add_argument("--lib", action="append", default=[])
    args = ap.parse_args()
    root = os.path.realpath(args.source_root)
    build = os.path.realpath(args.binary_root)
    # Only the modules' own folders: the Qt root beside them holds every module.
    forbidden = [d for arg in args.forbidden_qt for d in arg.split(";")
                 if FORBIDDEN_MODULES.match(os.path.basename(d.rstrip("/")) + "/")]

    owner = {}  # path relative to the source root -> library
    for spec in args.lib:
        name, _, files = spec.partition("=")
        if name not in ALLOWED:
            print(f"{name}: a library without a row in the allow-list of {__file__}")
            return 1
        for f in filter(None, files.split(",")):
            path = os.path.realpath(f if os.path.isabs(f) else os.path.join(root, f))
            # Generated files (moc, rules) live in the build folder, which may sit in the sources.
            if path.startswith(root + os.sep) and not path.startswith(build + os.sep) \
                    and path.endswith((".cpp", ".h", ".c", ".inc")):
                owner[os.path.relpath(path, root)] = name
    missing = sorted(set(ALLOWED) - {owner[f] for f in owner})
    if missing:
        print("libraries the build did not hand over: " + ", ".join(missing))
        return 1

    problems = check(root, owner, forbidden)
    for p in problems:
        print(p)
    print(f"{len(owner)} files of {len(ALLOWED)} libraries checked, {len(problems)} includes break the layers")
    return 1 if problems else 0


def folder_of(rel):
    """The folder a file belongs to: its own, or the one above its private/ folder."""
    d = os.path.dirname(rel)
    return os.path.dirname(d) if os.path.basename(d) == "private" else d


def check(root, owner, forbidden):
    """The files and includes that break a rule, one line each."""
    problems = []
    folders = {}  # library -> its folders
    libs = {}  # folder -> its libraries
    for rel, lib in owner.items():
        folders.setdefault(lib, set()).add(folder_of(rel))
        libs.setdefault(folder_of(rel), set()).add(lib)
    for lib, fs in sorted(folders.items()):
        if len(fs) > 1:
            problems.append(f"{lib}: a library spread over the folders {', '.join(sorted(fs))}")
    for folder, ls in sorted(libs.items()):
        if len(ls) > 1:
            problems.append(f"{folder}: a folder shared by the libraries {', '.join(sorted(ls))}")
    for rel, lib in sorted(owner.items()):
        headless = lib in CORE
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
            text = strip_comments(fh.read())
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                if headless and (FORBIDDEN_MODULES.match(name)
                                 or any(os.path.isfile(os.path.join(d, name)) for d in forbidden)):
                    problems.append(f"{rel}: <{name}> is a widget/WebEngine header in the headless {lib}")
                continue
            target = owner.get(os.path.normpath(name))
            if target is None:
                # A file no library lists (tables such as "private/ErrorTable.inc"): only from the
                # includer's own folder or below it, named from there or from the source root.
                here = os.path.dirname(rel)
                for candidate in (os.path.normpath(os.path.join(here, name)), os.path.normpath(name)):
                    if os.path.isfile(os.path.join(root, candidate)) and \
                            (candidate + os.sep).startswith(here + os.sep) and candidate not in owner:
                        break
                else:
                    candidate = None
                if candidate:
                    continue
                problems.append(f'{rel}: "{name}" belongs to no library')
                continue
            if target != lib and target not in ALLOWED[lib]:
                problems.append(f'{rel}: "{name}" of {target} is not below {lib}')
    return problems


def self_test():
    """The rules on a small made-up tree: each case names the includes of one skin core unit, or a
    file placed in a folder, and whether the check must find a fault."""
    import tempfile
    cases = [
        ("a headless unit on the canvas header", ['"platform/gui/core/Graphics.h"'], {}, False),
        ("a headless unit on another headless unit", ['"Components/skin/core/spBmp.h"'], {}, False),
        ("a headless unit on the controls header", ['"platform/gui/Controls.h"'], {}, True),
        ("a headless unit on a windowed skin unit", ['"Components/skin/SkinCtrls.h"'], {}, True),
        ("a headless unit on a widget header", ["<QWidget>"], {}, True),
        ("a private unit of the core library", [], {"Components/skin/core/private/spMore.h": "q_skin_core"},
         False),
        ("a core unit built into the windowed library", [], {"Components/skin/core/spMore.h": "q_skin"}, True),
        ("a windowed unit built into the core library", [], {"Components/skin/spMore.h": "q_skin_core"}, True),
    ]
    base = {"platform/gui/core/Graphics.h": "q_gui_core", "platform/gui/Controls.h": "q_gui",
            "Components/skin/core/spBmp.h": "q_skin_core", "Components/skin/SkinCtrls.h": "q_skin",
            "Components/skin/core/spCoreUtils.h": "q_skin_core"}
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        widgets = os.path.join(root, "qt", "QtWidgets")
        os.makedirs(widgets)
        open(os.path.join(widgets, "QWidget"), "w").close()
        for what, includes, extra, faulty in cases:
            files = dict(base, **extra)
            for rel in files:
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                open(os.path.join(root, rel), "w").close()
            with open(os.path.join(root, "Components/skin/core/spCoreUtils.h"), "w") as fh:
                fh.write("".join(f"#include {i}\n" for i in includes))
            found = check(root, files, [widgets])
            if bool(found) != faulty:
                print(f"self-test: {what}: {'missed' if faulty else 'wrongly found'} {found}")
                failed += 1
    print(f"self-test: {len(cases)} cases, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main())
