#!/usr/bin/env python3
"""Generate the compressed message table.

Every user-facing message of the firmware is written ZV_ERROR_TEXT("...") with
a string literal. This script collects those texts from the sources,
compresses them all with one shared code and writes a header holding

- the stored messages, back to back: a length byte (the text's size in bytes),
  then the code bits, most significant bit first, padded with zero bits to a
  whole byte;
- the decoder's tables: `lengths` (number of codes of each bit length, from 1
  bit up), `values` (the symbols in canonical code order), `words` and
  `wlencount` (the dictionary, grouped by word length from 2 bytes up);
- the texts sorted by bytes, each with the offset of its stored form, which
  the ZV_ERROR_TEXT macro searches at compile time.

Symbols: 1 is a reference to an interned string (the next 11 bits are its id),
128 + k is dictionary word k, anything else is a character (a code point).
A dictionary word is a string of symbol bytes, so a word may contain further
words.

The encoder: words are chosen greedily by estimated saving, then every message
is parsed into the cheapest sequence of characters, words and interned-string
references under the code lengths of the previous round, and one canonical
Huffman code is built over all symbols of all messages. Before writing, every
message is decoded again with the stored tables and compared with its text.

With --messages FILE the texts come from a list file (one Python string
literal per line) instead of the sources, and --namespace NAME writes a
self-contained table inside that namespace (used by the tests).
"""
import argparse
import hashlib
import heapq
import math
import os
import re
import sys

QSTR_REF = 1          # symbol of an interned-string reference
QSTR_ID_BITS = 11     # bits of the id that follows it
WORD_SYMBOL_BASE = 128
MAX_MESSAGE_BYTES = 255
MIN_WORD_LEN = 2
MAX_WORD_LEN = 12     # symbols of one dictionary word
MAX_WORDS = 128       # word symbols must stay bytes: 128 ... 255

# While encoding, dictionary words and interned-string references are kept in
# the same Python strings as the text, as code points no message can hold.
TEMP_WORD_BASE = 0xF0000
TEMP_QSTR_BASE = 0x100000
# Counts and costs are keyed by those one-character strings; the reference
# symbol is keyed by chr(1), a character no message may hold.
REF_KEY = chr(QSTR_REF)


class GenError(Exception):
    pass


# ---------------------------------------------------------------------------
# C string literals

SIMPLE_ESCAPES = {
    'n': 0x0a, 't': 0x09, 'r': 0x0d, 'a': 0x07, 'b': 0x08, 'f': 0x0c, 'v': 0x0b,
    '\\': 0x5c, '\'': 0x27, '"': 0x22, '?': 0x3f, 'e': 0x1b,
}


def c_unescape(body):
    """The bytes of a C string literal's body (between the quotes)."""
    out = bytearray()
    i = 0
    n = len(body)
    while i < n:
        ch = body[i]
        if ch != '\\':
            out += ch.encode('utf-8')
            i += 1
            continue
        i += 1
        if i >= n:
            raise GenError('string literal ends in a lone backslash')
        ch = body[i]
        if ch in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[ch])
            i += 1
        elif ch in '01234567':
            j = i
            while j < n and j < i + 3 and body[j] in '01234567':
                j += 1
            value = int(body[i:j], 8)
            if value > 0xff:
                raise GenError('octal escape \\%s is out of range' % body[i:j])
            out.append(value)
            i = j
        elif ch == 'x':
            j = i + 1
            while j < n and body[j] in '0123456789abcdefABCDEF':
                j += 1
            if j == i + 1:
                raise GenError('\\x escape without digits')
            value = int(body[i + 1:j], 16)
            if value > 0xff:
                raise GenError('hex escape \\%s is out of range' % body[i:j])
            out.append(value)
            i = j
        elif ch in 'uU':
            width = 4 if ch == 'u' else 8
            digits = body[i + 1:i + 1 + width]
            if len(digits) != width or not all(c in '0123456789abcdefABCDEF' for c in digits):
                raise GenError('malformed \\%s escape' % ch)
            out += chr(int(digits, 16)).encode('utf-8')
            i += 1 + width
        else:
            raise GenError('unknown escape \\%s' % ch)
    return bytes(out)


def c_literal(data):
    """A C string literal holding exactly these bytes."""
    out = []
    for b in data:
        if b in (0x22, 0x5c, 0x3f) or b < 0x20 or b >= 0x7f:
            out.append('\\%03o' % b)
        else:
            out.append(chr(b))
    return '"' + ''.join(out) + '"'


# ---------------------------------------------------------------------------
# Finding the messages in the sources

IDENT_START = re.compile(r'[A-Za-z_]')
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
PP_NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
STRING_PREFIXES = ('', 'L', 'u', 'U', 'u8')
RAW_DELIM = re.compile(r'([^()\\\s]{0,16})\(')


def tokenize(text):
    """Yields (kind, value, line) with kind 'id', 'str' (value: (prefix, body,
    raw)) or 'punct'. Comments are dropped; character literals and numbers are
    skipped so that their quotes do not confuse the string scanner."""
    i = 0
    n = len(text)
    line = 1
    while i < n:
        ch = text[i]
        if ch == '\n':
            line += 1
            i += 1
        elif ch in ' \t\r\f\v':
            i += 1
        elif text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            line += text.count('\n', i, j)
            i = j
        elif IDENT_START.match(ch):
            m = IDENT.match(text, i)
            word = m.group(0)
            j = m.end()
            raw = word.endswith('R') and word[:-1] in STRING_PREFIXES
            if j < n and text[j] == '"' and (raw or word in STRING_PREFIXES):
                start_line = line
                if raw:
                    d = RAW_DELIM.match(text, j + 1)
                    if not d:
                        raise GenError('line %d: malformed raw string literal' % line)
                    end = ')' + d.group(1) + '"'
                    k = text.find(end, d.end())
                    if k < 0:
                        raise GenError('line %d: unterminated raw string literal' % line)
                    body = text[d.end():k]
                    line += text.count('\n', i, k)
                    i = k + len(end)
                    yield ('str', (word[:-1], body, True), start_line)
                else:
                    body, i = scan_quoted(text, j, '"')
                    if body is None:
                        yield ('id', word, line)
                        yield ('punct', '"', line)
                    else:
                        yield ('str', (word, body, False), start_line)
            elif j < n and text[j] == '\'' and word in STRING_PREFIXES:
                _, i = scan_quoted(text, j, '\'')
            else:
                yield ('id', word, line)
                i = j
        elif ch.isdigit() or (ch == '.' and i + 1 < n and text[i + 1].isdigit()):
            i = PP_NUMBER.match(text, i).end()
        elif ch == '"':
            body, i = scan_quoted(text, i, '"')
            yield ('str', ('', body, False), line) if body is not None else ('punct', ch, line)
        elif ch == '\'':
            _, i = scan_quoted(text, i, '\'')
        else:
            yield ('punct', ch, line)
            i += 1


def scan_quoted(text, i, quote):
    """Body of the quoted literal opening at text[i] and the index after it.
    An unterminated one (an apostrophe in an #error line or in a block the
    preprocessor skips) is (None, i + 1): the quote is taken as punctuation."""
    j = i + 1
    n = len(text)
    while j < n:
        c = text[j]
        if c == '\\':
            j += 2
        elif c == quote:
            return text[i + 1:j], j + 1
        elif c == '\n':
            break
        else:
            j += 1
    return None, i + 1


def find_messages(path, text):
    """(line, bytes) of every ZV_ERROR_TEXT("...") in one source file. An
    argument without any string literal (a macro forwarding its parameter) is
    not a message; an argument mixing literals with anything else is an
    error, because the compile-time lookup could never find it."""
    if 'ZV_ERROR_TEXT' not in text:
        return []
    found = []
    tokens = list(tokenize(text))
    k = 0
    while k < len(tokens):
        kind, value, line = tokens[k]
        k += 1
        if kind != 'id' or value != 'ZV_ERROR_TEXT':
            continue
        if k >= len(tokens) or tokens[k][:2] != ('punct', '('):
            continue
        depth = 0
        args = []
        k += 1
        while k < len(tokens):
            tk = tokens[k]
            k += 1
            if tk[0] == 'punct' and tk[1] in '([{':
                depth += 1
            elif tk[0] == 'punct' and tk[1] in ')]}':
                if depth == 0:
                    break
                depth -= 1
            args.append(tk)
        else:
            raise GenError('%s:%d: ZV_ERROR_TEXT( is not closed' % (path, line))
        strings = [tk for tk in args if tk[0] == 'str']
        if not strings:
            continue
        if len(strings) != len(args):
            raise GenError('%s:%d: the argument of ZV_ERROR_TEXT must be string literals only'
                           % (path, line))
        data = b''
        for _, (prefix, body, raw), sline in strings:
            if prefix:
                raise GenError('%s:%d: ZV_ERROR_TEXT takes plain string literals, not %s"..."'
                               % (path, sline, prefix))
            try:
                data += body.encode('utf-8') if raw else c_unescape(body)
            except GenError as e:
                raise GenError('%s:%d: %s' % (path, sline, e))
        if len(data) > MAX_MESSAGE_BYTES:
            raise GenError('%s:%d: message is %d bytes long; a message holds at most %d bytes: %s'
                           % (path, line, len(data), MAX_MESSAGE_BYTES, c_literal(data[:60]) + '...'))
        found.append((line, data))
    return found


def collect_messages(paths):
    texts = {}
    for path in paths:
        try:
            with open(path, encoding='utf-8', errors='surrogateescape') as f:
                text = f.read()
        except OSError as e:
            raise GenError(str(e))
        try:
            for line, data in find_messages(path, text):
                texts.setdefault(data, '%s:%d' % (path, line))
        except GenError as e:
            msg = str(e)
            raise GenError(msg if msg.startswith(path) else '%s: %s' % (path, msg))
    return texts


def read_message_list(path):
    import ast
    texts = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            value = ast.literal_eval(line)
            data = value if isinstance(value, bytes) else value.encode('utf-8')
            if len(data) > MAX_MESSAGE_BYTES:
                raise GenError('%s:%d: message is %d bytes long; a message holds at most %d bytes'
                               % (path, number, len(data), MAX_MESSAGE_BYTES))
            texts.setdefault(data, '%s:%d' % (path, number))
    return texts


# ---------------------------------------------------------------------------
# Interned strings

def read_qstrs(paths):
    """{text: id} of the constant interned strings whose id fits in a
    reference, from the generated interned-string headers."""
    text = ''
    for path in paths:
        try:
            with open(path, encoding='utf-8') as f:
                text += f.read() + '\n'
        except OSError as e:
            raise GenError(str(e))
    qstrs = read_qstrs_from_text(text)
    if not qstrs:
        raise GenError('no interned strings found in %s' % ', '.join(paths))
    return qstrs


def read_qstrs_from_text(text):
    """The texts come from the pool tables, the ids from the ZV_QSTR_
    enumeration (a text's symbol is spelled as the interned-string generator
    spells it), so the order of the pools is not assumed here."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    try:
        from gen_qstr import symbol
    finally:
        sys.path.pop(0)
    ids = {}
    texts = []
    for m in re.finditer(r'^\s*(ZV_QSTR_\w*)\s*=\s*(\d+)\s*,', text, re.M):
        ids[m.group(1)] = int(m.group(2))
    for m in re.finditer(r'^\s*#define \w*QSTR_\w*POOL_TEXTS ?(.*)$', text, re.M):
        texts += [c_unescape(t) for t in re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1))]
    qstrs = {}
    for data in texts:
        if len(data) < 2:
            continue  # the empty string and single characters gain nothing
        try:
            s = data.decode('utf-8')
        except UnicodeDecodeError:
            continue
        ident = ids.get(symbol(s))
        if ident is None or ident < 2 or ident >= (1 << QSTR_ID_BITS):
            continue
        if any(ord(c) > 0xff or ord(c) == QSTR_REF for c in s):
            continue
        qstrs.setdefault(s, ident)
    return qstrs


# ---------------------------------------------------------------------------
# Huffman code

def huffman_lengths(freq):
    """{symbol: code length} of a Huffman code for these frequencies.
    Ties are broken by symbol value, so the result is reproducible."""
    items = sorted((f, s) for s, f in freq.items() if f > 0)
    if not items:
        return {}
    if len(items) == 1:
        return {items[0][1]: 1}
    heap = [(f, k, (s,)) for k, (f, s) in enumerate(items)]
    heapq.heapify(heap)
    depth = {s: 0 for _, s in items}
    order = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, order, a + b))
        order += 1
    return depth


def canonical_code(lengths):
    """(codes {symbol: (code, bits)}, lengths table, values table)."""
    if not lengths:
        return {}, [0], []
    ordered = sorted(lengths, key=lambda s: (lengths[s], s))
    if len(ordered) == 1:
        # One symbol: both one-bit codes decode to it, so every bit string is
        # a valid code and the decoder can never run past the tables.
        s = ordered[0]
        return {s: (0, 1)}, [2], [s, s]
    max_len = max(lengths.values())
    table = [0] * max_len
    for s in ordered:
        table[lengths[s] - 1] += 1
    codes = {}
    code = 0
    bits = 1
    for s in ordered:
        while bits < lengths[s]:
            code <<= 1
            bits += 1
        codes[s] = (code, bits)
        code += 1
    return codes, table, ordered


# ---------------------------------------------------------------------------
# The encoder

class Table:
    """The result: tables and stored messages, in the decoder's format."""

    def __init__(self):
        self.lengths = [0]
        self.values = []
        self.words = []          # list of lists of symbol bytes, final order
        self.wlencount = []
        self.messages = []       # (text bytes, stored bytes, code bits, uses qstr, uses nested word)


def message_chars(data, where):
    try:
        s = data.decode('utf-8')
    except UnicodeDecodeError:
        raise GenError('%s: message is not valid UTF-8: %s' % (where, c_literal(data)))
    for c in s:
        if ord(c) == QSTR_REF:
            raise GenError('%s: message holds the character \\x01, which the table cannot store' % where)
        if ord(c) > 0xff:
            raise GenError('%s: message holds U+%04X; symbols are bytes, so messages are limited to '
                           'Latin-1 characters' % (where, ord(c)))
    return s


def lengths_by_first(strings):
    """{first character: sorted lengths of the strings starting with it}."""
    out = {}
    for t in strings:
        out.setdefault(t[0], set()).add(len(t))
    return {c: sorted(v) for c, v in out.items()}


def best_parse(text, costs, default_cost, words, word_lens, qstrs, qstr_lens):
    """Cheapest symbol string for one text: characters, dictionary words
    (words: {expansion: temp symbol}) and interned-string references
    (qstrs: {text: id}), under the given per-symbol bit costs. word_lens and
    qstr_lens come from lengths_by_first."""
    n = len(text)
    best = [0.0] * (n + 1)
    choice = [None] * (n + 1)
    ref_cost = costs.get(REF_KEY, default_cost) + QSTR_ID_BITS
    no_lengths = ()
    for i in range(n - 1, -1, -1):
        c = text[i]
        b = costs.get(c, default_cost) + best[i + 1]
        pick = (c, 1)
        for length in word_lens.get(c, no_lengths):
            if i + length > n:
                break
            w = words.get(text[i:i + length])
            if w is not None:
                v = costs.get(w, default_cost) + best[i + length]
                if v < b:
                    b = v
                    pick = (w, length)
        for length in qstr_lens.get(c, no_lengths):
            if i + length > n:
                break
            q = qstrs.get(text[i:i + length])
            if q is not None:
                v = ref_cost + best[i + length]
                if v < b:
                    b = v
                    pick = (chr(TEMP_QSTR_BASE + q), length)
        best[i] = b
        choice[i] = pick
    out = []
    i = 0
    while i < n:
        sym, length = choice[i]
        out.append(sym)
        i += length
    return ''.join(out)


def symbol_costs(freq):
    """Code lengths of a Huffman code over freq, as bit costs."""
    lengths = huffman_lengths(freq)
    default = (max(lengths.values()) + 2) if lengths else 8
    return {s: float(l) for s, l in lengths.items()}, float(default)


def entropy_costs(freq):
    total = sum(freq.values()) or 1
    return {s: math.log2(total / f) for s, f in freq.items() if f > 0}


def count_symbols(parses):
    freq = {}
    for p in parses:
        for s in p:
            k = REF_KEY if ord(s) >= TEMP_QSTR_BASE else s
            freq[k] = freq.get(k, 0) + 1
    return freq


def grams_of(seg):
    n = len(seg)
    for length in range(MIN_WORD_LEN, MAX_WORD_LEN + 1):
        for i in range(n - length + 1):
            yield seg[i:i + length]


def choose_words(segments, costs, max_words, total_symbols):
    """Greedy dictionary: repeatedly take the substring with the largest
    estimated saving in bits (its occurrences' cost as they are, less the cost
    of a word symbol for each and the word's own bytes), replace it in every
    segment and count again. Substrings may contain earlier words, which
    gives nested words. Returns the words (strings of temp symbols)."""
    counts = {}
    for seg in segments:
        for g in grams_of(seg):
            counts[g] = counts.get(g, 0) + 1
    costs = dict(costs)
    word_cost_of = lambda occ: math.log2(max(total_symbols, 2) / occ)

    def gain(g, occ):
        return occ * (sum(costs.get(c, 8.0) for c in g) - word_cost_of(occ)) - 8 * len(g)

    heap = []
    for g, occ in counts.items():
        if occ >= 2:
            v = gain(g, occ)
            if v > 0:
                heap.append((-v, g))
    heapq.heapify(heap)
    words = []
    while heap and len(words) < max_words:
        neg, g = heapq.heappop(heap)
        occ = sum(seg.count(g) for seg in segments if g in seg) if counts.get(g, 0) >= 2 else 0
        if occ < 2:
            continue
        v = gain(g, occ)
        if v <= 0:
            continue
        if heap and v < -heap[0][0]:
            heapq.heappush(heap, (-v, g))
            continue
        sym = chr(TEMP_WORD_BASE + len(words))
        words.append(g)
        costs[sym] = word_cost_of(occ)
        fresh = set()
        for k, seg in enumerate(segments):
            if g not in seg:
                continue
            for old in grams_of(seg):
                counts[old] -= 1
            seg = seg.replace(g, sym)
            segments[k] = seg
            for new in grams_of(seg):
                counts[new] = counts.get(new, 0) + 1
                if sym in new:
                    fresh.add(new)
        for new in fresh:
            occ = counts[new]
            if occ >= 2:
                v = gain(new, occ)
                if v > 0:
                    heapq.heappush(heap, (-v, new))
    return words


def expand(word, words):
    out = []
    for c in word:
        k = ord(c) - TEMP_WORD_BASE
        out.append(expand(words[k], words) if 0 <= k < len(words) else c)
    return ''.join(out)


def encode(texts, qstrs):
    """texts: {bytes: where}; qstrs: {text: id}. Returns a Table."""
    order = sorted(texts)
    chars = [message_chars(t, texts[t]) for t in order]

    high = [ord(c) for s in chars for c in s if ord(c) >= WORD_SYMBOL_BASE]
    max_words = min(MAX_WORDS, (min(high) if high else 256) - WORD_SYMBOL_BASE)

    char_freq = {}
    for s in chars:
        for c in s:
            char_freq[c] = char_freq.get(c, 0) + 1
    total = sum(char_freq.values())
    costs = entropy_costs(char_freq)
    costs[REF_KEY] = 5.0
    qstr_lens = lengths_by_first(qstrs)

    # Which spans are better sent as interned-string references, judged on
    # characters alone; words are chosen over the rest.
    first = [best_parse(s, costs, 9.0, {}, {}, qstrs, qstr_lens) for s in chars]
    segments = []
    for p in first:
        segments += re.split('[\U00100000-\U0010ffff]', p)
    temp_words = choose_words(segments, costs, max_words, total)

    # Parse every text again, cheapest under the code of the previous round;
    # drop words no parse uses (directly or inside another word). The first
    # round's costs come from the greedy replacement.
    freq = count_symbols(segments)
    freq[REF_KEY] = sum(1 for p in first for c in p if ord(c) >= TEMP_QSTR_BASE)
    for k in range(len(temp_words)):
        freq.setdefault(chr(TEMP_WORD_BASE + k), 1)
    best = None
    while True:
        expansions = {}
        for k, w in enumerate(temp_words):
            expansions.setdefault(expand(w, temp_words), chr(TEMP_WORD_BASE + k))
        word_lens = lengths_by_first(expansions)
        round_best = None
        for _ in range(4):
            costs, default = symbol_costs(freq)
            parses = [best_parse(s, costs, default, expansions, word_lens, qstrs, qstr_lens) for s in chars]
            freq = count_symbols(parses)
            lengths = huffman_lengths(freq)
            bits = sum(lengths[s] * f for s, f in freq.items()) + QSTR_ID_BITS * freq.get(REF_KEY, 0)
            if round_best is None or bits < round_best[0]:
                round_best = (bits, parses, dict(freq))
        parses = round_best[1]
        used = set()
        stack = [c for p in parses for c in p if TEMP_WORD_BASE <= ord(c) < TEMP_QSTR_BASE]
        while stack:
            c = stack.pop()
            if c in used:
                continue
            used.add(c)
            stack += [d for d in temp_words[ord(c) - TEMP_WORD_BASE] if ord(d) >= TEMP_WORD_BASE]
        best = round_best
        if len(used) == len(temp_words):
            break
        # Renumber the words that stay.
        keep = [k for k in range(len(temp_words)) if chr(TEMP_WORD_BASE + k) in used]
        renumber = {chr(TEMP_WORD_BASE + k): chr(TEMP_WORD_BASE + j) for j, k in enumerate(keep)}
        temp_words = [''.join(renumber.get(c, c) for c in temp_words[k]) for k in keep]
        freq = {renumber.get(s, s): f for s, f in round_best[2].items()
                if not (TEMP_WORD_BASE <= ord(s) < TEMP_QSTR_BASE) or s in renumber}
    parses = best[1]

    # Final word numbers: grouped by length, in order of choice within a length.
    ranked = sorted(range(len(temp_words)), key=lambda k: (len(temp_words[k]), k))
    final = {chr(TEMP_WORD_BASE + k): WORD_SYMBOL_BASE + j for j, k in enumerate(ranked)}

    def final_symbol(c):
        o = ord(c)
        if o >= TEMP_QSTR_BASE:
            return QSTR_REF
        if o >= TEMP_WORD_BASE:
            return final[c]
        return o

    table = Table()
    table.words = [[final_symbol(c) for c in temp_words[k]] for k in ranked]
    max_len = max((len(w) for w in table.words), default=MIN_WORD_LEN - 1)
    table.wlencount = [sum(1 for w in table.words if len(w) == L) for L in range(MIN_WORD_LEN, max_len + 1)]
    word_symbols = range(WORD_SYMBOL_BASE, WORD_SYMBOL_BASE + len(table.words))
    nested = {WORD_SYMBOL_BASE + j for j, w in enumerate(table.words) if any(s in word_symbols for s in w)}

    freq = {}
    for p in parses:
        for c in p:
            s = final_symbol(c)
            freq[s] = freq.get(s, 0) + 1
    codes, table.lengths, table.values = canonical_code(huffman_lengths(freq))

    for data, p in zip(order, parses):
        bits = []
        uses_qstr = False
        uses_nested = False
        for c in p:
            s = final_symbol(c)
            code, n = codes[s]
            bits += [(code >> (n - 1 - k)) & 1 for k in range(n)]
            if s == QSTR_REF:
                uses_qstr = True
                q = ord(c) - TEMP_QSTR_BASE
                bits += [(q >> (QSTR_ID_BITS - 1 - k)) & 1 for k in range(QSTR_ID_BITS)]
            elif s in nested:
                uses_nested = True
        stored = bytearray([len(data)])
        for k in range(0, len(bits), 8):
            chunk = bits[k:k + 8] + [0] * (8 - len(bits[k:k + 8]))
            stored.append(sum(b << (7 - j) for j, b in enumerate(chunk)))
        table.messages.append((data, bytes(stored), len(bits), uses_qstr, uses_nested))
    return table


# ---------------------------------------------------------------------------
# Decoding, the way the firmware does it, to check the result

def decode(table, stored, qstr_text):
    length = stored[0]
    out = bytearray()
    pos = 1
    mask = 0x80

    def bit():
        nonlocal pos, mask
        if pos >= len(stored):
            raise GenError('decoder read past the end of a message')
        b = 1 if stored[pos] & mask else 0
        mask >>= 1
        if mask == 0:
            mask = 0x80
            pos += 1
        return b

    def put(symbol, depth=0):
        n = symbol - WORD_SYMBOL_BASE
        if not 0 <= n < len(table.words):
            out.extend(chr(symbol).encode('utf-8'))
            return
        if depth > len(table.words):
            raise GenError('dictionary words refer to each other in a loop')
        start = 0
        size = MIN_WORD_LEN
        j = 0
        while n >= table.wlencount[j]:
            n -= table.wlencount[j]
            start += table.wlencount[j] * size
            size += 1
            j += 1
        flat = [s for w in table.words for s in w]
        for s in flat[start + n * size:start + (n + 1) * size]:
            put(s, depth + 1)

    while len(out) < length:
        code = 0
        bit_length = 0
        max_code = table.lengths[0]
        searched = table.lengths[0]
        while True:
            code = code * 2 + bit()
            bit_length += 1
            if code < max_code:
                break
            max_code = max_code * 2 + table.lengths[bit_length]
            searched += table.lengths[bit_length]
        symbol = table.values[searched + code - max_code]
        if symbol == QSTR_REF:
            q = 0
            for _ in range(QSTR_ID_BITS):
                q = q * 2 + bit()
            out += qstr_text[q]
        else:
            put(symbol)
        if len(out) > length:
            raise GenError('a message expands beyond its length')
    if pos != len(stored) - (0 if mask == 0x80 else 1):
        raise GenError('a message has code bits left over')
    return bytes(out)


def verify(table, qstrs):
    qstr_text = {q: s.encode('utf-8') for s, q in qstrs.items()}
    for data, stored, _, _, _ in table.messages:
        got = decode(table, stored, qstr_text)
        if got != data:
            raise GenError('self-check failed: %s decodes to %s' % (c_literal(data), c_literal(got)))


# ---------------------------------------------------------------------------
# Output

def byte_rows(values, indent='    ', fmt='%d', per_row=20):
    items = [fmt % v for v in values]
    return '\n'.join(indent + ', '.join(items[k:k + per_row]) + ',' for k in range(0, len(items), per_row))


def stats(table):
    plain = sum(len(m[0]) for m in table.messages)
    stored = sum(len(m[1]) for m in table.messages)
    word_bytes = sum(len(w) for w in table.words)
    tables = len(table.lengths) + len(table.values) + word_bytes + len(table.wlencount)
    return ('%d messages, %d bytes of text; stored %d bytes (messages %d + tables %d); '
            '%d symbols, codes up to %d bits, %d dictionary words (%d bytes)'
            % (len(table.messages), plain, stored + tables, stored, tables, len(table.values),
               len(table.lengths), len(table.words), word_bytes))


def layout(table):
    data = []
    entries = []
    for text, stored, bits, uses_qstr, uses_nested in table.messages:
        entries.append((text, len(data), bits, uses_qstr, uses_nested))
        data += stored
    return data, entries


def emit_firmware(table, input_hash):
    data, entries = layout(table)
    flat_words = [s for w in table.words for s in w]
    out = [
        '// Generated by tools/gen_messages.py; do not edit.',
        '// input %s' % input_hash,
        '// ' + stats(table),
        '#pragma once',
        '',
        '#include <cstddef>',
        '#include <cstdint>',
        '',
        '// The stored messages are one array of these; a message is addressed by',
        '// its length byte, and its code bits follow it.',
        'struct compressed_string {',
        '    uint8_t byte;',
        '};',
        '',
        'namespace zv_message_table {',
        'struct entry {',
        '    const char *text;',
        '    uint16_t text_len;',
        '    uint32_t offset;  // of the stored message in zv_compressed_messages',
        '};',
        'inline constexpr size_t count = %d;' % len(entries),
        'inline constexpr size_t data_size = %d;' % max(len(data), 1),
        '// Sorted by unsigned bytes, for the compile-time search.',
        'inline constexpr entry entries[%d] = {' % max(len(entries), 1),
    ]
    for text, offset, _, _, _ in entries:
        out.append('    {%s, %d, %d},' % (c_literal(text), len(text), offset))
    if not entries:
        out.append('    {"", 0, 0},')
    out += [
        '};',
        '}  // namespace zv_message_table',
        '',
        'extern const compressed_string zv_compressed_messages[zv_message_table::data_size];',
        '',
        '#ifdef ZV_MESSAGE_TABLE_DATA',
        'const compressed_string zv_compressed_messages[zv_message_table::data_size] = {',
        byte_rows(data or [0], fmt='{%d}', per_row=16),
        '};',
        'static const uint8_t zv_message_lengths[] = {',
        byte_rows(table.lengths),
        '};',
        'static const uint8_t zv_message_values[] = {',
        byte_rows(table.values or [0]),
        '};',
        'static const uint8_t zv_message_words[] = {',
        byte_rows(flat_words or [0]),
        '};',
        'static const uint8_t zv_message_wlencount[] = {',
        byte_rows(table.wlencount or [0]),
        '};',
        '#define ZV_MESSAGE_WORDS_COUNT %d' % len(table.words),
        '#endif',
        '',
    ]
    return '\n'.join(out)


def emit_standalone(table, namespace, input_hash):
    data, entries = layout(table)
    flat_words = [s for w in table.words for s in w]
    out = [
        '// Generated by tools/gen_messages.py; do not edit.',
        '// input %s' % input_hash,
        '// ' + stats(table),
        '#pragma once',
        '',
        '#include <cstddef>',
        '#include <cstdint>',
        '',
        'namespace %s {' % namespace,
        'struct entry {',
        '    const char *text;',
        '    uint16_t text_len;',
        '    uint32_t offset;  // of the stored message in data',
        '    uint16_t code_bits;',
        '    bool uses_qstr;',
        '    bool uses_nested_word;',
        '};',
        'inline constexpr size_t count = %d;' % len(entries),
        'inline constexpr entry entries[%d] = {' % max(len(entries), 1),
    ]
    for text, offset, bits, uses_qstr, uses_nested in entries:
        out.append('    {%s, %d, %d, %d, %s, %s},' % (c_literal(text), len(text), offset, bits,
                                                    str(uses_qstr).lower(), str(uses_nested).lower()))
    if not entries:
        out.append('    {"", 0, 0, 0, false, false},')
    out += ['};']
    for name, values in (('data', data), ('lengths', table.lengths), ('values', table.values),
                         ('words', flat_words), ('wlencount', table.wlencount)):
        out += ['inline constexpr size_t %s_size = %d;' % (name, len(values)),
                'inline constexpr uint8_t %s[%d] = {' % (name, max(len(values), 1)),
                byte_rows(values or [0]), '};']
    out += ['inline constexpr size_t words_count = %d;' % len(table.words),
            '}  // namespace %s' % namespace, '']
    return '\n'.join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def previous_input_hash(path):
    try:
        with open(path, encoding='utf-8') as f:
            f.readline()
            m = re.match(r'// input ([0-9a-f]+)$', f.readline().strip())
            return m.group(1) if m else None
    except OSError:
        return None


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--qstr-header', required=True, action='append',
                    help='a generated interned-string header (ids and pool texts); may be repeated')
    ap.add_argument('--out', required=True, help='the header to write')
    ap.add_argument('--stamp', help='file touched after every successful run')
    ap.add_argument('--messages', help='read the texts from this list file instead of sources')
    ap.add_argument('--namespace', help='write a self-contained table inside this namespace')
    ap.add_argument('--stats', action='store_true', help='print the sizes of the table')
    ap.add_argument('sources', nargs='*')
    args = ap.parse_args(argv)
    try:
        texts = read_message_list(args.messages) if args.messages else collect_messages(args.sources)
        qstrs = read_qstrs(args.qstr_header)
        h = hashlib.sha256()
        with open(os.path.abspath(__file__), 'rb') as f:
            h.update(f.read())
        h.update(repr((args.namespace, sorted(texts), sorted(qstrs.items()))).encode('utf-8'))
        input_hash = h.hexdigest()[:32]
        if args.stats or previous_input_hash(args.out) != input_hash:
            table = encode(texts, qstrs)
            verify(table, qstrs)
            if args.namespace:
                text = emit_standalone(table, args.namespace, input_hash)
            else:
                text = emit_firmware(table, input_hash)
            write_if_changed(args.out, text)
            if args.stats:
                print(stats(table))
        if args.stamp:
            with open(args.stamp, 'w') as f:
                f.write(input_hash + '\n')
    except GenError as e:
        sys.exit('gen_messages: %s' % e)


if __name__ == '__main__':
    main()
