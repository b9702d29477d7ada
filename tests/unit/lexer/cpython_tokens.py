#!/usr/bin/env python3
"""Token streams and f-string values from the reference interpreter, for the
lexer's comparison tests.

tokens FILE
    Prints FILE's tokens one a line as "KIND LINE COLUMN TEXT", in the
    lexer's terms: kinds by the lexer's names, comments and non-logical line
    ends dropped, adjacent literals of one kind joined into their value,
    numbers as the lexer keeps their text (no underscores, exponent letter
    'e'), columns in bytes from 0 ("-" for INDENT, whose column the lexer
    does not keep), TEXT as hex bytes ("-" when empty).

fstrings FILE
    FILE holds lines "ORIGINAL_HEX REWRITTEN_HEX": an f-string expression
    and the lexer's rewriting of it as Python source. Prints, per line, "ok"
    when both evaluate to the same value of the same type in one namespace,
    else what each gave.
"""
import ast
import io
import keyword
import sys
import tokenize

OPS = {
    ':=': 'OP_ASSIGN', '~': 'OP_TILDE', '<': 'OP_LESS', '>': 'OP_MORE', '==': 'OP_DBL_EQUAL',
    '<=': 'OP_LESS_EQUAL', '>=': 'OP_MORE_EQUAL', '!=': 'OP_NOT_EQUAL', '|': 'OP_PIPE',
    '^': 'OP_CARET', '&': 'OP_AMPERSAND', '<<': 'OP_DBL_LESS', '>>': 'OP_DBL_MORE',
    '+': 'OP_PLUS', '-': 'OP_MINUS', '*': 'OP_STAR', '@': 'OP_AT', '//': 'OP_DBL_SLASH',
    '/': 'OP_SLASH', '%': 'OP_PERCENT', '**': 'OP_DBL_STAR',
    '|=': 'DEL_PIPE_EQUAL', '^=': 'DEL_CARET_EQUAL', '&=': 'DEL_AMPERSAND_EQUAL',
    '<<=': 'DEL_DBL_LESS_EQUAL', '>>=': 'DEL_DBL_MORE_EQUAL', '+=': 'DEL_PLUS_EQUAL',
    '-=': 'DEL_MINUS_EQUAL', '*=': 'DEL_STAR_EQUAL', '@=': 'DEL_AT_EQUAL',
    '//=': 'DEL_DBL_SLASH_EQUAL', '/=': 'DEL_SLASH_EQUAL', '%=': 'DEL_PERCENT_EQUAL',
    '**=': 'DEL_DBL_STAR_EQUAL', '(': 'DEL_PAREN_OPEN', ')': 'DEL_PAREN_CLOSE',
    '[': 'DEL_BRACKET_OPEN', ']': 'DEL_BRACKET_CLOSE', '{': 'DEL_BRACE_OPEN',
    '}': 'DEL_BRACE_CLOSE', ',': 'DEL_COMMA', ':': 'DEL_COLON', '.': 'DEL_PERIOD',
    ';': 'DEL_SEMICOLON', '=': 'DEL_EQUAL', '->': 'DEL_MINUS_MORE', '...': 'ELLIPSIS',
}


def literal_kind(text):
    prefix = text[:text.index(text[-1])].lower()
    if 'f' in prefix:
        raise SystemExit('f-strings are not compared token by token: ' + text)
    return 'BYTES' if 'b' in prefix else 'STRING'


def number_text(text):
    text = text.replace('_', '')
    if text[:2].lower() not in ('0x', '0b', '0o'):
        text = text.replace('E', 'e')
    return text


def tokens(path):
    with open(path, 'rb') as f:
        source = f.read().decode('utf-8')
    lines = source.splitlines(keepends=True)

    def byte_col(row, col):
        if row - 1 < len(lines):
            return len(lines[row - 1][:col].encode('utf-8'))
        return col

    out = []
    group = None  # [kind, row, col, [literal texts]]

    def flush():
        nonlocal group
        if group is not None:
            kind, row, col, parts = group
            value = ast.literal_eval(' '.join(parts))
            data = value if isinstance(value, bytes) else value.encode('utf-8', 'surrogatepass')
            out.append((kind, row, col, data))
            group = None

    started = False
    for tok in tokenize.generate_tokens(io.StringIO(source).readline):
        ttype = tok.type
        if ttype == tokenize.NL and not started:
            # Blank and comment lines at the very start have no NEWLINE
            # before them to absorb them: the lexer gives one NEWLINE at the
            # first line end.
            out.append(('NEWLINE', tok.start[0], byte_col(*tok.start), b''))
            started = True
            continue
        if ttype in (tokenize.NL, tokenize.COMMENT, tokenize.ENCODING):
            continue
        started = True
        row, col = tok.start
        col = byte_col(row, col)
        if ttype == tokenize.STRING:
            kind = literal_kind(tok.string)
            if group is not None and group[0] == kind:
                group[3].append(tok.string)
                continue
            flush()
            group = [kind, row, col, [tok.string]]
            continue
        flush()
        if ttype == tokenize.NEWLINE:
            out.append(('NEWLINE', row, col, b''))
        elif ttype == tokenize.INDENT:
            out.append(('INDENT', row, '-', b''))
        elif ttype == tokenize.DEDENT:
            out.append(('DEDENT', row, col, b''))
        elif ttype == tokenize.ENDMARKER:
            out.append(('END', row, col, b''))
        elif ttype == tokenize.NAME:
            if keyword.iskeyword(tok.string):
                out.append(('KW_' + tok.string.upper(), row, col, b''))
            else:
                out.append(('NAME', row, col, tok.string.encode('utf-8')))
        elif ttype == tokenize.NUMBER:
            value = ast.literal_eval(tok.string)
            kind = 'INTEGER' if isinstance(value, int) else 'FLOAT_OR_IMAG'
            out.append((kind, row, col, number_text(tok.string).encode('ascii')))
        elif ttype == tokenize.OP:
            out.append((OPS[tok.string], row, col, b''))
        else:
            raise SystemExit('unexpected token %r in %s' % (tok, path))
    flush()
    for kind, row, col, data in out:
        print(kind, row, col, data.hex() or '-')


NAMESPACE = {
    'x': 5, 'y': 'ab', 'w': 8, 'p': 3, 'pi': 3.14159, 'a': 1, 'b': 2,
    'd': {'a': 1, '{': 2}, 'items': [1, 2, 3, 4], 'name': 'caf\u00e9',
}


def fstrings(path):
    with open(path) as f:
        for line in f:
            original, rewritten = (bytes.fromhex(h).decode('utf-8') for h in line.split())
            try:
                want = eval(original, dict(NAMESPACE))
                got = eval(rewritten, dict(NAMESPACE))
            except Exception as e:  # reported as a mismatch
                print('error %r in %r / %r' % (e, original, rewritten))
                continue
            if type(want) is type(got) and want == got:
                print('ok')
            else:
                print('mismatch %r gives %r, rewritten %r gives %r' % (original, want, rewritten, got))


if __name__ == '__main__':
    {'tokens': tokens, 'fstrings': fstrings}[sys.argv[1]](*sys.argv[2:])
