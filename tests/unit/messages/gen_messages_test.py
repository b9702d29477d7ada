#!/usr/bin/env python3
"""Tests of tools/gen_messages.py: finding the messages in C++ sources, and
the encoder on message sets other than the build's (random ones and the
awkward small ones). Every encoded set is decoded again by the generator's
own check, which fails loudly on any difference."""
import os
import random
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'tools'))

import gen_messages as g  # noqa: E402


def scan(source, path='file.cpp'):
    return [data for _, data in g.find_messages(path, source)]


class FindMessagesTest(unittest.TestCase):
    def test_escapes_and_adjacent_literals(self):
        cases = [
            (r'ZV_ERROR_TEXT("plain")', b'plain'),
            (r'ZV_ERROR_TEXT("a\tb\n\\\"\'\?")', b'a\tb\n\\"\'?'),
            (r'ZV_ERROR_TEXT("\x41\101\0\7")', b'AA\x00\x07'),
            (r'ZV_ERROR_TEXT("\x4" "1")', b'\x041'),  # escapes end at the literal's end
            (r'ZV_ERROR_TEXT("\u00e9\U0001F600")', '\u00e9\U0001F600'.encode('utf-8')),
            ('ZV_ERROR_TEXT("caf\u00e9")', 'caf\u00e9'.encode('utf-8')),
            ('ZV_ERROR_TEXT(\n    "one "\n    "two" /* between */ " three"  // after\n)', b'one two three'),
            (r'ZV_ERROR_TEXT(R"(raw \n "quoted")")', b'raw \\n "quoted"'),
            (r'ZV_ERROR_TEXT(R"x(a)" b)x")', b'a)" b'),
            (r'ZV_ERROR_TEXT ( "space before the parenthesis" )', b'space before the parenthesis'),
            (r'ZV_ERROR_TEXT("")', b''),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(scan(source), [expected])

    def test_text_that_only_looks_like_a_message(self):
        source = r'''
            // ZV_ERROR_TEXT("in a line comment")
            /* ZV_ERROR_TEXT("in a block comment") */
            const char *s = "ZV_ERROR_TEXT(\"inside a string\")";
            char q = '"'; char p = '\''; int n = 1'000'000; float f = 1.5e+3f;
            #define ZV_ERROR_TEXT(literal) (lookup("" literal ""))
            #define MY_MESSAGE(t) ZV_ERROR_TEXT(t)
            ZV_ERROR_TEXT_other("not the macro");
            x = ZV_ERROR_TEXT("the only message");
        '''
        self.assertEqual(scan(source), [b'the only message'])

    def test_lone_quotes_outside_literals_do_not_stop_the_scan(self):
        source = '''
            #error this can't happen
            #if 0
            it's skipped, and so is this " quote
            #endif
            ZV_ERROR_TEXT("after them")
        '''
        self.assertEqual(scan(source), [b'after them'])

    def test_arguments_it_cannot_resolve_are_errors_with_their_line(self):
        cases = [
            ('\n\nZV_ERROR_TEXT("a" SUFFIX)', 'file.cpp:3'),
            ('ZV_ERROR_TEXT(u8"x")', 'u8'),
            ('ZV_ERROR_TEXT(L"x")', 'L'),
            ('ZV_ERROR_TEXT("\\q")', 'unknown escape'),
            ('ZV_ERROR_TEXT("open', 'not closed'),
            ('ZV_ERROR_TEXT("never closed"', 'not closed'),
        ]
        for source, fragment in cases:
            with self.subTest(source=source):
                with self.assertRaises(g.GenError) as cm:
                    scan(source)
                self.assertIn(fragment, str(cm.exception))

    def test_at_most_255_bytes(self):
        # Escapes count as the bytes they stand for; UTF-8 counts in bytes.
        self.assertEqual(scan('ZV_ERROR_TEXT("%s")' % ('\\n' * 255)), [b'\n' * 255])
        for source in ('ZV_ERROR_TEXT("%s")' % ('x' * 256),
                       'ZV_ERROR_TEXT("%s" "%s")' % ('x' * 200, 'y' * 56),
                       'ZV_ERROR_TEXT("%s")' % ('\u00e9' * 128)):
            with self.subTest(length=len(source)):
                with self.assertRaises(g.GenError) as cm:
                    scan(source)
                self.assertIn('at most 255 bytes', str(cm.exception))

    def test_same_text_in_two_files_is_one_message(self):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name in ('a.cpp', 'b.h'):
                path = os.path.join(d, name)
                with open(path, 'w') as f:
                    f.write('f(ZV_ERROR_TEXT("shared")); g(ZV_ERROR_TEXT("own %s"));' % name)
                paths.append(path)
            texts = g.collect_messages(paths)
        self.assertEqual(sorted(texts), [b'own a.cpp', b'own b.h', b'shared'])


QSTRS = {
    'NotImplementedError': 47, 'KeyboardInterrupt': 42, 'ZeroDivisionError': 56,
    'argument': 300, 'object': 400, 'isinstance': 97, '__qualname__': 26, 'ab': 2000,
}


def encode_checked(test, messages, qstrs=QSTRS):
    """Encodes, decodes everything again and checks the stored format."""
    texts = {m if isinstance(m, bytes) else m.encode('utf-8'): 'test' for m in messages}
    table = g.encode(texts, qstrs)
    g.verify(table, qstrs)
    test.assertEqual(sorted(texts), [m[0] for m in table.messages])
    for text, stored, bits, _, _ in table.messages:
        test.assertEqual(stored[0], len(text))
        test.assertEqual(len(stored), 1 + (bits + 7) // 8)
        if bits % 8:
            test.assertEqual(stored[-1] & ((1 << (8 - bits % 8)) - 1), 0, 'padding bits are zero')
    # Canonical, complete code: every bit string decodes, so the decoder
    # never reads past its tables.
    if table.values:
        n = len(table.lengths)
        test.assertEqual(sum(c << (n - 1 - k) for k, c in enumerate(table.lengths)), 1 << n)
        test.assertEqual(sum(table.lengths), len(table.values))
    test.assertLessEqual(len(table.words), 128)
    test.assertEqual(sum(table.wlencount), len(table.words))
    for k, w in enumerate(table.words):
        test.assertGreaterEqual(len(w), 2)
        test.assertEqual(len(w), g.MIN_WORD_LEN + next(
            j for j in range(len(table.wlencount)) if k < sum(table.wlencount[:j + 1])))
        test.assertTrue(all(s != g.QSTR_REF and s < 256 for s in w))
    return table


def random_messages(rng, count):
    vocabulary = ['the', 'value', 'must', 'be', 'an', 'integer', 'buffer', '%q', '%d', "can't",
                  'object', 'argument', 'NotImplementedError', 'KeyboardInterrupt', 'of', 'to',
                  'length', 'too', 'long', 'caf\u00e9', '\u00b0C', 'x', '\n', ':', "'%s'", 'ab']
    out = set()
    while len(out) < count:
        kind = rng.random()
        if kind < 0.1:
            text = ''.join(chr(rng.randrange(32, 256)) for _ in range(rng.randrange(0, 40)))
        else:
            text = ' '.join(rng.choice(vocabulary) for _ in range(rng.randrange(1, 14)))
        data = text.encode('utf-8')
        if len(data) <= 255:
            out.add(text)
    return sorted(out)


class EncoderTest(unittest.TestCase):
    def test_random_sets_round_trip(self):
        for seed in range(12):
            rng = random.Random(seed)
            messages = random_messages(rng, rng.choice([1, 2, 5, 40, 200]))
            with self.subTest(seed=seed, count=len(messages)):
                encode_checked(self, messages)

    def test_small_and_awkward_sets(self):
        cases = {
            'no messages': [],
            'only the empty message': [''],
            'one character': ['x'],
            'one symbol repeated': ['aaaa', 'aa'],
            'a NUL character': ['a\x00b'],
            'longest message': ['y' * 255, 'z' * 255],
            'only Latin-1': ['\u00e9\u00e8\u00ea\u00ff'],
            'identical except the end': ['abcdefgh1', 'abcdefgh2', 'abcdefgh'],
            'interned string alone': ['NotImplementedError'],
        }
        for name, messages in cases.items():
            with self.subTest(name):
                encode_checked(self, messages)

    def test_characters_from_128_limit_the_dictionary(self):
        # Symbols from 128 on are words; a character there must stay a
        # character, so the dictionary stops below the lowest such character.
        repetitive = ['the value must be an integer %d' % i for i in range(30)]
        for high, limit in (('\u0080', 0), ('\u00a0', 32), ('\u00ff', 127)):
            with self.subTest(high=hex(ord(high))):
                table = encode_checked(self, repetitive + ['x%sy' % high])
                self.assertLessEqual(len(table.words), limit)
                if limit:
                    self.assertGreater(len(table.words), 0)

    def test_long_interned_names_become_references(self):
        messages = ['%s raised while %s was handled (%d)' % (a, b, i)
                    for i, (a, b) in enumerate([('NotImplementedError', 'KeyboardInterrupt'),
                                                ('ZeroDivisionError', 'NotImplementedError'),
                                                ('KeyboardInterrupt', 'ZeroDivisionError')])]
        table = encode_checked(self, messages)
        self.assertTrue(all(m[3] for m in table.messages))
        # A reference costs 11 bits plus a code: far less than the names.
        plain = sum(len(m) for m in messages)
        self.assertLess(sum(len(m[1]) for m in table.messages), plain // 2)

    def test_ids_that_do_not_fit_are_never_used(self):
        table = encode_checked(self, ['HugeIdentifierName is here'] * 1 + ['HugeIdentifierName too'],
                               qstrs={'HugeIdentifierName': 2047})
        self.assertTrue(any(m[3] for m in table.messages))
        qstrs = g.read_qstrs_from_text('''
            enum : unsigned {
                ZV_QSTR_NULL = 0,
                ZV_QSTR_ = 1,
                ZV_QSTR_HugeIdentifierName = 2048,
                ZV_QSTR_SmallIdentifierName = 2047,
                ZV_QSTR_x = 7,
                ZV_QSTR__lt_module_gt_ = 8,
            };
            #define QSTR_STATIC_POOL_TEXTS "", "", "x", "<module>"
            #define QSTR_MAIN_POOL_TEXTS "HugeIdentifierName", "SmallIdentifierName", "unknown"
        ''')
        self.assertEqual(qstrs, {'SmallIdentifierName': 2047, '<module>': 8})

    def test_repeated_phrases_give_nested_words(self):
        phrases = ['the value of the argument must be ' + t for t in
                   ('an integer', 'a string', 'a float', 'a tuple', 'a list', 'bytes')]
        phrases += ['the length of the argument must be at most %d', 'the length of the buffer']
        table = encode_checked(self, phrases)
        self.assertTrue(any(m[4] for m in table.messages))
        nested = [w for w in table.words if any(s >= 128 for s in w)]
        self.assertTrue(nested)

    def test_characters_the_table_cannot_hold(self):
        cases = {'\u2192': 'U+2192', '\x01': '\\x01', b'\xff\xfe': 'not valid UTF-8'}
        for text, fragment in cases.items():
            with self.subTest(fragment):
                data = text if isinstance(text, bytes) else text.encode('utf-8')
                with self.assertRaises(g.GenError) as cm:
                    g.encode({data: 'src.cpp:3'}, {})
                self.assertIn(fragment, str(cm.exception))
                self.assertIn('src.cpp:3', str(cm.exception))

    def test_same_input_same_table(self):
        messages = random_messages(random.Random(99), 60)
        a = encode_checked(self, messages)
        b = encode_checked(self, list(reversed(messages)))
        self.assertEqual((a.lengths, a.values, a.words, a.messages), (b.lengths, b.values, b.words, b.messages))

    def test_damaged_table_is_caught_by_the_check(self):
        table = encode_checked(self, ['the value must be an integer', 'the value must be a string'])
        text, stored, bits, q, n = table.messages[0]
        damaged = bytearray(stored)
        damaged[1] ^= 0x80
        table.messages[0] = (text, bytes(damaged), bits, q, n)
        with self.assertRaises(g.GenError):
            g.verify(table, QSTRS)


class CommandLineTest(unittest.TestCase):
    QSTR_HEADER = '''enum : unsigned {
    ZV_QSTR_NULL = 0,
    ZV_QSTR_ = 1,
    ZV_QSTR_KeyboardInterrupt = 2,
};
#define QSTR_STATIC_POOL_TEXTS "", "", "KeyboardInterrupt"
'''

    def test_header_is_rewritten_only_when_the_messages_change(self):
        with tempfile.TemporaryDirectory() as d:
            qstr = os.path.join(d, 'qstr.h')
            src = os.path.join(d, 'a.cpp')
            out = os.path.join(d, 'genhdr', 'messages.h')
            stamp = os.path.join(d, 'stamp')
            with open(qstr, 'w') as f:
                f.write(self.QSTR_HEADER)

            def run(source):
                with open(src, 'w') as f:
                    f.write(source)
                g.main(['--qstr-header', qstr, '--out', out, '--stamp', stamp, src])
                with open(out) as f:
                    return f.read(), os.stat(out).st_mtime_ns

            first, t1 = run('f(ZV_ERROR_TEXT("KeyboardInterrupt here"));')
            self.assertIn('"KeyboardInterrupt here", 22, 0}', first)
            self.assertTrue(os.path.exists(stamp))
            os.utime(out, ns=(t1 - 10**9, t1 - 10**9))
            _, t2 = run('f(ZV_ERROR_TEXT("KeyboardInterrupt here")); int unrelated;')
            self.assertEqual(t2, t1 - 10**9)
            third, _ = run('f(ZV_ERROR_TEXT("KeyboardInterrupt there"));')
            self.assertIn('"KeyboardInterrupt there"', third)
            self.assertNotIn('"KeyboardInterrupt here"', third)

    def test_errors_fail_the_run_with_the_place(self):
        with tempfile.TemporaryDirectory() as d:
            qstr = os.path.join(d, 'qstr.h')
            src = os.path.join(d, 'a.cpp')
            with open(qstr, 'w') as f:
                f.write(self.QSTR_HEADER)
            with open(src, 'w') as f:
                f.write('\nf(ZV_ERROR_TEXT("%s"));' % ('x' * 300))
            with self.assertRaises(SystemExit) as cm:
                g.main(['--qstr-header', qstr, '--out', os.path.join(d, 'out.h'), src])
            self.assertIn('a.cpp:2', str(cm.exception.code))
            self.assertIn('at most 255 bytes', str(cm.exception.code))
            self.assertFalse(os.path.exists(os.path.join(d, 'out.h')))


if __name__ == '__main__':
    unittest.main()
