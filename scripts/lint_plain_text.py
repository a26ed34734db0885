#!/usr/bin/env python3
"""Finds QML text elements that would read outside text as markup.

A Text or Label reads its text as rich text whenever it looks like markup
(textFormat defaults to Text.AutoText): a title, a device name or a server's
error that holds "<img src=...>" would then fetch that address and "<b>" would
take effect. Every Text and Label therefore says `textFormat: Text.PlainText`,
unless its text is fixed: a catalogue message without arguments
(`l10n.messages.key`), a literal, or a choice between such texts. A TextEdit
or TextArea is plain unless it says otherwise, and may show markup only for a
fixed text too.

Usage: lint_plain_text.py <root> [<folder>...]; looks at the .qml files under
the folders (player and packages by default), prints each element that breaks
the rule and a count, and exits 1 when there is any.
"""
import os
import re
import sys

from lint_sources import report

DEFAULT_TOPS = ("player", "packages")
# Elements whose text format is Text.AutoText unless they set one.
AUTO_FORMAT = {"Text", "Label"}
# Elements that are plain by default and must stay so for outside text.
PLAIN_FORMAT = {"TextEdit", "TextArea"}
PLAIN = re.compile(r"^(?:Text|Label|TextEdit|TextArea)\.PlainText$")
CATALOGUE = re.compile(r"^l10n\.messages\.\w+$")
LITERAL = re.compile(r"^(?:\"[^\"\n]*\"|'[^'\n]*')$")
OBJECT = re.compile(r"(?:^|(?<=[:\[,]))[ \t]*((?:[A-Za-z_]\w*\.)*[A-Z]\w*)\s*\{", re.M)
BINDING = re.compile(r"(?:^|(?<=[;{]))[ \t]*([a-z_]\w*(?:\.\w+)*)[ \t]*:(?!:)", re.M)
PAIRS = {"{": "}", "(": ")", "[": "]"}


def code_of(text: str) -> str:
    """The text with comments blanked and string contents masked (same length)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'`":
            j = i + 1
            while j < n and text[j] != c and not (c != "`" and text[j] == "\n"):
                j += 2 if text[j] == "\\" else 1
            j = min(j, n - 1)
            # A template literal is never a fixed text: mark it as code.
            out.append(c + re.sub(r"[^\n]", "x", text[i + 1:j]) + c if c != "`" else "(" + " " * (j - i - 1) + ")")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(code: str, start: int) -> int:
    """The offset just past the bracket that closes the one at start."""
    stack = []
    for i in range(start, len(code)):
        c = code[i]
        if c in PAIRS:
            stack.append(PAIRS[c])
        elif stack and c == stack[-1]:
            stack.pop()
            if not stack:
                return i + 1
    return len(code)


def value_end(code: str, start: int) -> int:
    """The end of a binding's value starting at start: a block, or the
    expression up to the end of its line (continued while brackets are open,
    the line ends in an operator or the next one starts with one)."""
    i = start
    while i < len(code) and code[i] in " \t":
        i += 1
    if i < len(code) and code[i] == "{":
        return closing(code, i)
    depth = 0
    while i < len(code):
        c = code[i]
        if c in PAIRS:
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0 and c == ";":
            return i
        elif depth == 0 and c == "\n":
            before = code[start:i].rstrip()
            after = code[i + 1:].lstrip()
            if not (before.endswith(("+", "?", ":", "|", "&", ",", "=", "(", "-"))
                    or after.startswith(("?", ":", "+", ".", "||", "&&", "-"))):
                return i
        i += 1
    return i


def bindings(code: str, start: int, end: int):
    """Yields (name, value) of the bindings written directly in an object
    body spanning code[start:end] (not those of the objects inside it)."""
    i = start
    while i < end:
        c = code[i]
        if c in PAIRS:
            i = closing(code, i)
            continue
        if c == ";":
            i += 1
            continue
        match = BINDING.match(code, i)
        if match and match.end() <= end and (i == start or code[i - 1] in "\n;{ \t"):
            stop = value_end(code, match.end())
            yield match.group(1), (match.end(), stop)
            i = max(stop, match.end())
            continue
        # Not a binding (a declaration, a signal handler's name, a child's
        # type): go on at the next statement, line or bracket.
        stops = [p for p in (code.find(k, i, end) for k in "\n;{([") if p >= 0]
        nxt = min(stops, default=end)
        i = nxt + 1 if nxt < end and code[nxt] in "\n;" else nxt


def strip_parens(expr: str) -> str:
    expr = expr.strip()
    while expr.startswith("(") and closing(expr, 0) == len(expr):
        expr = expr[1:-1].strip()
    return expr


def split_ternary(expr: str):
    """(condition, then, else) when expr is a ternary at its top level."""
    depth, question = 0, -1
    nested = 0
    for i, c in enumerate(expr):
        if c in PAIRS:
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?" and expr[i + 1:i + 2] not in ("?", "."):
            if question < 0:
                question = i
            else:
                nested += 1
        elif depth == 0 and c == ":" and question >= 0:
            if nested:
                nested -= 1
            else:
                return expr[:question], expr[question + 1:i], expr[i + 1:]
    return None


def fixed(expr: str) -> bool:
    """Whether a text expression can only give texts the application wrote."""
    expr = strip_parens(expr)
    if expr.startswith("{") and expr.endswith("}"):
        body = expr[1:-1].strip()
        if body.startswith("return "):
            body = body[len("return "):]
        return bool(body) and fixed(body.rstrip(";"))
    if LITERAL.match(expr) or CATALOGUE.match(expr):
        return True
    parts = split_ternary(expr)
    return parts is not None and fixed(parts[1]) and fixed(parts[2])


def findings(path: str, text: str):
    code = code_of(text)
    for match in OBJECT.finditer(code):
        kind = match.group(1).rsplit(".", 1)[-1]
        if kind not in AUTO_FORMAT and kind not in PLAIN_FORMAT:
            continue
        brace = match.end() - 1
        end = closing(code, brace) - 1
        found = dict(bindings(code, brace + 1, end))
        shown = _value(code, found.get("text"))
        form = _value(code, found.get("textFormat"))
        line = code.count("\n", 0, match.start(1)) + 1
        where = f"{path}:{line}: {match.group(1)}"
        if shown is not None and fixed(shown):
            continue
        what = "text set from elsewhere" if shown is None else "text: " + _written(text, found["text"])
        if form is None and kind in AUTO_FORMAT:
            yield f"{where} ({what}) reads it as markup; add textFormat: Text.PlainText"
        elif form is not None and not PLAIN.match(form):
            yield f"{where} ({what}) shows it as {form}; only a fixed catalogue message may carry markup"


def _value(code: str, span):
    return None if span is None else code[span[0]:span[1]].strip()


def _written(text: str, span) -> str:
    """A binding's value as written, on one line."""
    shown = " ".join(text[span[0]:span[1]].split())
    return shown if len(shown) <= 60 else shown[:57] + "..."


def qml_files(root: str, tops):
    for top in tops:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(".qml"):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as handle:
                        yield os.path.relpath(path, root), handle.read()


def main() -> int:
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    tops = sys.argv[2:] or DEFAULT_TOPS
    found = [entry for path, text in sorted(qml_files(root, tops)) for entry in findings(path, text)]
    status = report(found)
    print(f"text elements that may read outside text as markup: {len(found)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
