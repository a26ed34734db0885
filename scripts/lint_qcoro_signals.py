#!/usr/bin/env python3
"""Finds QCoro's own signal and socket awaiting: any call of qCoro(...).

QCoro's signal awaiter resumes from inside the signal and can be reached by a
queued signal after the awaiter is gone (a use after free); its object
wrappers (qCoro(socket).connectToHost(...) and the like) await signals the same
way. Await signals with SignalAwaiter (player/foundation/async/signal_awaiter.h).

Usage: lint_qcoro_signals.py <source root>; exits 1 when it finds any.
"""
import re
import sys

from lint_sources import code_files, line_of, report

CALL = re.compile(r"\bqCoro\s*\(")


def main() -> int:
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = []
    for path, text in code_files(root, ("player", "packages", "native", "tests")):
        for match in CALL.finditer(text):
            found.append(f"{path}:{line_of(text, match.start())}: qCoro(...) awaits a signal inside QCoro; "
                         "use SignalAwaiter")
    return report(found)


if __name__ == "__main__":
    sys.exit(main())
