#!/usr/bin/env python3
"""Compiles the message catalogues into C++.

Usage: generate_catalogue.py <catalogue dir> <output dir>

Reads en.json (the source language: every key, its placeholders and their
types) and the translated catalogues, checks them, and writes
app_localizations.h/.cpp (one accessor per key, one class per locale) and
app_texts_object.h/.cpp (the same accessors on a QObject for QML).

Checks, each failing the build:
  * every template parses (MessageFormat subset: plain arguments,
    "{n, number}", plural with =N / keyword forms, select);
  * every locale answers every key, unless the key is listed for that locale
    in untranslated.json (it then shows the English text); a listed key that
    the locale does translate is an error too, so the list stays honest;
  * no locale has a key that English lacks;
  * every locale uses exactly the placeholders of the English template;
  * plural forms use only the keywords of the locale's plural rule and have an
    "other" form; selects have an "other" case;
  * plural and number arguments are integers, select arguments are texts.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))

from generated_file import write_if_changed  # noqa: E402

# Catalogue file stem -> (class name, plural keywords the locale's rule knows).
LOCALES = [
    ('en', 'AppLocalizationsEn', {'one', 'other'}),
    ('es', 'AppLocalizationsEs', {'one', 'many', 'other'}),
    ('pt_BR', 'AppLocalizationsPtBr', {'one', 'many', 'other'}),
    ('sr', 'AppLocalizationsSr', {'one', 'few', 'other'}),
    ('cnr', 'AppLocalizationsCnr', {'one', 'few', 'other'}),
]
CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other']


class CatalogueError(Exception):
    pass


# ---------------------------------------------------------------- parsing

class Parser:
    """Parses one template into nodes:
        ('text', str) | ('arg', name) | ('number', name)
        | ('plural', name, [(selector, nodes)]) | ('select', name, [(sel, nodes)])
    Apostrophes follow the usual rule: "''" is one apostrophe, an apostrophe
    before "{" or "}" starts quoted literal text, any other is literal."""

    def __init__(self, src):
        self.s = src
        self.i = 0

    def fail(self, why):
        raise CatalogueError('%s at offset %d' % (why, self.i))

    def message(self, nested):
        nodes = []
        buf = []
        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c == "'":
                nxt = s[self.i + 1] if self.i + 1 < len(s) else ''
                if nxt == "'":
                    buf.append("'")
                    self.i += 2
                elif nxt in '{}':
                    end = s.find("'", self.i + 1)
                    if end < 0:
                        self.fail('unterminated quote')
                    buf.append(s[self.i + 1:end])
                    self.i = end + 1
                else:
                    buf.append("'")
                    self.i += 1
            elif c == '{':
                if buf:
                    nodes.append(('text', ''.join(buf)))
                    buf = []
                nodes.append(self.placeholder())
            elif c == '}':
                if not nested:
                    self.fail('unbalanced "}"')
                break
            else:
                buf.append(c)
                self.i += 1
        if buf:
            nodes.append(('text', ''.join(buf)))
        return nodes

    def skip_ws(self):
        while self.i < len(self.s) and self.s[self.i] in ' \t\n':
            self.i += 1

    def word(self):
        self.skip_ws()
        start = self.i
        while self.i < len(self.s) and (self.s[self.i].isalnum() or self.s[self.i] in '_='):
            self.i += 1
        if start == self.i:
            self.fail('expected a name')
        return self.s[start:self.i]

    def expect(self, c):
        self.skip_ws()
        if self.i >= len(self.s) or self.s[self.i] != c:
            self.fail('expected "%s"' % c)
        self.i += 1

    def placeholder(self):
        self.expect('{')
        name = self.word()
        self.skip_ws()
        if self.s[self.i:self.i + 1] == '}':
            self.i += 1
            return ('arg', name)
        self.expect(',')
        kind = self.word()
        self.skip_ws()
        if kind == 'number':
            self.expect('}')
            return ('number', name)
        if kind not in ('plural', 'select'):
            self.fail('unknown argument type "%s"' % kind)
        self.expect(',')
        branches = []
        while True:
            self.skip_ws()
            if self.s[self.i:self.i + 1] == '}':
                self.i += 1
                break
            sel = self.word()
            self.expect('{')
            body = self.message(True)
            self.expect('}')
            branches.append((sel, body))
        if not branches:
            self.fail('no forms')
        return (kind, name, branches)


def parse(src):
    p = Parser(src)
    nodes = p.message(False)
    if p.i != len(src):
        p.fail('trailing text')
    return nodes


def walk(nodes):
    for n in nodes:
        yield n
        if n[0] in ('plural', 'select'):
            for _, body in n[2]:
                yield from walk(body)


def used_names(nodes):
    return {n[1] for n in walk(nodes) if n[0] != 'text'}


def check(key, locale, nodes, args, keywords):
    where = '%s [%s]' % (key, locale)
    for n in walk(nodes):
        if n[0] == 'text':
            continue
        name = n[1]
        if name not in args:
            raise CatalogueError('%s: unknown placeholder "%s"' % (where, name))
        if n[0] in ('plural', 'number') and args[name] != 'integer':
            raise CatalogueError('%s: "%s" must be an integer' % (where, name))
        if n[0] == 'select' and args[name] != 'text':
            raise CatalogueError('%s: select on "%s" needs a text' % (where, name))
        if n[0] in ('plural', 'select'):
            sels = [s for s, _ in n[2]]
            if 'other' not in sels:
                raise CatalogueError('%s: "%s" has no other form' % (where, name))
            if len(set(sels)) != len(sels):
                raise CatalogueError('%s: "%s" repeats a form' % (where, name))
            if n[0] == 'plural':
                for s in sels:
                    if s.startswith('='):
                        if not s[1:].isdigit():
                            raise CatalogueError('%s: bad exact form %s' % (where, s))
                    elif s not in keywords:
                        raise CatalogueError('%s: plural keyword "%s" is not used by %s'
                                             % (where, s, locale))
    want = set(args)
    have = used_names(nodes)
    if have != want:
        raise CatalogueError('%s: placeholders %s, English has %s'
                             % (where, sorted(have), sorted(want)))


# ---------------------------------------------------------------- loading

def load_json(path):
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def load(catalogue_dir):
    en = load_json(os.path.join(catalogue_dir, 'en.json'))
    keys = []
    for key, value in en.items():
        if isinstance(value, str):
            keys.append({'key': key, 'args': {}, 'text': {'en': value}})
        else:
            keys.append({'key': key, 'args': dict(value['args']),
                         'text': {'en': value['text']}})
    untranslated = load_json(os.path.join(catalogue_dir, 'untranslated.json'))
    by_key = {k['key']: k for k in keys}
    fallbacks = {}
    for stem, _, _ in LOCALES[1:]:
        data = load_json(os.path.join(catalogue_dir, stem + '.json'))
        listed = set(untranslated.get(stem, []))
        for key in data:
            if key not in by_key:
                raise CatalogueError('%s.json: key "%s" is not in en.json' % (stem, key))
            if key in listed:
                raise CatalogueError('%s.json: "%s" is translated but listed in '
                                     'untranslated.json' % (stem, key))
        for key in listed:
            if key not in by_key:
                raise CatalogueError('untranslated.json: unknown key "%s"' % key)
        missing = [k['key'] for k in keys if k['key'] not in data and k['key'] not in listed]
        if missing:
            raise CatalogueError('%s.json lacks %d keys (first: %s); translate them or '
                                 'list them in untranslated.json'
                                 % (stem, len(missing), ', '.join(missing[:5])))
        fallbacks[stem] = len(listed)
        for k in keys:
            k['text'][stem] = data.get(k['key'], k['text']['en'])
    for k in keys:
        for stem, _, keywords in LOCALES:
            try:
                nodes = parse(k['text'][stem])
            except CatalogueError as e:
                raise CatalogueError('%s [%s]: %s' % (k['key'], stem, e))
            check(k['key'], stem, nodes, k['args'], keywords)
            k.setdefault('nodes', {})[stem] = nodes
    return keys, fallbacks


# ---------------------------------------------------------------- emitting

def u16(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '?':
            out.append('\\?')  # no trigraphs
        elif 32 <= o < 127:
            out.append(ch)
        elif o <= 0xFFFF:
            out.append('\\u%04x' % o)
        else:
            out.append('\\U%08x' % o)
    return 'u"' + ''.join(out) + '"'


def utf16_len(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


class Emitter:
    def __init__(self):
        self.lines = []
        self.count = 0
        self.seen = {}

    def nodes(self, nodes, args):
        """Emits the node array (children first) and returns its name and size.
        Identical messages (a key that shows English in several catalogues)
        share one array."""
        memo = repr((nodes, list(args)))
        if memo not in self.seen:
            self.seen[memo] = self.emit_nodes(nodes, args)
        return self.seen[memo]

    def emit_nodes(self, nodes, args):
        rendered = []
        arg_index = {name: i for i, name in enumerate(args)}
        for n in nodes:
            if n[0] == 'text':
                rendered.append('{NodeKind::Text, 0, %s, %d, nullptr, 0}'
                                % (u16(n[1]), utf16_len(n[1])))
            elif n[0] == 'arg':
                rendered.append('{NodeKind::Arg, %d, nullptr, 0, nullptr, 0}' % arg_index[n[1]])
            elif n[0] == 'number':
                rendered.append('{NodeKind::Number, %d, nullptr, 0, nullptr, 0}'
                                % arg_index[n[1]])
            else:
                branches = []
                for sel, body in n[2]:
                    child, size = self.nodes(body, args)
                    if n[0] == 'plural':
                        if sel.startswith('='):
                            branches.append('{nullptr, 0, %s, -1, %s, %d}'
                                            % (sel[1:], child, size))
                        else:
                            branches.append('{nullptr, 0, -1, %d, %s, %d}'
                                            % (CATEGORIES.index(sel), child, size))
                    else:
                        branches.append('{%s, %d, -1, -1, %s, %d}'
                                        % (u16(sel), utf16_len(sel), child, size))
                name = 'b%d' % self.count
                self.count += 1
                self.lines.append('constexpr Branch %s[] = {%s};' % (name, ', '.join(branches)))
                kind = 'Plural' if n[0] == 'plural' else 'Select'
                rendered.append('{NodeKind::%s, %d, nullptr, 0, %s, %d}'
                                % (kind, arg_index[n[1]], name, len(branches)))
        name = 'n%d' % self.count
        self.count += 1
        self.lines.append('constexpr Node %s[] = {%s};' % (name, ', '.join(rendered) or '{}'))
        return name, len(nodes)


def cpp_params(args):
    out = []
    for name, kind in args.items():
        out.append(('qint64 ' if kind == 'integer' else 'const QString& ') + name)
    return ', '.join(out)


def cpp_arg_list(args):
    out = []
    for name, kind in args.items():
        out.append('l10n::MessageArg::integer(%s)' % name if kind == 'integer'
                   else 'l10n::MessageArg::text(%s)' % name)
    return ', '.join(out)


HEADER_NOTE = '// Generated from player/l10n/catalogue by generate_catalogue.py. Do not edit.\n'


def emit(keys, fallbacks, out_dir):
    h = [HEADER_NOTE, '#pragma once\n',
         '#include "player/l10n/message_format.h"\n',
         '#include <QString>\n',
         'namespace tavro {\n',
         '// The message catalogue: one accessor per key. A catalogue is immutable;',
         '// every message is computed on each call.',
         'class AppLocalizations {',
         'public:',
         '    static constexpr int keyCount = %d;' % len(keys),
         '    virtual ~AppLocalizations() = default;',
         '    AppLocalizations(const AppLocalizations&) = delete;',
         '    AppLocalizations& operator=(const AppLocalizations&) = delete;',
         '',
         '    // The canonical locale name under which plural rules, numbers and dates',
         '    // are looked up.',
         '    const QString& localeName() const { return m_engine.localeName(); }',
         '    const l10n::MessageEngine& engine() const { return m_engine; }',
         '    // The key names in catalogue order and the message of one key by index,',
         '    // for checks and tools; screens use the accessors.',
         '    static const char* keyName(int index);',
         '    static int keyIndex(QStringView name);',
         '    QString messageAt(int index, std::initializer_list<l10n::MessageArg> args = {}) const',
         '    {',
         '        return m_engine.format(index, args);',
         '    }',
         '']
    for idx, k in enumerate(keys):
        if k['args']:
            h.append('    QString %s(%s) const { return m_engine.format(%d, {%s}); }'
                     % (k['key'], cpp_params(k['args']), idx, cpp_arg_list(k['args'])))
        else:
            h.append('    QString %s() const { return m_engine.plain(%d); }' % (k['key'], idx))
    h += ['',
          'protected:',
          '    AppLocalizations(const QString& localeName, const l10n::Message* table)',
          '        : m_engine(localeName, table) {}',
          '',
          'private:',
          '    l10n::MessageEngine m_engine;',
          '};',
          '',
          'class AppLocalizationsEn : public AppLocalizations {',
          'public:',
          '    explicit AppLocalizationsEn(const QString& localeName = QStringLiteral("en"));',
          '};',
          '',
          '// Carries the English texts; exists as the base of AppLocalizationsPtBr.',
          'class AppLocalizationsPt : public AppLocalizations {',
          'public:',
          '    explicit AppLocalizationsPt(const QString& localeName = QStringLiteral("pt"));',
          '',
          'protected:',
          '    AppLocalizationsPt(const QString& localeName, const l10n::Message* table)',
          '        : AppLocalizations(localeName, table) {}',
          '};',
          '',
          'class AppLocalizationsPtBr : public AppLocalizationsPt {',
          'public:',
          '    explicit AppLocalizationsPtBr(const QString& localeName = QStringLiteral("pt_BR"));',
          '};',
          '',
          'class AppLocalizationsEs : public AppLocalizations {',
          'public:',
          '    explicit AppLocalizationsEs(const QString& localeName = QStringLiteral("es"));',
          '};',
          '',
          '// Serbian, Cyrillic script, ekavian.',
          'class AppLocalizationsSr : public AppLocalizations {',
          'public:',
          '    explicit AppLocalizationsSr(const QString& localeName = QStringLiteral("sr"));',
          '};',
          '',
          '// Montenegrin, Latin script, ijekavian. The application names it "sr_Latn"',
          '// (see appLocalizationsFor), so it counts and formats as Serbian in Latin.',
          'class AppLocalizationsCnr : public AppLocalizations {',
          'public:',
          '    explicit AppLocalizationsCnr(const QString& localeName = QStringLiteral("cnr"));',
          '};',
          '',
          'namespace l10n {',
          '// How many keys of each catalogue show English for want of a translation.',
          'int untranslatedKeyCount(QStringView catalogue);',
          '}  // namespace l10n',
          '',
          '}  // namespace tavro', '']
    write_if_changed(os.path.join(out_dir, 'app_localizations.h'), '\n'.join(h))

    c = [HEADER_NOTE, '#include "app_localizations.h"\n',
         '#include <array>', '#include <cstring>\n',
         'namespace tavro {', 'namespace {', 'using namespace l10n;', '']
    em = Emitter()
    tables = {}
    for stem, cls, _ in LOCALES:
        entries = []
        for k in keys:
            name, size = em.nodes(k['nodes'][stem], k['args'])
            entries.append('{%s, %d}' % (name, size))
        tables[stem] = entries
    c += em.lines
    for stem, cls, _ in LOCALES:
        c.append('constexpr Message table_%s[] = {\n    %s};' % (stem, ',\n    '.join(tables[stem])))
    c.append('constexpr std::array<const char*, %d> keyNames = {' % len(keys))
    c.append('    ' + ',\n    '.join('"%s"' % k['key'] for k in keys) + '};')
    c += ['}  // namespace', '',
          'const char* AppLocalizations::keyName(int index)',
          '{',
          '    return index >= 0 && index < keyCount ? keyNames[std::size_t(index)] : nullptr;',
          '}', '',
          'int AppLocalizations::keyIndex(QStringView name)',
          '{',
          '    for (int i = 0; i < keyCount; ++i) {',
          '        if (name == QLatin1String(keyNames[std::size_t(i)]))',
          '            return i;',
          '    }',
          '    return -1;',
          '}', '',
          'AppLocalizationsEn::AppLocalizationsEn(const QString& localeName)',
          '    : AppLocalizations(localeName, table_en) {}',
          'AppLocalizationsPt::AppLocalizationsPt(const QString& localeName)',
          '    : AppLocalizations(localeName, table_en) {}',
          'AppLocalizationsPtBr::AppLocalizationsPtBr(const QString& localeName)',
          '    : AppLocalizationsPt(localeName, table_pt_BR) {}',
          'AppLocalizationsEs::AppLocalizationsEs(const QString& localeName)',
          '    : AppLocalizations(localeName, table_es) {}',
          'AppLocalizationsSr::AppLocalizationsSr(const QString& localeName)',
          '    : AppLocalizations(localeName, table_sr) {}',
          'AppLocalizationsCnr::AppLocalizationsCnr(const QString& localeName)',
          '    : AppLocalizations(localeName, table_cnr) {}', '',
          'int l10n::untranslatedKeyCount(QStringView catalogue)',
          '{']
    for stem, n in fallbacks.items():
        c.append('    if (catalogue == QLatin1String("%s"))' % stem)
        c.append('        return %d;' % n)
    c += ['    return 0;', '}', '', '}  // namespace tavro', '']
    write_if_changed(os.path.join(out_dir, 'app_localizations.cpp'), '\n'.join(c))

    # The QML face: plain keys as constant properties, the others as invokables.
    q = [HEADER_NOTE, '#pragma once\n',
         '#include "app_localizations.h"\n',
         '#include <QObject>', '#include <memory>\n',
         'namespace tavro {\n',
         '// One catalogue seen from QML. Immutable: a change of locale hands QML a new',
         '// object (AppTexts.messages), so every binding that reads it re-evaluates.',
         'class AppMessagesObject : public QObject {',
         '    Q_OBJECT']
    for k in keys:
        if not k['args']:
            q.append('    Q_PROPERTY(QString %s READ %s CONSTANT)' % (k['key'], k['key']))
    q += ['public:',
          '    AppMessagesObject(std::shared_ptr<const AppLocalizations> catalogue, QObject* parent = nullptr)',
          '        : QObject(parent), m_catalogue(std::move(catalogue)) {}',
          '    const AppLocalizations& catalogue() const { return *m_catalogue; }',
          '    Q_INVOKABLE QString localeName() const { return m_catalogue->localeName(); }']
    for k in keys:
        if k['args']:
            params = ', '.join(('double ' if t == 'integer' else 'const QString& ') + n
                               for n, t in k['args'].items())
            call = ', '.join('qint64(%s)' % n if t == 'integer' else n
                             for n, t in k['args'].items())
            q.append('    Q_INVOKABLE QString %s(%s) const { return m_catalogue->%s(%s); }'
                     % (k['key'], params, k['key'], call))
        else:
            q.append('    QString %s() const { return m_catalogue->%s(); }' % (k['key'], k['key']))
    q += ['', 'private:', '    std::shared_ptr<const AppLocalizations> m_catalogue;', '};', '',
          '}  // namespace tavro', '']
    write_if_changed(os.path.join(out_dir, 'app_messages_object.h'), '\n'.join(q))


def main():
    catalogue_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    try:
        keys, fallbacks = load(catalogue_dir)
    except CatalogueError as e:
        print('catalogue error: %s' % e, file=sys.stderr)
        return 1
    emit(keys, fallbacks, out_dir)
    for stem, n in fallbacks.items():
        if n:
            print('catalogue %s: %d keys still show English (untranslated.json)' % (stem, n))
    return 0


if __name__ == '__main__':
    sys.exit(main())
