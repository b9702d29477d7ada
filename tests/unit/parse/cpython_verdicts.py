#!/usr/bin/env python3
"""Accept/reject verdicts of the reference parser for the parser's corpus.

Takes arguments "MODE:HEX" (MODE exec, eval or single; HEX the snippet's
bytes in hexadecimal, possibly empty) and writes one line per argument: "1" when compile() with only the syntax tree asked for accepts it,
"0" when it raises SyntaxError (IndentationError included).
"""
import ast
import sys
import warnings


def verdict(mode, src):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(src, "<corpus>", mode, ast.PyCF_ONLY_AST, dont_inherit=True)
        return "1"
    except SyntaxError:
        return "0"


def main():
    for arg in sys.argv[1:]:
        mode, _, hexsrc = arg.partition(":")
        print(verdict(mode, bytes.fromhex(hexsrc).decode("utf-8")))


if __name__ == "__main__":
    main()
