#!/usr/bin/env python3
"""scripts/l10n_check.py on the real catalogues with one planted fault, and
on a small catalogue with one fault of each kind."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'scripts', 'l10n_check.py')
CATALOGUE = os.path.join(HERE, 'catalogue')

EN = {
    'navHome': 'Home',
    'statsRowHdr': 'HDR',
    'timeDaysAgo': {'args': {'count': 'integer'},
                    'text': '{count, plural, one{{count} day ago} other{{count} days ago}}'},
    'showDownloadQueued': {'args': {'queued': 'integer', 'skipped': 'integer'},
                           'text': '{queued, plural, one{Queued {queued} episode} other{Queued {queued} '
                                   'episodes}}{skipped, plural, =0{} other{, {skipped} skipped}}'},
    'navSwitchUser': {'args': {'userName': 'text'}, 'text': 'Switch user ({userName})'},
    'languageNameByCode': {'args': {'code': 'text'},
                           'text': '{code, select, en{English} es{Spanish} other{{code}}}'},
}
GOOD = {
    'es': {'navHome': 'Inicio', 'statsRowHdr': 'HDR',
           'timeDaysAgo': '{count, plural, one{hace {count} día} other{hace {count} días}}',
           'showDownloadQueued': '{queued, plural, one{{queued} episodio en cola} other{{queued} episodios '
                                 'en cola}}{skipped, plural, =0{} one{, {skipped} omitido} other{, {skipped} '
                                 'omitidos}}',
           'navSwitchUser': 'Cambiar de usuario ({userName})',
           'languageNameByCode': '{code, select, en{Inglés} es{Español} other{{code}}}'},
    'pt_BR': {'navHome': 'Início', 'statsRowHdr': 'HDR',
              'timeDaysAgo': '{count, plural, one{há {count} dia} other{há {count} dias}}',
              'showDownloadQueued': '{queued, plural, one{{queued} episódio na fila} other{{queued} episódios '
                                    'na fila}}{skipped, plural, =0{} other{, {skipped} ignorados}}',
              'navSwitchUser': 'Trocar de usuário ({userName})',
              'languageNameByCode': '{code, select, en{Inglês} es{Espanhol} other{{code}}}'},
    'sr': {'navHome': 'Почетна', 'statsRowHdr': 'HDR',
           'timeDaysAgo': '{count, plural, one{пре {count} дан} few{пре {count} дана} other{пре {count} дана}}',
           'showDownloadQueued': 'У реду: {queued, plural, one{{queued} епизода} few{{queued} епизоде} '
                                 'other{{queued} епизода}}{skipped, plural, =0{} other{, прескочено {skipped}}}',
           'navSwitchUser': 'Промени корисника ({userName})',
           'languageNameByCode': '{code, select, en{Енглески} es{Шпански} other{{code}}}'},
    'cnr': {'navHome': 'Početna', 'statsRowHdr': 'HDR',
            'timeDaysAgo': '{count, plural, one{prije {count} dan} other{prije {count} dana}}',
            'showDownloadQueued': 'U redu: {queued, plural, one{{queued} epizoda} few{{queued} epizode} '
                                  'other{{queued} epizoda}}{skipped, plural, =0{} other{, preskočeno {skipped}}}',
            'navSwitchUser': 'Promijeni korisnika ({userName})',
            'languageNameByCode': '{code, select, en{Engleski} es{Španski} other{{code}}}'},
}
ALLOWED = '# Same in every language.\nstatsRowHdr  es pt_BR sr cnr\n'


def run(catalogue_dir):
    result = subprocess.run([sys.executable, CHECK, catalogue_dir], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class SmallCatalogue(unittest.TestCase):
    def check(self, locales=None, allowed=ALLOWED):
        with tempfile.TemporaryDirectory() as tmp:
            for stem, data in [('en', EN)] + list((locales or GOOD).items()):
                with open(os.path.join(tmp, stem + '.json'), 'w', encoding='utf-8') as f:
                    json.dump(data, f, ensure_ascii=False)
            with open(os.path.join(tmp, 'same_as_english.txt'), 'w', encoding='utf-8') as f:
                f.write(allowed)
            return run(tmp)

    def variant(self, stem, key, text):
        locales = json.loads(json.dumps(GOOD))
        locales[stem][key] = text
        return locales

    def test_good_catalogues_pass(self):
        # The Spanish "one" of the skipped count and the Serbian "few" of the
        # days are forms of their own languages that English lacks.
        code, out = self.check()
        self.assertEqual(code, 0, out)
        self.assertIn('es: 1 of 6 values equal English, 1 listed as meant', out)

    def test_each_fault_is_named_and_fails(self):
        cases = [
            ('untranslated value', self.variant('pt_BR', 'navHome', 'Home'), ALLOWED,
             'navHome [pt_BR]: still the English text "Home"'),
            ('untranslated template', self.variant('sr', 'navSwitchUser', 'Switch user ({userName})'),
             ALLOWED, 'navSwitchUser [sr]: still the English text'),
            ('listed but translated', self.variant('cnr', 'statsRowHdr', 'VDO'), ALLOWED,
             'statsRowHdr [cnr]: listed in same_as_english.txt but translated'),
            ('listed key that does not exist', GOOD, ALLOWED + 'navAway  es\n',
             'navAway [es]: listed in same_as_english.txt but not a key'),
            ('listed for an unknown catalogue', GOOD, ALLOWED + 'navHome  pt\n', 'unknown catalogue "pt"'),
            ('dropped placeholder', self.variant('es', 'navSwitchUser', 'Cambiar de usuario'), ALLOWED,
             'navSwitchUser [es]: placeholders [], English has [\'userName\']'),
            ('dropped exact form', self.variant(
                'es', 'showDownloadQueued',
                '{queued, plural, one{{queued} en cola} other{{queued} en cola}}'
                '{skipped, plural, one{, {skipped} omitido} other{, {skipped} omitidos}}'), ALLOWED,
             'showDownloadQueued [es]: "skipped" drops the form =0 of English'),
            ('dropped keyword form', self.variant(
                'sr', 'timeDaysAgo', '{count, plural, few{пре {count} дана} other{пре {count} дана}}'),
             ALLOWED, 'timeDaysAgo [sr]: "count" drops the form one of English'),
            ('added exact form', self.variant(
                'pt_BR', 'timeDaysAgo', '{count, plural, =0{hoje} one{há {count} dia} other{há {count} dias}}'),
             ALLOWED, 'timeDaysAgo [pt_BR]: "count" adds the form =0 that English lacks'),
            ('plural turned plain', self.variant('cnr', 'timeDaysAgo', 'prije {count} dana'), ALLOWED,
             'timeDaysAgo [cnr]: "count" is a plural in English but not here'),
            ('plain turned plural', self.variant(
                'es', 'navSwitchUser', '{userName, plural, one{a} other{b}}'), ALLOWED,
             'navSwitchUser [es]: "userName" is a plural here but not in English'),
            ('select case dropped', self.variant(
                'pt_BR', 'languageNameByCode', '{code, select, en{Inglês} other{{code}}}'), ALLOWED,
             'languageNameByCode [pt_BR]: the cases of "code" differ from English'),
        ]
        for name, locales, allowed, message in cases:
            with self.subTest(name):
                code, out = self.check(locales, allowed)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)


class RealCatalogue(unittest.TestCase):
    def test_passes_as_committed_and_fails_on_a_planted_english_value(self):
        code, out = run(CATALOGUE)
        self.assertEqual(code, 0, out)
        with tempfile.TemporaryDirectory() as tmp:
            planted = os.path.join(tmp, 'catalogue')
            shutil.copytree(CATALOGUE, planted)
            path = os.path.join(planted, 'es.json')
            with open(path, encoding='utf-8') as f:
                es = json.load(f)
            es['commonCancel'] = 'Cancel'
            with open(path, 'w', encoding='utf-8') as f:
                json.dump(es, f, ensure_ascii=False, indent=1)
            code, out = run(planted)
        self.assertEqual(code, 1, out)
        self.assertIn('commonCancel [es]: still the English text "Cancel"', out)
        self.assertIn('1 catalogue faults', out)


if __name__ == '__main__':
    unittest.main()
