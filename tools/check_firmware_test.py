#!/usr/bin/env python3
"""Self-test of tools/check_firmware.py: snippets it must reject, snippets it
must accept, and the command line over a small tree.

Run: python3 tools/check_firmware_test.py (tools/run_tests.py runs it).
"""
import io
import os
import shutil
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_firmware  # noqa: E402

# The headers the include rules resolve against, as in the real tree.
TREE = (
    'supervisor/port.h',
    'supervisor/safe_mode.h',
    'py/obj.h',
    'ports/zephyr-tm/supervisor/port.h',
    'ports/zephyr-tm/sim/host_runner.h',
    'platform/tlsf/tlsf.h',
    'platform/fatfs/fat_engine.h',
    'platform/fatfs/fat_private.h',
    'platform/zephyr/include/zephyr/kernel.h',
    'platform/zephyr/include/zephyr_sim/kernel_sim.h',
)

# (file, source, the rules it breaks). Each row is one fault the checker
# exists to catch, or one false positive it must not raise.
REJECT = [
    ('py/gc.cpp', '#include "ports/zephyr-tm/supervisor/port.h"\n', {'seam'}),
    ('py/vm.cpp', '#include <zephyr/kernel.h>\n', {'seam'}),
    ('py/x.cpp', '#  include   "../ports/zephyr-tm/supervisor/port.h"\n', {'seam'}),
    ('py/x.cpp', '#include "tlsf.h"\n', {'seam'}),  # found only in platform/tlsf
    ('supervisor/x.cpp', '#include "fat_private.h"\n', {'seam'}),  # not a listed library header
    ('extmod/vfs.cpp', '#include <zephyr/sys/printk.h>\n', {'seam'}),
    ('supervisor/x.cpp', '#include "ports/zephyr-tm/supervisor/port.h"\n', {'seam'}),
    ('shared/runtime/x.cpp', '#include <zephyr/kernel.h>\n', {'seam'}),
    ('shared-bindings/m/x.cpp', '#include "ports/zephyr-tm/supervisor/port.h"\n', {'seam'}),
    ('shared-module/m/x.cpp', '#include "platform/tlsf/tlsf.h"\n', {'seam'}),
    ('main.cpp', '#include <zephyr/kernel.h>\n', {'seam'}),
    ('ports/zephyr-tm/supervisor/x.cpp', '#include <zephyr_sim/kernel_sim.h>\n', {'back-api'}),
    ('py/x.cpp', '#include "ports/zephyr-tm/sim/host_runner.h"\n', {'back-api'}),
    ('py/objlist.cpp', '#include <vector>\nstd::vector<int> v;\n', {'std-header', 'std-name'}),
    ('py/x.cpp', 'static std :: string name;\n', {'std-name'}),
    ('py/x.cpp', 'std::unique_ptr<int> p;\n', {'std-name'}),
    ('py/x.cpp', 'using namespace std;\n', {'std-name'}),
    ('py/x.cpp', '#include <map>\n', {'std-header'}),
    ('py/x.cpp', '#include <functional>\n', {'std-header'}),
    ('ports/zephyr-tm/supervisor/x.cpp', '#include <memory>\n', {'std-header'}),
    ('platform/zephyr/kernel/x.cpp', 'std::vector<int> v;\n', {'std-name'}),
    ('py/x.cpp', 'int *p = new int[4];\n', {'new'}),
    ('py/x.cpp', 'T *p = new T(1);\n', {'new'}),
    ('py/x.cpp', 'auto *p = new (int);\n', {'new'}),
    ('py/x.cpp', '#include <new>\nT *p = new (std::nothrow) T;\n', {'new', 'std-name', 'placement'}),
    ('py/x.cpp', 'void *operator new(size_t n);\n', {'new'}),
    ('py/x.cpp', 'void f(T *p) { delete p; }\n', {'delete'}),
    ('py/x.cpp', 'void f(T *p) { delete[] p; }\n', {'delete'}),
    ('py/x.cpp', '#include <new>\nint x;\n', {'placement'}),
    ('py/x.cpp', 'void f(void *p) { free(p); }\n', {'alloc'}),
    ('py/x.cpp', 'void *p = std::malloc(8);\n', {'alloc'}),
    ('py/x.cpp', 'void *p = ::calloc(2, 8);\n', {'alloc'}),
    ('py/x.cpp', 'p = realloc (p, 8);\n', {'alloc'}),
    ('py/x.cpp', 'char *s = strdup("x");\n', {'alloc'}),
    ('py/x.cpp', 'void (*release)(void *) = &free;\n', {'alloc'}),
    ('ports/zephyr-tm/supervisor/x.cpp', 'void *p = malloc(8);\n', {'alloc'}),
    # A file of the sim folder that is not on the host-process list is port code.
    ('ports/zephyr-tm/sim/new_file.cpp', 'void *p = malloc(8);\n', {'alloc'}),
    # Host-process files keep every rule but alloc and back-api.
    ('ports/zephyr-tm/sim/host_runner.cpp', '#include <string>\nstd::string s;\n', {'std-header', 'std-name'}),
    ('py/x.cpp', 'void f() { throw 1; }\n', {'exceptions'}),
    ('py/x.cpp', 'void f() { try { g(); } catch (...) { } }\n', {'exceptions'}),
    ('py/x.cpp', 'B *b = dynamic_cast<B *>(a);\n', {'rtti'}),
    ('py/x.cpp', 'auto &t = typeid(x);\n', {'rtti'}),
    # Literals that must not hide the code after them.
    ('py/x.cpp', "char q = '\"'; std::vector<int> v;\n", {'std-name'}),
    ('py/x.cpp', "int n = 1'000'000; std::string s;\n", {'std-name'}),
    ('py/x.cpp', 'const char *s = "a \\" b"; std::map<int, int> m;\n', {'std-name'}),
    ('py/x.cpp', '/* a */ std::vector<int> v; /* b */\n', {'std-name'}),
]

ACCEPT = [
    ('supervisor/filesystem.h', '#include "fat_engine.h"\n'),  # the FAT engine's API
    ('extmod/vfs_fat.cpp', '#include "platform/fatfs/fat_engine.h"\n'),
    ('py/x.cpp', '// std::vector, new T, delete p, malloc(4), throw, try, typeid\n'),
    ('py/x.cpp', '/* #include <zephyr/kernel.h>\n   free(p); */\nint x;\n'),
    ('py/x.cpp', '// a comment that goes on \\\nstd::vector<int> v; free(p);\n'),
    ('py/x.cpp', 'const char *m = "new, delete, std::string, malloc(1), throw";\n'),
    ('py/x.cpp', 'const char *m = R"x(free(p); " std::vector)x";\n'),
    ('py/x.cpp', "char c = '\\''; int n = 0x8000'0000;\n"),
    ('py/x.cpp', 'struct A { A(const A &) = delete; A &operator=(const A &) =delete; };\n'),
    ('py/x.cpp', '#include <new>\nT *t = new (buf) T(1);\n'),
    ('py/x.cpp', '#include <new>\nauto *t = ::new (static_cast<void *>(p)) T;\n'),
    ('py/gc.cpp', 'size_t free = 3; x.free(); p->free(p); gc_free(p); T::free(p);\n'),
    ('py/x.cpp', 'zv_obj_t t = zv_obj_new_tuple(2, items); void *q = port_malloc(4, false);\n'),
    ('py/x.cpp', '#include <type_traits>\n#include <cstdint>\n#include <cstring>\n#include <cmath>\n'
                 'static_assert(std::is_trivially_destructible_v<T>);\n'
                 'int m = std::numeric_limits<int>::max(); bool b = std::isinf(x);\n'),
    ('py/x.cpp', '#include "supervisor/port.h"\n#include "supervisor/safe_mode.h"\n#include "py/obj.h"\n'),
    ('py/x.cpp', '#include "genhdr/qstrdefs.generated.h"\n'),
    ('supervisor/x.cpp', '#include "supervisor/port.h"\n'),
    ('ports/zephyr-tm/supervisor/x.cpp', '#include <zephyr/kernel.h>\n#include "tlsf.h"\n'
                                         'void *p = k_malloc(8);\n'),
    ('ports/zephyr-tm/sim/host_runner.cpp', '#include <zephyr_sim/kernel_sim.h>\n'
                                            'char *b = (char *)malloc(8); free(b);\n'),
    ('platform/zephyr/kernel/x.cpp', '#include <zephyr_sim/kernel_sim.h>\n#include <atomic>\n'
                                     'char *b = (char *)malloc(8); free(b); std::atomic<int> a;\n'),
    ('tests/unit/x.cpp', '#include <vector>\nstd::vector<int> v; int *p = new int;\n'),
    ('tools/zvc-cross/main.cpp', '#include <string>\nstd::string s;\n'),
]


# Functions with a non-local-return handler: (source, the names the
# nlr-volatile rule must report). Each rejected row is a local that a jump
# would leave indeterminate.
NLR = [
    # changed in the protected block, read in the handler and after it
    ('int f(int n) {\n  int x = 0;\n  nlr_buf_t nlr;\n  if (nlr_push(&nlr) == 0) {\n    x = g(n);\n'
     '    nlr_pop();\n  } else {\n    return x;\n  }\n  return x;\n}\n', ['x']),
    # a parameter counts as a local
    ('void f(size_t n) {\n  nlr_buf_t nlr;\n  if (nlr_push(&nlr) == 0) {\n    n++;\n    g();\n    nlr_pop();\n'
     '  }\n  use(n);\n}\n', ['n']),
    # the negated form, a pointer local
    ('void f(void) {\n  zv_obj_t *items = nullptr;\n  nlr_buf_t nlr;\n  if (!nlr_push(&nlr)) {\n'
     '    items = make();\n    nlr_pop();\n  } else {\n    release(items);\n  }\n}\n', ['items']),
    # the outcome kept in a flag: the region runs to the last nlr_pop
    ('bool f(void) {\n  size_t done = 0;\n  nlr_buf_t nlr;\n  bool raised = nlr_push(&nlr) != 0;\n'
     '  if (!raised) {\n    done += step();\n    nlr_pop();\n  }\n  return done > 0;\n}\n', ['done']),
    # the handler set up again in a loop: the loop's head reads it after a jump
    ('void f(void) {\n  int tries = 0;\n  nlr_buf_t nlr;\n  for (;;) {\n    if (tries > 3) {\n      return;\n    }\n'
     '    if (nlr_push(&nlr) == 0) {\n      tries = tries + 1;\n      g();\n      nlr_pop();\n      return;\n'
     '    }\n  }\n}\n', ['tries']),
    # the handler linked by hand, as the interpreter loop does it
    ('void f(void) {\n  int k = 0;\n  nlr_buf_t nlr;\n  if ((link(&nlr), __builtin_setjmp(nlr.regs)) == 0) {\n'
     '    k = 1;\n    g();\n    unlink(&nlr);\n  }\n  use(k);\n}\n', ['k']),
    # accepted: volatile locals and pointers
    ('int f(int n) {\n  volatile int x = 0;\n  zv_obj_t *volatile p = nullptr;\n  nlr_buf_t nlr;\n'
     '  if (nlr_push(&nlr) == 0) {\n    x = g(n);\n    p = h();\n    nlr_pop();\n  } else {\n'
     '    return x + (p != nullptr);\n  }\n  return x;\n}\n', []),
    # accepted: locals of the region, stores through pointers and members,
    # a local changed only in the handler, one not read after a jump
    ('int f(int n, int *out) {\n  int x = n;\n  int r = 0;\n  bool caught = false;\n  nlr_buf_t nlr;\n'
     '  if (nlr_push(&nlr) == 0) {\n    int y = g(x);\n    y += 2;\n    *out = y;\n    s.field = 1;\n'
     '    r = y;\n    nlr_pop();\n    return r;\n  } else {\n    caught = true;\n  }\n'
     '  return x + s.field + caught;\n}\n', []),
    # accepted: the macro's definition is not a set-up
    ('#define nlr_push(buf) (nlr_push_tail(buf), __builtin_setjmp((buf)->regs))\n', []),
]


class Tree:
    """A scratch root holding the headers of TREE plus the given files."""

    def __init__(self, files):
        self.root = tempfile.mkdtemp(prefix='check_firmware_')
        for rel in TREE:
            self.write(rel, '#pragma once\n')
        for rel, text in files.items():
            self.write(rel, text)

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def close(self):
        shutil.rmtree(self.root)


class SnippetTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree({})

    def tearDown(self):
        self.tree.close()

    def rules(self, rel, text):
        return {v[2] for v in check_firmware.check_file(self.tree.root, rel, text)}

    def test_rejected(self):
        for rel, text, expected in REJECT:
            with self.subTest(file=rel, source=text):
                self.assertEqual(self.rules(rel, text), expected)

    def test_accepted(self):
        for rel, text in ACCEPT:
            with self.subTest(file=rel, source=text):
                self.assertEqual(check_firmware.check_file(self.tree.root, rel, text), [])

    def test_nlr_locals(self):
        for text, names in NLR:
            with self.subTest(source=text):
                found = check_firmware.check_file(self.tree.root, 'py/x.cpp', text)
                self.assertEqual([v[2] for v in found], ['nlr-volatile'] * len(names))
                self.assertEqual([v[3].split()[0] for v in found], names)

    def test_line_numbers(self):
        text = '// one\n/* two\n   three */\nconst char *s = "four\\n";\nfree(p);\n#include <vector>\n'
        found = check_firmware.check_file(self.tree.root, 'py/x.cpp', text)
        self.assertEqual([(v[1], v[2]) for v in found], [(5, 'alloc'), (6, 'std-header')])


class CommandLineTest(unittest.TestCase):
    def run_main(self, root, *files):
        out = io.StringIO()
        with redirect_stdout(out):
            status = check_firmware.main(['--root', root] + list(files))
        return status, out.getvalue()

    def test_tree_walk(self):
        tree = Tree({
            'py/good.cpp': '#include "supervisor/port.h"\nint x;\n',
            'py/bad.cpp': '#include "ports/zephyr-tm/supervisor/port.h"\n',
            'supervisor/bad.h': '#pragma once\n\n#include <vector>\n',
            'tests/unit/ignored.cpp': '#include <vector>\n',
        })
        try:
            status, out = self.run_main(tree.root)
            self.assertEqual(status, 1)
            lines = out.splitlines()
            self.assertIn('py/bad.cpp:1: seam: "ports/zephyr-tm/supervisor/port.h" reaches the port '
                          'or the kernel; go through supervisor/port.h', lines)
            self.assertTrue(any(line.startswith('supervisor/bad.h:3: std-header: <vector>') for line in lines))
            self.assertFalse(any('ignored.cpp' in line or 'good.cpp' in line for line in lines))
            self.assertEqual(lines[-1], 'firmware rules: %d files checked, 2 violations'
                             % (len(TREE) + 3))

            status, out = self.run_main(tree.root, 'py/good.cpp')
            self.assertEqual((status, out), (0, 'firmware rules: 1 files checked, 0 violations\n'))
        finally:
            tree.close()


if __name__ == '__main__':
    unittest.main()
