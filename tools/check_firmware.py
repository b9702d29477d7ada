#!/usr/bin/env python3
"""Checks the firmware's sources against the rules that keep the core sound.

Usage: tools/check_firmware.py [--root DIR] [FILE ...]

Without FILE arguments every source (*.c, *.cc, *.cpp, *.h, *.hpp, *.inc)
of the checked folders under the root is read; with them only those files
(paths relative to the root, or absolute). Prints one line per violation,
"path:line: rule: what", then a summary line; the exit status is 1 when
anything was found, else 0.

Rules, by folder:

  core    py/, extmod/, shared/, supervisor/, shared-bindings/,
          shared-module/ and the top-level main.cpp: everything below, and
          the seam rule: no include of a kernel header (<zephyr/...>), of
          anything in ports/ or platform/, or of a file an include path
          resolves into those folders (except the library headers listed in
          CORE_PLATFORM_HEADERS). What this code needs from the port
          is declared in supervisor/port.h and implemented by the port.
  port    ports/ (except the host-process files listed in HOST_PROCESS):
          everything below; it may include the kernel API and the port's
          own headers.
  host    the files of HOST_PROCESS: the simulator's process code, compiled
          into the tamarlin program only, never into the firmware library
          (CMakeLists.txt filters ports/zephyr-tm/sim/ out of it). It reads
          the host's files into the host's C allocator and drives the
          simulated kernel's test controls, so it may call malloc/free and
          include the simulator's back API (zephyr_sim/, ports/zephyr-tm/sim/).
          It also calls the interpreter under non-local return, so every
          other rule holds there. A new file in that folder is checked as
          port code until it is added to the list with its reason.
  platform  platform/: our stand-in for the operating system. It is the
          operating system, so it may call the host's C library (its
          allocator included) and include anything; it is compiled as
          firmware and ships on the bare-metal image, so no standard
          containers or strings, new/delete, exceptions or RTTI.

Every firmware file (core, port, host, platform):
  std-header  no standard header that brings containers, strings, streams,
              owning pointers, type-erased functions, exceptions, RTTI or
              threads (<vector>, <string>, <map>, <memory>, <functional>,
              <iostream>, <exception>, <typeinfo>, <thread>, ...).
  std-name    no std:: container, string, stream, owning pointer, function
              wrapper, exception class or thread type, and no
              `using namespace std`.
  new         no new expression except placement new (`new (where) T`),
              no `new (std::nothrow)`, no operator new/delete of our own.
  placement   <new> is included only by a file that uses placement new.
  delete      no delete expression (`= delete` on a function is fine).
  exceptions  no throw, try or catch.
  rtti        no dynamic_cast or typeid.
Core and port files also:
  alloc       no call of malloc, calloc, realloc, free, strdup, strndup,
              aligned_alloc, posix_memalign, memalign, valloc or pvalloc:
              firmware memory comes from the collected heap or the outer
              heap (port_malloc, which falls back to the kernel's
              allocator, k_malloc).
Core, port and host files also:
  back-api    no include of the simulator's test controls (<zephyr_sim/...>)
              or of ports/zephyr-tm/sim/ outside the host-process files.

Comments, string literals and character literals are blanked before any
matching, so a rule named in a comment or a message is not a violation.
Standard library only.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CORE_DIRS = ('py', 'extmod', 'shared', 'supervisor', 'shared-bindings', 'shared-module')
CORE_FILES = ('main.cpp',)
PORT_DIRS = ('ports',)
PLATFORM_DIRS = ('platform',)
SOURCE_EXTS = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')

# Host-process files of the simulator, exempt from the alloc and back-api
# rules (see the module text). Paths relative to the root.
HOST_PROCESS = {
    'ports/zephyr-tm/sim/tamarlin_sim.cpp': 'the process entry (main): hands over to the host runner '
                                            'or the self-check',
    'ports/zephyr-tm/sim/host_runner.cpp': 'tamarlin run/-c: reads host files into host memory, '
                                           'silences the kernel log through the test controls',
    'ports/zephyr-tm/sim/self_check.cpp': 'tamarlin --self-check: drives the lower layers from the '
                                          'host process',
}

# Where the build finds headers (CMakeLists.txt: tm_firmware_includes and
# the tlsf library's public folder), besides the including file's folder.
INCLUDE_DIRS = ('.', 'platform/zephyr/include', 'platform/tlsf', 'platform/fatfs')

# Platform headers the core may include, with the reason. They are libraries
# that reach neither the kernel nor the port.
CORE_PLATFORM_HEADERS = {
    'platform/fatfs/fat_engine.h': 'the FAT engine: the filesystem glue and the drive\'s bring-up '
                                   'call it; it reaches the block device only through the disk hooks '
                                   'the core provides',
}

BANNED_HEADERS = {
    'vector', 'string', 'string_view', 'map', 'unordered_map', 'set', 'unordered_set',
    'list', 'forward_list', 'deque', 'queue', 'stack', 'memory', 'memory_resource',
    'scoped_allocator', 'functional', 'any', 'regex', 'valarray', 'iostream', 'istream',
    'ostream', 'fstream', 'sstream', 'strstream', 'iomanip', 'ios', 'iosfwd', 'streambuf',
    'syncstream', 'spanstream', 'locale', 'codecvt', 'format', 'filesystem', 'exception',
    'stdexcept', 'system_error', 'typeinfo', 'typeindex', 'thread', 'mutex',
    'shared_mutex', 'condition_variable', 'future', 'stop_token', 'semaphore', 'latch',
    'barrier',
}

BANNED_STD_NAMES = {
    # containers and strings
    'vector', 'basic_string', 'string', 'wstring', 'u8string', 'u16string', 'u32string',
    'string_view', 'basic_string_view', 'map', 'multimap', 'unordered_map',
    'unordered_multimap', 'set', 'multiset', 'unordered_set', 'unordered_multiset',
    'list', 'forward_list', 'deque', 'queue', 'priority_queue', 'stack', 'valarray',
    'to_string', 'to_wstring', 'getline', 'stoi', 'stol', 'stoul', 'stoll', 'stoull',
    'stof', 'stod', 'pmr',
    # owning pointers and allocators
    'unique_ptr', 'shared_ptr', 'weak_ptr', 'make_unique', 'make_shared',
    'allocate_shared', 'allocator', 'allocator_traits', 'nothrow',
    # type-erased holders
    'function', 'any', 'regex', 'basic_regex',
    # streams
    'cout', 'cerr', 'clog', 'cin', 'ostream', 'istream', 'iostream', 'stringstream',
    'ostringstream', 'istringstream', 'fstream', 'ofstream', 'ifstream', 'filesystem',
    'format',
    # exceptions and RTTI
    'exception', 'exception_ptr', 'runtime_error', 'logic_error', 'bad_alloc',
    'out_of_range', 'invalid_argument', 'length_error', 'overflow_error',
    'system_error', 'throw_with_nested', 'rethrow_exception', 'current_exception',
    'type_info', 'type_index', 'terminate',
    # threads and their owners
    'thread', 'jthread', 'mutex', 'recursive_mutex', 'timed_mutex', 'shared_mutex',
    'lock_guard', 'unique_lock', 'scoped_lock', 'shared_lock', 'condition_variable',
    'future', 'promise', 'async', 'packaged_task',
}

ALLOC_FUNCS = ('malloc', 'calloc', 'realloc', 'free', 'strdup', 'strndup', 'aligned_alloc',
               'posix_memalign', 'memalign', 'valloc', 'pvalloc')


TOKEN_RE = re.compile(r'''
    (?P<lc>//(?:[^\n\\]|\\.)*)                                   # line comment (splices continue it)
  | (?P<bc>/\*.*?(?:\*/|\Z))                                     # block comment
  | (?P<raw>(?:u8|u|U|L)?R"(?P<d>[^()\\\s"]{0,16})\(.*?(?:\)(?P=d)"|\Z))  # raw string
  | (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"?)                   # string literal
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*'?)                 # character literal
  | (?P<num>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)   # number, 1'000 included
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<other>[^/"'A-Za-z_0-9.]+|.)
''', re.S | re.X)


def _spaces(s):
    return re.sub(r'[^\n]', ' ', s)


def blank_source(text):
    """Returns (code, includes).

    code: text with every comment, string literal and character literal
    replaced by spaces (newlines kept, so line numbers stay).
    includes: (line, name, angled) of every #include, read from the text
    with only its comments removed.
    """
    code = []
    plain = []
    for m in TOKEN_RE.finditer(text):
        kind = m.lastgroup if m.lastgroup != 'd' else 'raw'
        tok = m.group(0)
        if kind in ('lc', 'bc'):
            code.append(_spaces(tok))
            plain.append(_spaces(tok))
        elif kind in ('raw', 'str', 'chr'):
            code.append(_spaces(tok))
            plain.append(tok)
        else:
            code.append(tok)
            plain.append(tok)
    includes = []
    for lineno, line in enumerate(''.join(plain).split('\n'), 1):
        m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
        if m:
            includes.append((lineno, m.group(2).strip(), m.group(1) == '<'))
    # The header names of include lines and the texts of #error/#warning
    # are not code.
    code = re.sub(r'(?m)^([ \t]*#[ \t]*(?:include|error|warning)\b)([^\n]*)',
                  lambda m: m.group(1) + _spaces(m.group(2)), ''.join(code))
    return code, includes


def line_of(code, pos):
    return code.count('\n', 0, pos) + 1


def classify(rel):
    """The rule set of a file given by its root-relative path, or None."""
    rel = rel.replace(os.sep, '/')
    if rel in HOST_PROCESS:
        return 'host'
    top = rel.split('/', 1)[0]
    if rel in CORE_FILES or top in CORE_DIRS:
        return 'core'
    if top in PORT_DIRS:
        return 'port'
    if top in PLATFORM_DIRS:
        return 'platform'
    return None


def resolve_include(root, rel, name, angled):
    """The root-relative file the compiler would take for the include: the
    including file's folder first (quoted form only), then the include
    path in order. None when it is not in the tree (a system or generated
    header)."""
    here = os.path.dirname(rel)
    bases = INCLUDE_DIRS if angled else (here,) + INCLUDE_DIRS
    for base in bases:
        cand = os.path.normpath(os.path.join(base, name)).replace(os.sep, '/')
        if not cand.startswith('..') and os.path.isfile(os.path.join(root, cand)):
            return cand
    return None


def check_includes(root, rel, kind, includes, report):
    std_headers = set()
    for lineno, name, angled in includes:
        spelled = ('<%s>' if angled else '"%s"') % name
        if angled and '/' not in name and '.' not in name:
            std_headers.add(name)
            if name in BANNED_HEADERS:
                report(lineno, 'std-header', '<%s> brings standard containers, strings, streams, '
                       'owners, exceptions, RTTI or threads' % name)
        if kind == 'platform':
            continue
        target = resolve_include(root, rel, name, angled) or ''
        back_prefixes = ('zephyr_sim/', 'ports/zephyr-tm/sim/', 'platform/zephyr/include/zephyr_sim/')
        if kind != 'host' and (name.startswith(back_prefixes) or target.startswith(back_prefixes)):
            report(lineno, 'back-api', '%s is the simulator\'s host side, not firmware' % spelled)
            continue
        if kind == 'core' and target in CORE_PLATFORM_HEADERS:
            continue
        if kind == 'core' and (name.startswith(('zephyr/', 'ports/', 'platform/')) or
                               target.startswith(('ports/', 'platform/'))):
            report(lineno, 'seam', '%s reaches the port or the kernel; go through '
                   'supervisor/port.h' % spelled)
    return std_headers


NAME_RE = re.compile(r'\bstd\s*::\s*([A-Za-z_][A-Za-z_0-9]*)')
USING_STD_RE = re.compile(r'\busing\s+namespace\s+std\b')
KEYWORD_RE = re.compile(r'\b(new|delete|throw|try|catch|dynamic_cast|typeid)\b')
# A call of the function, or its address taken (&free), but not a member
# (x.free(), p->free(), T::free()); std::free() and ::free() count. Locals
# and fields may carry these names (a count of free blocks).
ALLOC_RE = re.compile(r'(?:(?<![\w.>:$])(?:std\s*::\s*|::\s*)?\b(%s)\s*\(|&\s*(?:std\s*::\s*|::\s*)?\b(%s)\b)'
                      % ('|'.join(ALLOC_FUNCS), '|'.join(ALLOC_FUNCS)))


def skip_parens(code, i):
    """Index just past the balanced parentheses starting at code[i] == '('."""
    depth = 0
    n = len(code)
    while i < n:
        if code[i] == '(':
            depth += 1
        elif code[i] == ')':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def check_code(code, kind, std_headers, report):
    for m in NAME_RE.finditer(code):
        if m.group(1) in BANNED_STD_NAMES:
            report(line_of(code, m.start()), 'std-name', 'std::%s' % m.group(1))
    for m in USING_STD_RE.finditer(code):
        report(line_of(code, m.start()), 'std-name', 'using namespace std')
    placement_used = False
    for m in KEYWORD_RE.finditer(code):
        word = m.group(1)
        line = line_of(code, m.start())
        before = code[:m.start()].rstrip()
        if word in ('new', 'delete') and before.endswith('operator'):
            report(line, word, 'operator %s of our own: firmware memory comes from the '
                   'collected heap or the outer heap' % word)
            continue
        if word == 'new':
            rest = code[m.end():]
            k = len(code) - len(rest.lstrip())
            if k < len(code) and code[k] == '(':
                inside = code[k + 1:skip_parens(code, k) - 1]
                after = code[skip_parens(code, k):].lstrip()
                if re.search(r'\bnothrow\b', inside):
                    report(line, 'new', 'new (std::nothrow) allocates')
                elif after[:1] and (after[0].isalpha() or after[0] in '_(:'):
                    placement_used = True
                else:
                    report(line, 'new', 'new (T) allocates; only placement new is allowed')
            else:
                report(line, 'new', 'new allocates; only placement new is allowed')
        elif word == 'delete':
            if before.endswith('='):
                continue
            report(line, 'delete', 'delete expression')
        elif word in ('throw', 'try', 'catch'):
            report(line, 'exceptions', '%s: firmware is built without exceptions' % word)
        else:
            report(line, 'rtti', '%s: firmware is built without RTTI' % word)
    if 'new' in std_headers and not placement_used:
        report(1, 'placement', '<new> included without a placement new')
    if kind in ('core', 'port'):
        for m in ALLOC_RE.finditer(code):
            report(line_of(code, m.start()), 'alloc', '%s: firmware memory comes from the '
                   'collected heap or the outer heap' % (m.group(1) or m.group(2)))


# ---------------------------------------------------------------------------
# Locals across a non-local return.
#
# nlr_push is __builtin_setjmp underneath, for which the compiler gives no
# -Wclobbered warning. After a jump, a local of the function that set the
# handler up which was changed inside the protected region holds an
# indeterminate value unless it is volatile. The check: in every function
# with a handler set-up (nlr_push or __builtin_setjmp), a local or parameter
# declared before the set-up, assigned inside the protected region and used
# after a jump (in the handler, after the protected region, or earlier in an
# enclosing loop, which runs again) must be declared volatile. The protected
# region is the block of `if (nlr_push(..) == 0)` / `if (!nlr_push(..))`,
# else the text from the set-up to the last nlr_pop() of the function.
# Stores through pointers and into members are not seen (a local whose
# address is taken lives in memory; a struct kept in registers is not
# caught), so the rule is also kept by review.

SITE_RE = re.compile(r'\b(?:nlr_push|__builtin_setjmp)\s*\(')
POP_RE = re.compile(r'\b(?:nlr_pop|vm_nlr_unlink)\s*\(')
ASSIGN_RE = re.compile(r'(?<![\w.>:*&])\b([A-Za-z_]\w*)\s*(?:(?:[-+*/%&|^]|<<|>>)?=(?!=)|\+\+|--)|'
                       r'(?:\+\+|--)\s*\b([A-Za-z_]\w*)')
C_KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'case', 'do', 'else', 'catch'}


def matching(code, i, open_ch, close_ch):
    """Index of the bracket closing the one at code[i]."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == open_ch:
            depth += 1
        elif code[j] == close_ch:
            depth -= 1
            if depth == 0:
                return j
    return len(code) - 1


def matching_back(code, i, open_ch, close_ch):
    """Index of the bracket opening the one closing at code[i]."""
    depth = 0
    for j in range(i, -1, -1):
        if code[j] == close_ch:
            depth += 1
        elif code[j] == open_ch:
            depth -= 1
            if depth == 0:
                return j
    return 0


def enclosing_braces(code, pos):
    """Positions of the open braces enclosing pos, outermost first."""
    stack = []
    for j in range(pos):
        if code[j] == '{':
            stack.append(j)
        elif code[j] == '}' and stack:
            stack.pop()
    return stack


def brace_head(code, brace):
    """What stands before an open brace: ('call', paren_start) after a
    parenthesised list (with the keyword or name before it), else ('', brace)."""
    k = brace - 1
    while k >= 0 and code[k].isspace():
        k -= 1
    # Qualifiers between the parameter list and the body.
    tail = re.search(r'\)\s*(?:const|noexcept|override|final|->\s*[\w:<>*& ]+|\[\[[^\]]*\]\]|\s)*$',
                     code[max(0, k - 200):k + 1])
    if tail is None:
        return None, None
    close = max(0, k - 200) + tail.start()
    open_ = matching_back(code, close, '(', ')')
    m = re.search(r'([A-Za-z_]\w*)\s*$', code[:open_])
    return (m.group(1) if m else ''), open_


def declaration_of(code, name, start, end):
    """The declaration statement of name in code[start:end], or None."""
    pat = re.compile(r'(?:[\w>*&\]]\s*[*&]*\s*|[*&]\s*)\b%s\b\s*(?=[=;,\[{()]|:\s*\d)' % re.escape(name))
    best = None
    for m in pat.finditer(code, start, end):
        # The statement it belongs to begins after the last ; { } or ( before it.
        k = max(code.rfind(c, start, m.start()) for c in ';{}(')
        stmt = code[k + 1:m.end()]
        words = re.findall(r'[A-Za-z_]\w*', stmt)
        if not words or words[0] in C_KEYWORDS or words[0] in ('return', 'delete', 'goto'):
            continue
        if len(words) < 2:
            continue
        best = stmt
    return best


def uses(code, name, start, end):
    return re.search(r'(?<![\w.>:])\b%s\b' % re.escape(name), code[start:end]) is not None


def check_nlr_locals(code, report):
    for site in SITE_RE.finditer(code):
        p = site.start()
        line_start = code.rfind('\n', 0, p) + 1
        if code[line_start:p].lstrip().startswith('#'):
            continue  # the macro's own definition
        braces = enclosing_braces(code, p)
        func = None
        for b in braces:
            name, paren = brace_head(code, b)
            if name is not None and name not in C_KEYWORDS:
                func = (b, paren)
                break
        if func is None:
            continue
        body, paren = func
        body_end = matching(code, body, '{', '}')
        # The protected region.
        head = code[max(body, p - 80):p]
        if_form = re.search(r'\bif\s*\(\s*(!\s*)?(?:\(\s*)?[\w\s,&().>-]*$', head)
        cond_open = None
        if if_form:
            cond_open = max(body, p - 80) + if_form.start() + head[if_form.start():].index('(')
        region = None
        if cond_open is not None:
            cond_close = matching(code, cond_open, '(', ')')
            cond = code[cond_open:cond_close + 1]
            zero = re.search(r'==\s*0\s*\)\s*$', cond) or cond.replace(' ', '').startswith('(!')
            after = code[cond_close + 1:].lstrip()
            if zero and after.startswith('{'):
                a = cond_close + 1 + (len(code[cond_close + 1:]) - len(after))
                region = (p, matching(code, a, '{', '}'))
        if region is None:
            pops = [m.start() for m in POP_RE.finditer(code, p, body_end)]
            region = (p, pops[-1] if pops else body_end)
        # Where a jump leads: the rest of the function outside the region,
        # and the part of any enclosing loop before the set-up.
        after_jump = [(region[1], body_end), (p, p)]
        for b in braces:
            if b <= body:
                continue
            kw, _ = brace_head(code, b)
            prev = code[:b].rstrip()
            if kw in ('for', 'while') or prev.endswith('do'):
                after_jump.append((b, p))
                break
        stmt_start = max(code.rfind(c, body, p) for c in ';{}')
        seen = set()
        for m in ASSIGN_RE.finditer(code, region[0], region[1]):
            name = m.group(1) or m.group(2)
            if name in seen or name in C_KEYWORDS:
                continue
            seen.add(name)
            decl = declaration_of(code, name, body, stmt_start + 1) or \
                declaration_of(code, name, paren, body)
            if decl is None or re.search(r'\b(volatile|static)\b', decl):
                continue
            if any(uses(code, name, a, b) for a, b in after_jump):
                report(line_of(code, m.start()), 'nlr-volatile',
                       '%s is changed inside the protected region and read after a jump; '
                       'declare it volatile' % name)


def check_file(root, rel, text=None):
    """Violations of one file: a list of (rel, line, rule, message)."""
    rel = rel.replace(os.sep, '/')
    kind = classify(rel)
    if kind is None:
        return []
    if text is None:
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
    found = []

    def report(line, rule, msg):
        found.append((rel, line, rule, msg))

    code, includes = blank_source(text)
    std_headers = check_includes(root, rel, kind, includes, report)
    check_code(code, kind, std_headers, report)
    check_nlr_locals(code, report)
    found.sort(key=lambda v: v[1])
    return found


def firmware_files(root):
    files = []
    for top in CORE_DIRS + PORT_DIRS + PLATFORM_DIRS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for fn in sorted(filenames):
                if fn.endswith(SOURCE_EXTS):
                    files.append(os.path.relpath(os.path.join(dirpath, fn), root).replace(os.sep, '/'))
    for fn in CORE_FILES:
        if os.path.isfile(os.path.join(root, fn)):
            files.append(fn)
    return files


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--root', default=ROOT)
    ap.add_argument('files', nargs='*')
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    if args.files:
        rels = [os.path.relpath(os.path.abspath(f), root) if os.path.isabs(f) else f for f in args.files]
    else:
        rels = firmware_files(root)
    violations = []
    checked = 0
    for rel in rels:
        if classify(rel) is None:
            continue
        checked += 1
        violations.extend(check_file(root, rel))
    for rel, line, rule, msg in violations:
        print('%s:%d: %s: %s' % (rel, line, rule, msg))
    print('firmware rules: %d files checked, %d violations' % (checked, len(violations)))
    return 1 if violations else 0


if __name__ == '__main__':
    sys.exit(main())
