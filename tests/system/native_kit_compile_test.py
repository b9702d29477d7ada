#!/usr/bin/env python3
"""The compile-time checks of the native kit (py/native.h): small sources
that use it rightly must compile, and each misuse must be refused by the
compiler with its own diagnostic, so that a wrong function object, signature
or argument table never reaches the firmware.

Usage: native_kit_compile_test.py TAMARLIN (the build folder is the one
holding TAMARLIN; its compiler and generated headers are used). Prints one
line per check and a last line "N passed, M failed"; exits non-zero when any
check failed."""
import os
import re
import subprocess
import sys
import tempfile

from checks import check, finish

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.dirname(os.path.abspath(sys.argv[1]))


def compiler():
    for line in open(os.path.join(BUILD, 'CMakeCache.txt')):
        if line.startswith('CMAKE_CXX_COMPILER:'):
            return line.split('=', 1)[1].strip()
    return 'c++'


CXX = compiler()
PRELUDE = '''#include "py/native.h"
namespace {
zv_obj_t f0() { return zv_const_none; }
zv_obj_t f1(zv_obj_t a) { return a; }
zv_obj_t f2(zv_obj_t a, zv_obj_t) { return a; }
zv_obj_t f3(zv_obj_t a, zv_obj_t, zv_obj_t) { return a; }
zv_obj_t fv(size_t, const zv_obj_t *args) { return args[0]; }
zv_obj_t fk(size_t, const zv_obj_t *args, zv_map_t *) { return args[0]; }
}
'''


def compile_source(body):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'kit_case.cpp')
        with open(path, 'w') as f:
            f.write(PRELUDE + body)
        r = subprocess.run([CXX, '-m32', '-std=gnu++20', '-fno-exceptions', '-fno-rtti', '-Wall', '-Werror',
                            '-Wno-unused-function', '-Wno-unused-variable', '-fsyntax-only',
                            '-I', ROOT, '-I', os.path.join(BUILD, 'genhdr'),
                            '-I', os.path.join(ROOT, 'platform', 'zephyr', 'include'), path],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return r.returncode, r.stdout


# Every form used rightly, with the object types and signatures the call
# slots rely on checked at compile time.
status, out = compile_source('''
constinit const zv_obj_fun_builtin_fixed_t o0 = zv_fun(f0);
constexpr zv_obj_fun_builtin_fixed_t o1 = zv_fun(f1), o2 = zv_fun(f2), o3 = zv_fun(f3);
static_assert(zv_fun(f0).base.type == &zv_type_fun_builtin_0 && o1.base.type == &zv_type_fun_builtin_1);
static_assert(o2.base.type == &zv_type_fun_builtin_2 && o3.base.type == &zv_type_fun_builtin_3);
static_assert(o2.fun._2 == f2);
constexpr zv_obj_fun_builtin_var_t v = zv_fun_var(1, 4, fv), vu = zv_fun_var(2, fv);
constexpr zv_obj_fun_builtin_var_t k = zv_fun_var(0, 3, fk), ku = zv_fun_var(1, fk);
static_assert(v.sig == ((1u << 17) | (4u << 1)) && vu.sig == ((2u << 17) | (0xffffu << 1)));
static_assert(k.sig == ((3u << 1) | 1u) && ku.sig == ((1u << 17) | (0xffffu << 1) | 1u));
static_assert(v.fun.var == fv && k.fun.kw == fk);
const zv_rom_map_elem_t table[] = {{ZV_ROM_QSTR(ZV_QSTR___name__), ZV_ROM_QSTR(ZV_QSTR_gc)}, ZV_ROW(ZV_QSTR_collect, o0)};
ZV_DEFINE_CONST_MODULE(zv_module_kit_case, table);
ZV_REGISTER_MODULE(ZV_QSTR_gc, zv_module_kit_case, 170);
void parse(size_t n, const zv_obj_t *args, zv_map_t *kw) {
    static const zv_arg_t allowed[] = {{ZV_QSTR_start, ZV_ARG_INT, {.u_int = 0}}};
    zv_arg_val_t vals[1];
    zv_arg_parse_all(n, args, kw, allowed, vals);
}
''')
check('every kit form compiles as constant data', status == 0, out)

misuses = [
    ('a fixed function with a parameter that is not an object',
     'zv_obj_t bad(zv_obj_t, int) { return 0; }\nconstexpr auto o = zv_fun(bad);',
     r'takes only zv_obj_t parameters'),
    ('a fixed function of four arguments',
     'zv_obj_t bad(zv_obj_t, zv_obj_t, zv_obj_t, zv_obj_t) { return 0; }\nconstexpr auto o = zv_fun(bad);',
     r'at most 3 fixed arguments'),
    ('a variable-count function given to the fixed form', 'constexpr auto o = zv_fun(fv);',
     r'takes only zv_obj_t parameters'),
    ('a minimum above the maximum', 'constexpr auto o = zv_fun_var(3, 2, fv);', r'zv_native_signature_out_of_range'),
    ('a maximum beyond the signature word', 'constexpr auto o = zv_fun_var(0, 0x10000, fk);',
     r'zv_native_signature_out_of_range'),
    ('a fixed function given to the variable form', 'constexpr auto o = zv_fun_var(1, 2, f2);',
     r'no matching function for call to .zv_fun_var'),
    ('a value array shorter than the argument table',
     'void parse(size_t n, const zv_obj_t *a, zv_map_t *kw) {\n'
     '    static const zv_arg_t allowed[] = {{ZV_QSTR_start, ZV_ARG_INT, {.u_int = 0}},'
     ' {ZV_QSTR_end, ZV_ARG_INT, {.u_int = 0}}};\n'
     '    zv_arg_val_t vals[1];\n    zv_arg_parse_all(n, a, kw, allowed, vals);\n}',
     r'no matching function for call to .zv_arg_parse_all'),
    ('registering an object that is not a module',
     'ZV_REGISTER_MODULE(ZV_QSTR_gc, o1_not_a_module, 170);\n'
     'constexpr zv_obj_fun_builtin_fixed_t o1_not_a_module = zv_fun(f1);',
     r'o1_not_a_module'),
    ('registering a function object as a module',
     'constexpr zv_obj_fun_builtin_fixed_t fobj = zv_fun(f1);\nZV_REGISTER_MODULE(ZV_QSTR_gc, fobj, 170);',
     r'cannot convert'),
]
for name, body, pattern in misuses:
    status, out = compile_source(body)
    check('refused: ' + name, status != 0 and re.search(pattern, out) is not None,
          'status %r, compiler said:\n%s' % (status, out[-3000:]))

finish()
