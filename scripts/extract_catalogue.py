#!/usr/bin/env python3
"""Reads the reference English rows into a catalogue-shaped JSON file.

Usage: extract_catalogue.py <english_rows.txt> <out.json>

Each row of player/l10n/fixtures/english_rows.txt reads
"- `key` (`name`: type, ...): "text"". The rows are written as
{"key": {"text": ..., "args": [[name, type], ...]}} in file order, the form
the catalogue test compares en.json with. A row whose text is not quoted is
reported on stderr with a null text; a key given twice is reported too.
"""
import json
import re
import sys

ROW = re.compile(r'^- `([A-Za-z0-9]+)`(?: \(([^)]*)\))?: (.*)$')
ARG = re.compile(r'`?([A-Za-z0-9]+)`?\s*:\s*(integer|text)')


def parse_args(arg_list):
    if not arg_list:
        return []
    return [[m.group(1), m.group(2)] for m in ARG.finditer(arg_list)]


def main():
    src, out = sys.argv[1], sys.argv[2]
    rows = {}
    unquoted = []
    with open(src, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for line in lines:
        m = ROW.match(line)
        if not m:
            continue
        key, args, rest = m.group(1), parse_args(m.group(2)), m.group(3)
        if rest.startswith('"') and rest.endswith('"'):
            text = rest[1:-1]
        else:
            unquoted.append(key)
            text = None
        if key in rows:
            print('duplicate key', key, file=sys.stderr)
        rows[key] = {'text': text, 'args': args}
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(rows, f, ensure_ascii=False, indent=1)
    print(len(rows), 'keys;', len(unquoted), 'unquoted:', ' '.join(unquoted), file=sys.stderr)


if __name__ == '__main__':
    main()
