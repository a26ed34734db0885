#!/usr/bin/env python3
"""Rewrites player/l10n/catalogue/untranslated.json: for each translated
catalogue, the English keys it does not answer yet. The build shows English
for exactly these keys and fails on any other gap. It then prints what
scripts/l10n_check.py finds: values present but still equal to English, and
translations whose placeholders or plural forms differ.

Usage: scripts/l10n_untranslated.py [catalogue dir]
"""
import json
import os
import sys

import l10n_check

LOCALES = ['es', 'pt_BR', 'sr', 'cnr']


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    cat = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'player/l10n/catalogue')
    en = json.load(open(os.path.join(cat, 'en.json'), encoding='utf-8'))
    out = {}
    for loc in LOCALES:
        data = json.load(open(os.path.join(cat, loc + '.json'), encoding='utf-8'))
        out[loc] = [k for k in en if k not in data]
        print('%s: %d of %d keys present' % (loc, len(en) - len(out[loc]), len(en)))
    with open(os.path.join(cat, 'untranslated.json'), 'w', encoding='utf-8') as f:
        json.dump(out, f, indent=1)
        f.write('\n')
    report, faults = l10n_check.check(cat)
    for line in report + faults:
        print(line)


if __name__ == '__main__':
    main()
