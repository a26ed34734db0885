#!/usr/bin/env python3
"""The catalogue checks that fail the build, on small catalogues."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, 'generate_catalogue.py')

EN = {
    'navHome': 'Home',
    'timeDaysAgo': {'args': {'count': 'integer'},
                    'text': '{count, plural, one{{count} day ago} other{{count} days ago}}'},
    'navSwitchUser': {'args': {'userName': 'text'}, 'text': 'Switch user ({userName})'},
}
GOOD = {
    'es': {'navHome': 'Inicio',
           'timeDaysAgo': '{count, plural, one{hace {count} día} other{hace {count} días}}',
           'navSwitchUser': 'Cambiar de usuario ({userName})'},
    'pt_BR': {'navHome': 'Início',
              'timeDaysAgo': '{count, plural, =0{hoje} one{há {count} dia} other{há {count} dias}}',
              'navSwitchUser': 'Trocar de usuário ({userName})'},
    'sr': {'navHome': 'Почетна',
           'timeDaysAgo': '{count, plural, one{пре {count} дан} few{пре {count} дана} other{пре {count} дана}}',
           'navSwitchUser': 'Промени корисника ({userName})'},
    'cnr': {'navHome': 'Početna',
            'timeDaysAgo': '{count, plural, one{prije {count} dan} other{prije {count} dana}}',
            'navSwitchUser': 'Promijeni korisnika ({userName})'},
}


class GeneratorChecks(unittest.TestCase):
    def run_generator(self, locales, untranslated=None, en=None):
        with tempfile.TemporaryDirectory() as tmp:
            cat = os.path.join(tmp, 'catalogue')
            os.makedirs(cat)
            with open(os.path.join(cat, 'en.json'), 'w', encoding='utf-8') as f:
                json.dump(en or EN, f, ensure_ascii=False)
            for stem, data in locales.items():
                with open(os.path.join(cat, stem + '.json'), 'w', encoding='utf-8') as f:
                    json.dump(data, f, ensure_ascii=False)
            with open(os.path.join(cat, 'untranslated.json'), 'w') as f:
                json.dump(untranslated or {}, f)
            result = subprocess.run([sys.executable, GENERATOR, cat, os.path.join(tmp, 'out')],
                                    capture_output=True, text=True)
            made = os.path.exists(os.path.join(tmp, 'out', 'app_localizations.cpp'))
            return result.returncode, result.stderr + result.stdout, made

    def variant(self, stem, key, text):
        locales = json.loads(json.dumps(GOOD))
        if text is None:
            del locales[stem][key]
        else:
            locales[stem][key] = text
        return locales

    def test_good_catalogues_compile(self):
        code, out, made = self.run_generator(GOOD)
        self.assertEqual(code, 0, out)
        self.assertTrue(made)

    def test_faults_fail_the_build(self):
        cases = [
            ('missing key', self.variant('sr', 'navHome', None), None, 'lacks 1 keys'),
            ('unknown key', self.variant('es', 'navAway', 'Fuera'), None, 'not in en.json'),
            ('renamed placeholder', self.variant('es', 'navSwitchUser', 'Cambiar ({user})'),
             None, 'unknown placeholder'),
            ('dropped placeholder', self.variant('cnr', 'navSwitchUser', 'Promijeni korisnika'),
             None, 'placeholders'),
            ('keyword of another locale', self.variant(
                'es', 'timeDaysAgo', '{count, plural, one{a} few{b} other{c}}'), None,
             'plural keyword "few"'),
            ('no other form', self.variant('sr', 'timeDaysAgo', '{count, plural, one{a} few{b}}'),
             None, 'no other form'),
            ('unbalanced braces', self.variant('pt_BR', 'navHome', 'In{ício'), None, 'navHome [pt_BR]'),
            ('plural on a text', self.variant(
                'es', 'navSwitchUser', '{userName, plural, one{a} other{b}}'), None, 'must be an integer'),
            ('listed but translated', GOOD, {'es': ['navHome']}, 'listed in untranslated'),
        ]
        for name, locales, untranslated, message in cases:
            with self.subTest(name):
                code, out, made = self.run_generator(locales, untranslated)
                self.assertNotEqual(code, 0)
                self.assertIn(message, out)
                self.assertFalse(made)

    def test_listed_keys_fall_back_to_english_and_are_reported(self):
        locales = self.variant('sr', 'navHome', None)
        code, out, made = self.run_generator(locales, {'sr': ['navHome']})
        self.assertEqual(code, 0, out)
        self.assertIn('catalogue sr: 1 keys still show English', out)


if __name__ == '__main__':
    unittest.main()
