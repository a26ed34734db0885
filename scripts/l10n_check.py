#!/usr/bin/env python3
"""Checks the translated catalogues against English beyond what the build
checks: values still equal to English, and messages whose placeholders or
plural and select forms differ from the English message.

Usage: scripts/l10n_check.py [catalogue dir]

Faults, each listed per locale and failing the run:
  * a value equal to the English text that same_as_english.txt does not
    list for that locale (a text left untranslated);
  * a listed value that is no longer the English text, or a listed key or
    locale the catalogues do not have;
  * a placeholder the English message has and the translation lacks, or the
    other way round;
  * a plural that drops a form of the English message (an exact "=N" form
    or a keyword), adds an exact form English lacks, or stands where English
    has none; the locale's own plural keywords (few, many, one) may be added;
  * a select whose cases differ from the English ones.
"""
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'player', 'l10n'))

from generate_catalogue import CatalogueError, parse, walk  # noqa: E402

LOCALES = ['es', 'pt_BR', 'sr', 'cnr']
ALLOWLIST = 'same_as_english.txt'


def template(value):
    return value if isinstance(value, str) else value['text']


def read_allowlist(path):
    """{locale: {key}} from lines "key locale...", "#" starting a comment."""
    listed = {loc: set() for loc in LOCALES}
    faults = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            key, locales = words[0], words[1:]
            if not locales:
                faults.append('%s:%d: "%s" names no catalogue' % (ALLOWLIST, number, key))
            for loc in locales:
                if loc not in listed:
                    faults.append('%s:%d: unknown catalogue "%s"' % (ALLOWLIST, number, loc))
                elif key in listed[loc]:
                    faults.append('%s:%d: "%s" is listed twice for %s' % (ALLOWLIST, number, key, loc))
                else:
                    listed[loc].add(key)
    return listed, faults


def choices(nodes, kind):
    """{argument: set of its forms or cases} over every plural or select."""
    found = {}
    for n in walk(nodes):
        if n[0] == kind:
            found.setdefault(n[1], set()).update(s for s, _ in n[2])
    return found


def names(nodes):
    return {n[1] for n in walk(nodes) if n[0] != 'text'}


def compare(key, english, translated):
    """The faults of one translated message against its English one."""
    faults = []
    if names(english) != names(translated):
        faults.append('%s: placeholders %s, English has %s'
                      % (key, sorted(names(translated)), sorted(names(english))))
    en_plurals, plurals = choices(english, 'plural'), choices(translated, 'plural')
    for arg, forms in sorted(plurals.items()):
        if arg not in en_plurals:
            faults.append('%s: "%s" is a plural here but not in English' % (key, arg))
    for arg, en_forms in sorted(en_plurals.items()):
        forms = plurals.get(arg)
        if forms is None:
            faults.append('%s: "%s" is a plural in English but not here' % (key, arg))
            continue
        dropped = en_forms - forms
        added = {f for f in forms - en_forms if f.startswith('=')}
        if dropped:
            faults.append('%s: "%s" drops the form %s of English'
                          % (key, arg, ', '.join(sorted(dropped))))
        if added:
            faults.append('%s: "%s" adds the form %s that English lacks'
                          % (key, arg, ', '.join(sorted(added))))
    en_selects, selects = choices(english, 'select'), choices(translated, 'select')
    for arg in sorted(set(en_selects) | set(selects)):
        if en_selects.get(arg) != selects.get(arg):
            faults.append('%s: the cases of "%s" differ from English' % (key, arg))
    return faults


def check(catalogue_dir):
    """(report lines, faults) for the catalogues in `catalogue_dir`."""
    def load(stem):
        with open(os.path.join(catalogue_dir, stem + '.json'), encoding='utf-8') as f:
            return json.load(f)

    en = load('en')
    listed, faults = read_allowlist(os.path.join(catalogue_dir, ALLOWLIST))
    report = []
    for loc in LOCALES:
        data = load(loc)
        same = []
        for key, value in en.items():
            if key not in data:
                continue  # the build's own check (untranslated.json) answers for gaps
            english, text = template(value), template(data[key])
            where = '%s [%s]' % (key, loc)
            if text == english:
                same.append(key)
                if key not in listed[loc]:
                    faults.append('%s: still the English text "%s"' % (where, english))
                continue
            if key in listed[loc]:
                faults.append('%s: listed in %s but translated' % (where, ALLOWLIST))
            try:
                faults.extend(compare(where, parse(english), parse(text)))
            except CatalogueError as e:
                faults.append('%s: %s' % (where, e))
        for key in sorted(listed[loc] - set(en)):
            faults.append('%s [%s]: listed in %s but not a key' % (key, loc, ALLOWLIST))
        report.append('%s: %d of %d values equal English, %d listed as meant'
                      % (loc, len(same), len(en), len(listed[loc])))
    return report, faults


def main():
    cat = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'player/l10n/catalogue')
    report, faults = check(cat)
    for line in report:
        print(line)
    for fault in faults:
        print(fault)
    if faults:
        print('%d catalogue faults' % len(faults))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
