"""What the source lints share: the C++ files of the tree and their text
with comments and string literals blanked out (line numbers kept)."""
import os
import re

ROOTS = ("player", "packages", "native", "tests", "bench")
SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def _blank(match: re.Match) -> str:
    return re.sub(r"[^\n]", " ", match.group(0))


def code_files(root: str, tops=ROOTS):
    """Yields (path relative to root, code text) for every C++ file under the tops."""
    for top in tops:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                yield os.path.relpath(path, root), STRING.sub(_blank, COMMENT.sub(_blank, text))


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


def report(found) -> int:
    """Prints the findings; the exit status: 1 when there are any."""
    for entry in found:
        print(entry)
    return 1 if found else 0
