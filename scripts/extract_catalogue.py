#!/usr/bin/env python3
"""Pulls the English catalogue rows out of the localisation design text.

Usage: extract_catalogue.py <design.md> <out.json>

Reads every "- `key` (args): "text"" row of the catalogue sections and writes
them as {"key": {"text": ..., "args": [[name, type], ...]}} in file order.
Rows whose English text is described rather than quoted are reported on
stderr; they are filled in by hand in the committed catalogue.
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
    lines = open(src, encoding='utf-8').read().split('\n')
    rows = {}
    unquoted = []
    in_part = False
    in_data = False
    for line in lines:
        if line.startswith('# Part '):
            num = line.split()[2].rstrip(':')
            in_part = num.startswith('27.1') and num not in (
                '27.101', '27.102', '27.103', '27.104', '27.105')
            in_data = False
            continue
        if not in_part:
            continue
        if line.startswith('**Data model**'):
            in_data = True
            continue
        if line.startswith('**') or line.startswith('The other'):
            in_data = False
            continue
        if not in_data:
            continue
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
    print(len(rows), 'keys;', len(unquoted), 'described:', ' '.join(unquoted),
          file=sys.stderr)


if __name__ == '__main__':
    main()
