#!/usr/bin/env python3
"""Finds lambdas with by-copy captures written inside a co_await expression.

g++ 12 destroys the captured copies of such a lambda twice (the lambda is a
temporary of the co_await's full expression), which frees memory that is
still in use. Bind the lambda or the awaitable to a local variable first:

    auto job = [name] { return work(name); };
    co_await runOnPool(job);

Captures by reference ("&", "&x") and "this" are fine: nothing is copied.
Usage: lint_coawait_lambdas.py <source root>; exits 1 when it finds any.
"""
import re
import sys

from lint_sources import code_files, line_of, report

LAMBDA = re.compile(r"\[([^\[\]]*)\]\s*(?:\(|\{|mutable\b)")


def copies(captures: str) -> bool:
    for capture in (c.strip() for c in captures.split(",")):
        if not capture or capture == "&" or capture.startswith("&") or capture == "this":
            continue
        return True
    return False


def statement_after(text: str, start: int) -> str:
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return text[start:i]
        elif c == ";" and depth == 0:
            return text[start:i]
    return text[start:]


def main() -> int:
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = []
    for path, text in code_files(root):
        for match in re.finditer(r"\bco_await\b", text):
            statement = statement_after(text, match.end())
            for lam in LAMBDA.finditer(statement):
                if copies(lam.group(1)):
                    found.append(f"{path}:{line_of(text, match.start())}: lambda [{lam.group(1)}] copies "
                                 "inside a co_await expression; bind it to a local first")
    return report(found)


if __name__ == "__main__":
    sys.exit(main())
