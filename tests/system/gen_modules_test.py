#!/usr/bin/env python3
"""The module-table generator (tools/gen_modules.py) on small source trees:
the tables it writes from declarations spread over files, and the
declarations that must stop the build.

Usage: gen_modules_test.py [TAMARLIN] (the argument is not used). Prints one
line per check and a last line "N passed, M failed"; exits non-zero when any
check failed."""
import os
import re
import subprocess
import sys
import tempfile

from checks import check, finish

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, 'tools', 'gen_modules.py')


def generate(files):
    """Runs the tool over files {name: text}; answers (status, header or
    None, stderr)."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, text in files.items():
            path = os.path.join(d, name)
            with open(path, 'w') as f:
                f.write(text)
            paths.append(path)
        out = os.path.join(d, 'genhdr', 'moduledefs.generated.h')
        r = subprocess.run([sys.executable, TOOL, '--root', d, '--out', out] + paths,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        header = open(out).read() if os.path.exists(out) else None
        return r.returncode, header, r.stderr


def rows(header, table):
    """The (name, module, key) rows of one table, in the header's order."""
    macro = {'main': 'ZV_BUILTIN_MODULE_ROWS', 'extensible': 'ZV_BUILTIN_EXTENSIBLE_MODULE_ROWS'}[table]
    block = header.split('#define %s \\\n' % macro, 1)[1].split('\n\n', 1)[0]
    return [(m.group(1), m.group(2), int(m.group(3))) for m in
            re.finditer(r'ZV_QSTR_(\w+)\), ZV_ROM_PTR\(&(\w+)\)\}, /\* (\d+) \*/', block)]


KIT_DEFINE = ('#define ZV_REGISTER_MODULE(name, module, order) \\\n'
              '    static_assert(zv_native_module_declaration((name), &(module), (order)), \\\n'
              '                  "ZV_REGISTER_MODULE(ZV_QSTR_<name>, <module>, <order key>)")\n')

# Declarations spread over files in no particular order, with the forms the
# scanner must pass over: comments, a string, the macro's own definition, a
# declaration split over lines.
status, header, err = generate({
    'native.h': KIT_DEFINE + '// ZV_REGISTER_MODULE(ZV_QSTR_doc, zv_module_doc, 5);\n',
    'modsys.cpp': 'ZV_DEFINE_CONST_MODULE(zv_module_sys, t);\nZV_REGISTER_MODULE(ZV_QSTR_sys, zv_module_sys, 370);\n',
    'modgc.cpp': ('/* ZV_REGISTER_MODULE(ZV_QSTR_old, zv_module_old, 1); */\n'
                  'const char *s = "ZV_REGISTER_MODULE(ZV_QSTR_str, zv_module_str, 2);";\n'
                  'ZV_REGISTER_MODULE(ZV_QSTR_gc,\n                   zv_module_gc, 170);\n'),
    'modio.cpp': ('ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_io, zv_module_io, 40);\n'
                  'ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_array, zv_module_array, 10);\n'),
    'modbuiltins.cpp': 'ZV_REGISTER_MODULE(ZV_QSTR_builtins, zv_module_builtins, 80);\n',
    'other.cpp': 'int nothing_registered_here;\n',
})
check('declarations in any file order give tables in key order', status == 0 and header is not None and
      rows(header, 'main') == [('builtins', 'zv_module_builtins', 80), ('gc', 'zv_module_gc', 170),
                               ('sys', 'zv_module_sys', 370)] and
      rows(header, 'extensible') == [('array', 'zv_module_array', 10), ('io', 'zv_module_io', 40)],
      'status %r\n%s\n%s' % (status, err, header))
check('the header counts the rows and declares each module',
      header is not None and '#define ZV_BUILTIN_MODULE_COUNT 3' in header and
      '#define ZV_BUILTIN_EXTENSIBLE_MODULE_COUNT 2' in header and
      'extern const zv_obj_module_t zv_module_gc;  // modgc.cpp:3' in header, str(header))

# The same key in the two tables is fine; each table orders by itself.
status, header, err = generate({
    'a.cpp': ('ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc, 10);\n'
              'ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_io, zv_module_io, 10);\n'),
})
check('a key may repeat across the two tables', status == 0 and rows(header, 'main') == [('gc', 'zv_module_gc', 10)]
      and rows(header, 'extensible') == [('io', 'zv_module_io', 10)], err)

# Each of these must fail, naming the file and line of the offending
# declaration, and leave no header behind.
GOOD = 'ZV_REGISTER_MODULE(ZV_QSTR_sys, zv_module_sys, 370);\n'
failing = [
    ('a module name declared twice',
     {'a.cpp': GOOD, 'b.cpp': '\nZV_REGISTER_MODULE(ZV_QSTR_sys, zv_module_sys2, 380);\n'},
     r'b\.cpp:2: module name sys already declared at a\.cpp:1'),
    ('a module name in both tables',
     {'a.cpp': GOOD + 'ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_sys, zv_module_usys, 10);\n'},
     r'a\.cpp:2: module name sys already declared at a\.cpp:1'),
    ('a module object declared twice',
     {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(ZV_QSTR_usys, zv_module_sys, 371);\n'},
     r'a\.cpp:2: module object zv_module_sys already declared'),
    ('two modules of one table with one key',
     {'a.cpp': GOOD, 'b.cpp': 'ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc, 370);\n'},
     r'b\.cpp:1: order key 370 in the main table already declared at a\.cpp:1'),
    ('a name that is not an interned-string id',
     {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(gc, zv_module_gc, 170);\n'}, r'a\.cpp:2: unknown module declaration form'),
    ('a declaration without its key',
     {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc);\n'}, r'a\.cpp:2: unknown module declaration form'),
    ('an address instead of the module',
     {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(ZV_QSTR_gc, &zv_module_gc, 170);\n'},
     r'a\.cpp:2: unknown module declaration form'),
    ('a key of zero', {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc, 0);\n'},
     r'a\.cpp:2: unknown module declaration form'),
    ('a key given by a name', {'a.cpp': GOOD + 'ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_gc, GC_KEY);\n'},
     r'a\.cpp:2: unknown module declaration form'),
    ('a misspelt declaration', {'a.cpp': GOOD + 'ZV_REGISTER_MODULES(ZV_QSTR_gc, zv_module_gc, 170);\n'},
     r'a\.cpp:2: unknown module declaration form'),
    ('a declaration hidden in another macro',
     {'a.cpp': GOOD + '#define REG(n, m) ZV_REGISTER_MODULE(n, m, 1)\nREG(ZV_QSTR_gc, zv_module_gc);\n'},
     r'a\.cpp:2: unknown module declaration form'),
    ('no module for the main table', {'a.cpp': 'ZV_REGISTER_EXTENSIBLE_MODULE(ZV_QSTR_io, zv_module_io, 40);\n'},
     r'no module is declared for the main table'),
]
for name, files, pattern in failing:
    status, header, err = generate(files)
    check('refused: ' + name, status != 0 and header is None and re.search(pattern, err) is not None,
          'status %r, header %s, stderr:\n%s' % (status, 'written' if header else 'absent', err))

finish()
