#!/usr/bin/env python3
"""The reference implementation's answers for the compiler's tests.

Each argument is "MODE:HEX" (HEX: the snippet's UTF-8 bytes in hexadecimal,
possibly empty). The first argument names what is asked:

  verdict   one line per snippet: "1" when compile() in MODE (exec, eval or
            single) accepts it, "0" when it raises SyntaxError (or
            IndentationError)
  symtable  one block per snippet (MODE exec): a line per scope below the
            module, "scope PATH", then "  NAME CATEGORY" per identifier,
            sorted; PATH is name@line of each enclosing scope joined by "/",
            CATEGORY one of local, cell, free, global, name; the block ends
            with a line "end"
  run       (one snippet) exactly what exec() of it prints
"""
import io
import contextlib
import symtable
import sys
import warnings


def verdict(mode, src):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(src, "<corpus>", mode, dont_inherit=True)
        return "1"
    except SyntaxError:
        return "0"


# Where a name lives, by the scope kinds of symtable (private constants of
# the module; the public predicates cannot tell a cell from a local).
def category(table, sym):
    scope = sym._Symbol__scope
    if scope == symtable.FREE:
        return "free"
    if scope == symtable.CELL:
        return "cell"
    if scope in (symtable.GLOBAL_EXPLICIT, symtable.GLOBAL_IMPLICIT):
        # Module and class bodies look names up by name; functions go to
        # the globals directly.
        if table.get_type() in ("module", "class") and scope == symtable.GLOBAL_IMPLICIT:
            return "name"
        return "global"
    if scope == symtable.LOCAL:
        return "name" if table.get_type() in ("module", "class") else "local"
    return "?"


def dump_symtable(src):
    out = []

    def walk(table, path):
        for child in table.get_children():
            p = path + [child.get_name() + "@" + str(child.get_lineno())]
            out.append("scope " + "/".join(p))
            for sym in sorted(child.get_symbols(), key=lambda s: s.get_name()):
                out.append("  %s %s" % (sym.get_name(), category(child, sym)))
            walk(child, p)

    walk(symtable.symtable(src, "<corpus>", "exec"), [])
    out.append("end")
    return "\n".join(out)


def run(src):
    buf = io.StringIO()
    with contextlib.redirect_stdout(buf):
        exec(compile(src, "<corpus>", "exec"), {"__name__": "__main__"})
    return buf.getvalue()


def main():
    what = sys.argv[1]
    for arg in sys.argv[2:]:
        mode, _, hexsrc = arg.partition(":")
        src = bytes.fromhex(hexsrc).decode("utf-8")
        if what == "verdict":
            print(verdict(mode, src))
        elif what == "symtable":
            print(dump_symtable(src))
        elif what == "run":
            sys.stdout.write(run(src))
        else:
            sys.exit("unknown question " + what)


if __name__ == "__main__":
    main()
