#!/usr/bin/env python3
"""Finds JSON parsed outside the guarded readers.

Text from outside the process or from disk is read through parseJson or
scanJson (player/foundation/json) in App and through parse_json_text
(native/tavro_text) in the native library: they refuse ill-formed UTF-8,
nesting past 512 levels, numbers out of range and oversized texts before
nlohmann sees them. A direct nlohmann parse skips those checks (a body nested
100,000 levels deep overflows the stack when the value is copied).

Tests and benchmarks parse literals of their own and are not looked at.

Usage: lint_json_parse.py <source root>; exits 1 when it finds any.
"""
import re
import sys

from lint_sources import code_files, line_of, report

# json::parse, ordered_json::parse, Json::parse, basic_json<...>::parse,
# and the same for sax_parse, accept and the binary readers.
CALL = re.compile(r"\b(?:json|Json|ordered_json|basic_json\s*<[^;{}]*?>)\s*::\s*"
                  r"(?:parse|sax_parse|accept|from_cbor|from_msgpack|from_ubjson|from_bson|from_bjdata)\s*\(")
# String literals are blanked before matching, so a "..."_json literal shows
# as a lone _json suffix.
LITERAL = re.compile(r"(?<![\w.>:])_json\b")
HOMES = ("player/foundation/json/", "native/tavro_text/json_text.cpp")


def looked_at(path: str) -> bool:
    path = path.replace("\\", "/")
    if path.startswith(HOMES):
        return False
    if path.endswith(("_test.cpp", "_test.h")) or "/tests/" in "/" + path:
        return False
    return True


def main() -> int:
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = []
    for path, text in code_files(root, ("player", "packages", "native")):
        if not looked_at(path):
            continue
        for pattern in (CALL, LITERAL):
            for match in pattern.finditer(text):
                found.append(f"{path}:{line_of(text, match.start())}: JSON parsed directly; "
                             "use parseJson/scanJson (App) or parse_json_text (native)")
    if found:
        print(f"{len(found)} direct JSON parses")
    return report(found)


if __name__ == "__main__":
    sys.exit(main())
