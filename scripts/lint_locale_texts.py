#!/usr/bin/env python3
"""Finds view models that build texts and would not follow a language change.

A model of player/presentation whose source reads currentAppLocalizations()
and whose header declares a QObject with properties hands texts to the views;
when the user picks another language those texts must change without a
restart. Each such class calls retranslateOnLocaleChange (app_locale_notifier.h)
in one of its own functions (constructor, attach, classBegin, start), or
derives from a base listed in RETRANSLATING_BASES that does it for it.

Usage: lint_locale_texts.py <source root>; prints each class that does not and
a count, and exits 1 when there is any.
"""
import os
import re
import sys

from lint_sources import code_files, line_of

# Bases whose own start-up follows the language for every derived model.
RETRANSLATING_BASES = {"SettingsViewModel"}
# Models beside text-building code that hold no text themselves.
WITHOUT_TEXTS = {
    "CastBarLayerModel",  # the cast bar's layout figures
    "LicencesModel",  # package names and licence texts, which stay as written
}

CLASS = re.compile(r"^class\s+(\w+)\s*(?:final\s*)?:\s*([^{]*)\{(.*?)^\};", re.S | re.M)


def models_of(header: str):
    """Yields (name, bases, offset) of the QObject classes with properties."""
    for match in CLASS.finditer(header):
        body = match.group(3)
        if "Q_OBJECT" in body and "Q_PROPERTY" in body:
            yield match.group(1), match.group(2), match.start()


def retranslates(source: str, name: str) -> bool:
    for match in re.finditer(r"^[^\n;]*\b%s::\w+\([^;{]*\{" % re.escape(name), source, re.M):
        end = source.find("\n}", match.end())
        if "retranslateOnLocaleChange(" in source[match.start():end if end >= 0 else len(source)]:
            return True
    return False


def main() -> int:
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    files = dict(code_files(root, ("player",)))
    found = []
    for path, source in sorted(files.items()):
        if not path.startswith(os.path.join("player", "presentation")) or not path.endswith(".cpp"):
            continue
        if path.endswith("_test.cpp") or "currentAppLocalizations(" not in source:
            continue
        header_path = path[: -len(".cpp")] + ".h"
        header = files.get(header_path)
        if header is None:
            continue
        for name, bases, offset in models_of(header):
            if name in WITHOUT_TEXTS or any(re.search(r"\b%s\b" % b, bases) for b in RETRANSLATING_BASES):
                continue
            if not retranslates(source, name):
                found.append(f"{header_path}:{line_of(header, offset)}: {name} builds texts but does not "
                             "follow the language; call retranslateOnLocaleChange in its constructor")
    for entry in found:
        print(entry)
    print(f"models that do not follow the language: {len(found)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
