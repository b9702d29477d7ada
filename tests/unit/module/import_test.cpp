// The importer over a filesystem: a fake filesystem object mounted at "/"
// answers stat() from a table of files, and the lexer over a file reads the
// same table. Programs run in the __main__ name space and print what they
// find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/moderrno.h"
#include "py/native.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/state.h"
#include "vm_fixture.h"

namespace {

// Files by path without the leading "/"; a directory is any prefix that
// ends where a path has a "/".
std::map<std::string, std::string> files;
// Every path given to stat(), as given.
std::vector<std::string> stat_log;
// Grows as a program prints. run() empties it first, so text from an earlier program can't reach a
// later expectation.
std::string out_text;

void capture(const char *str, size_t len) {
    out_text.append(str, len);
}

// Table keys have no leading slash, so "/lib/m.py" and "lib/m.py" both become "lib/m.py", and "/"
// becomes the empty string.
std::string relative(const char *path) {
    while (*path == '/') {
        ++path;
    }
    return path;
}

// 0 absent, 1 directory, 2 file, 3 "explode" (stat raises something other
// than OSError). No string outlives this function, so the callers may raise.
int classify(const char *path) {
    // Logged before the slash is stripped, so a test can tell "nowhere" (empty path entry) from
    // "/lib/nowhere".
    stat_log.push_back(path);
    std::string p = relative(path);
    // Tested before the table, so a path containing this word fails even if a file of that name is
    // listed.
    if (p.find("explode") != std::string::npos) {
        return 3;
    }
    if (files.count(p) != 0) {
        return 2;
    }
    // The added "/" keeps "lib/pk" from matching "lib/pkg/sub.py". The root stays empty and so is
    // a prefix of every key, which makes it a directory as soon as the table holds one file.
    std::string dir = p.empty() ? p : p + "/";
    for (const auto &f : files) {
        if (f.first.compare(0, dir.size(), dir) == 0) {
            return 1;
        }
    }
    return 0;
}

// FakeFs.stat(path): a 10-tuple whose mode tells directory from file.
zv_obj_t fs_stat(zv_obj_t self, zv_obj_t path) {
    int kind = classify(zv_obj_str_get_str(path));
    if (kind == 3) {
        zv_raise_type(&zv_type_TypeError);
    }
    if (kind == 0) {
        zv_raise_OSError(ZV_ENOENT);
    }
    // Slots other than the first are filler zeros; they are set because a tuple must not be built
    // from uninitialised objects.
    zv_obj_t items[10];
    for (zv_obj_t &item : items) {
        item = zv_obj_new_small_int(0);
    }
    // Kinds 0 and 3 have raised by now, which leaves 1 for a directory and 2 for a file.
    items[0] = zv_obj_new_small_int(kind == 1 ? 0x4000 : 0x8000);
    return zv_obj_new_tuple(10, items);
}

constexpr zv_obj_fun_builtin_fixed_t fs_stat_obj = zv_fun(fs_stat);
const zv_rom_map_elem_t fs_locals_table[] = {
    ZV_ROW(ZV_QSTR_stat, fs_stat_obj),
};
ZV_DEFINE_CONST_DICT(fs_locals, fs_locals_table);
// stat is the sole entry in the type's locals. File text doesn't pass through this object: it
// comes from zv_lexer_new_from_file() below, which reads the same table.
ZV_DEFINE_CONST_OBJ_TYPE(fake_fs_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, locals_dict, &fs_locals);
const zv_obj_base_t fake_fs = {&fake_fs_type};

// Has static storage because the VM state holds a pointer to it for the length of a test. SetUp()
// fills in obj before it publishes that pointer.
zv_vfs_mount_t root_mount = {"/", 1, 0, nullptr};

// The result points into the table, so it is good until that entry is erased or the table is
// cleared.
const std::string *find_file(const char *path) {
    auto it = files.find(relative(path));
    return it == files.end() ? nullptr : &it->second;
}

}  // namespace

// The lexer over a file, from the table.
zv_lexer_t *zv_lexer_new_from_file(qstr filename) {
    // The temporary key string is gone once find_file() returns. This function holds a bare
    // pointer, so the raise below skips no destructor.
    const std::string *text = find_file(qstr_str(filename));
    if (text == nullptr) {
        zv_raise_OSError(ZV_ENOENT);
    }
    // The size is passed along with the pointer, so an empty "__init__.py" is a valid source of
    // length 0 and not a missing file.
    return zv_lexer_new_from_str_len(filename, text->data(), text->size(), 0);
}

namespace {

class ImportTest : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        zv_init();
        // The table and the logs are globals shared by the tests. Without this, a file from one
        // test could be imported in the next.
        files.clear();
        stat_log.clear();
        out_text.clear();
        root_mount.obj = ZV_OBJ_FROM_PTR(&fake_fs);
        // Replaces whatever zv_init() left as the mount table, so it has to come after that call.
        ZV_STATE_VM(vfs_mount_table) = &root_mount;
        zv_sys_stdout_set_writer(capture);
    }
    void TearDown() override {
        // The writer and the mount are withdrawn before the base fixture takes the VM down, so
        // nothing keeps pointing at this test's objects.
        zv_sys_stdout_set_writer(nullptr);
        ZV_STATE_VM(vfs_mount_table) = nullptr;
        VmFixture::TearDown();
    }

    // Runs source in __main__; answers what it printed, followed by the
    // exception ("Type: message") when one escaped.
    static std::string run(const char *source) {
        // Only the captured text starts afresh. Names in __main__, sys.path and sys.modules last
        // from one run() to the next within a test, which is why later programs use sys without
        // importing it.
        out_text.clear();
        zv_obj_t exc = catch_exception([source] {
            zv_lexer_t *lex = zv_lexer_new_from_str_len(ZV_QSTR__lt_string_gt_, source, strlen(source), 0);
            zv_obj_dict_t *main = &ZV_STATE_VM(dict_main);
            // One dict serves as both globals and locals, as for any top-level program, so an
            // imported name shows up in globals().
            zv_parse_compile_execute(lex, ZV_PARSE_FILE_INPUT, main, main);
        });
        std::string result = out_text;
        // The exception text is collected by a separate printer and added after the program's own
        // output. An exception without a message still leaves its colon and space, as in "!
        // RuntimeError: ".
        if (exc != ZV_OBJ_NULL) {
            CapturePrint cap;
            zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
            result += "! " + cap.text + "\n";
        }
        return result;
    }
};

TEST_F(ImportTest, SourceModuleRunsOnceInItsOwnNameSpaceAndIsCached) {
    files["mod.py"] = "print('running', __name__)\nvalue = 42\n";
    // "running" appears once for two imports because the second finds the module in sys.modules.
    // That dict lists 'mod' alone, so the built-in sys is not entered there.
    EXPECT_EQ(run("import mod\n"
                  "import mod\n"
                  "print(mod.value, mod.__name__, mod.__file__)\n"
                  "print(mod)\n"
                  "print('value' in globals(), __name__)\n"
                  "import sys\n"
                  "print(sys.modules['mod'] is mod, list(sys.modules))\n"),
              "running mod\n"
              "42 mod mod.py\n"
              "<module 'mod' from 'mod.py'>\n"
              "False __main__\n"
              "True ['mod']\n");
}

TEST_F(ImportTest, BuiltInModulesNeverTouchTheFilesystem) {
    // These two files share names with built-in modules. Were the path searched first, their print
    // lines would appear in the output.
    files["sys.py"] = "print('the file ran')\n";
    files["gc/__init__.py"] = "print('the package ran')\n";
    EXPECT_EQ(run("import sys, gc\nprint(sys.__name__, gc.__name__)\n"), "sys gc\n");
    // The streamed message is evaluated only when the check fails, that is when the log has an
    // entry, so front() isn't called on an empty vector.
    EXPECT_TRUE(stat_log.empty()) << stat_log.front();
}

TEST_F(ImportTest, SysPathEntriesAreTriedInOrder) {
    files["a/m.py"] = "where = 'a'\n";
    files["b/m.py"] = "where = 'b'\n";
    // 'a/m.py' sorts first in the table but '/b' comes first in sys.path, so a result of 'b' shows
    // that the path order decides.
    EXPECT_EQ(run("import sys\nsys.path[:] = ['/b', '/a']\nimport m\nprint(m.where, m.__file__)\n"),
              "b /b/m.py\n");

    // Each entry is probed as a directory, then as a source file, before
    // the next entry; the empty entry means the current directory.
    stat_log.clear();
    EXPECT_EQ(run("sys.path[:] = ['', '/lib']\nimport nowhere\n"), "! ImportError: no module named 'nowhere'\n");
    // Stops the test before the indexing below could run past the end of a short log.
    ASSERT_GE(stat_log.size(), 4u);
    EXPECT_EQ(stat_log[0], "nowhere");
    EXPECT_EQ(stat_log[1], "nowhere.py");
    // The second search starts where the first one ended, so it proves the directory was probed
    // before the file without requiring the two entries to be adjacent.
    auto lib = std::find(stat_log.begin(), stat_log.end(), "/lib/nowhere");
    ASSERT_NE(lib, stat_log.end());
    EXPECT_NE(std::find(lib, stat_log.end(), "/lib/nowhere.py"), stat_log.end());
}

TEST_F(ImportTest, PackagesAndSubModules) {
    // Printing __path__ from inside __init__.py shows that it is set before the package body runs.
    files["lib/pkg/__init__.py"] = "print('init', __name__, __path__)\n";
    files["lib/pkg/sub.py"] = "print('sub', __name__)\nx = 1\n";
    files["lib/pkg/deep/__init__.py"] = "";
    files["lib/pkg/deep/leaf.py"] = "y = 2\n";
    // The statement binds just pkg; deep and leaf are reached as attributes, so each loaded
    // sub-module must have been stored in its parent.
    EXPECT_EQ(run("import sys\n"
                  "sys.path.append('/lib')\n"
                  "import pkg.deep.leaf\n"
                  "print(pkg.__name__, pkg.deep.__name__, pkg.deep.leaf.y, pkg.deep.__file__)\n"
                  "print(sorted(k for k in sys.modules))\n"),
              "init pkg /lib/pkg\n"
              "pkg pkg.deep 2 /lib/pkg/deep/__init__.py\n"
              "['pkg', 'pkg.deep', 'pkg.deep.leaf']\n");

    // from-import of a sub-module that is not loaded yet loads it.
    EXPECT_EQ(run("from pkg import sub\nprint(sub.x, pkg.sub is sub)\nfrom pkg.deep import leaf\nprint(leaf.y)\n"),
              "sub pkg.sub\n1 True\n2\n");
    EXPECT_EQ(run("from pkg import nosuch\n"), "! ImportError: no module named 'pkg.nosuch'\n");
    EXPECT_EQ(run("import pkg.nosuch\n"), "! ImportError: no module named 'pkg.nosuch'\n");
}

TEST_F(ImportTest, RelativeImportsInsidePackages) {
    // Imports from the package while its own __init__.py is still running, so pkg has to be
    // findable before its body has finished.
    files["lib/pkg/__init__.py"] = "from . import sub\nfrom .sub import x\n";
    files["lib/pkg/sub.py"] = "x = 'sub.x'\n";
    files["lib/pkg/inner/__init__.py"] = "";
    // In pkg.inner.rel one dot means pkg.inner and two mean pkg.
    files["lib/pkg/inner/rel.py"] =
        "from .. import sub\n"
        "from ..sub import x\n"
        "from . import sibling\n"
        "from .sibling import z\n"
        "print(__name__, sub.__name__, x, sibling.__name__, z)\n";
    files["lib/pkg/inner/sibling.py"] = "z = 'z'\n";
    EXPECT_EQ(run("import sys\n"
                  "sys.path.append('/lib')\n"
                  "import pkg\n"
                  "print(pkg.sub.__name__, pkg.x)\n"
                  "import pkg.inner.rel\n"),
              "pkg.sub sub.x\n"
              "pkg.inner.rel pkg.sub sub.x pkg.inner.sibling z\n");
    // From pkg.inner.toohigh, one dot is pkg.inner and two are pkg, so four dots climb past the
    // top package.
    files["lib/pkg/inner/toohigh.py"] = "from .... import x\n";
    EXPECT_EQ(run("import pkg.inner.toohigh\n"), "! ImportError: can't perform relative import\n");
}

TEST_F(ImportTest, DirectoryWithoutInitIsThePackageOrItsSiblingFile) {
    // The data files exist to make the directories visible, since classify() knows a directory
    // only by the files under it.
    files["lib/ns/data.txt"] = "not python";
    files["lib/ns/inner.py"] = "w = 'inner'\n";
    files["lib/both/data.txt"] = "not python";
    files["lib/both.py"] = "v = 'file'\n";
    // ns has just a directory, so it becomes a package with __path__ and no __file__. both has a
    // directory without __init__.py and also both.py, and there the file wins.
    EXPECT_EQ(run("import sys\n"
                  "sys.path.append('/lib')\n"
                  "import ns, both\n"
                  "print(ns.__path__, '__file__' in ns.__dict__, both.v, hasattr(both, '__path__'))\n"
                  "import ns.inner\n"
                  "print(ns.inner.w)\n"),
              "/lib/ns False file False\n"
              "inner\n");
}

TEST_F(ImportTest, AModuleThatRaisesIsForgottenAndRunsAgain) {
    files["bad.py"] = "print('bad runs')\nraise ValueError('boom')\n";
    // The body runs on both passes because the failed module is taken out of sys.modules. The last
    // line checks that the name was not bound and that __main__ is current again.
    EXPECT_EQ(run("import sys\n"
                  "for i in range(2):\n"
                  "    try:\n"
                  "        import bad\n"
                  "    except ValueError as e:\n"
                  "        print(e, 'bad' in sys.modules)\n"
                  "print(__name__, 'bad' in globals())\n"),
              "bad runs\nboom False\nbad runs\nboom False\n__main__ False\n");

    // The components before the failing one stay loaded.
    files["p2/__init__.py"] = "";
    files["p2/broken.py"] = "1 / 0\n";
    EXPECT_EQ(run("try:\n"
                  "    import p2.broken\n"
                  "except ZeroDivisionError:\n"
                  "    print(sorted(sys.modules))\n"),
              "['p2']\n");
}

TEST_F(ImportTest, FilesReplaceOnlyTheExtensibleModules) {
    files["collections.py"] = "name = 'file collections'\n";
    EXPECT_EQ(run("import collections\nprint(collections.name)\n"), "file collections\n");
    // With no files left, only the built-in module can answer. The program must also delete the
    // cached entry, or the import would return the file's module again.
    files.clear();
    EXPECT_EQ(run("import sys\ndel sys.modules['collections']\nimport collections\nprint(collections)\n"),
              "<module 'collections'>\n");
}

TEST_F(ImportTest, AnEmptySysPathIgnoresCachedFileModules) {
    files["mod.py"] = "print('loaded')\n";
    EXPECT_EQ(run("import sys\nimport mod\nsys.path.clear()\nimport mod\n"),
              "loaded\n! ImportError: no module named 'mod'\n");
    // "loaded" isn't printed a second time: the module had stayed in sys.modules and is usable
    // again once the path has an entry.
    EXPECT_EQ(run("sys.path.append('')\nimport mod\nprint(mod.__name__)\n"), "mod\n");
}

TEST_F(ImportTest, StarImportTakesThePublicNames) {
    files["star.py"] = "a = 1\n_hidden = 2\nc = 3\n";
    EXPECT_EQ(run("from star import *\nprint(a, c, '_hidden' in globals(), 'star' in globals())\n"),
              "1 3 False False\n");
}

TEST_F(ImportTest, ModuleGetattrAnswersForItsOwnModuleOnly) {
    files["lazy.py"] = "def __getattr__(name):\n    return name.upper()\nreal = 1\n";
    files["plain.py"] = "";
    // real is found as an ordinary attribute, while other and x fall through to __getattr__. The
    // from-import takes the same route, and plain, which has no such function, still reports a
    // missing name.
    EXPECT_EQ(run("import lazy, plain\n"
                  "print(lazy.real, lazy.other, getattr(lazy, 'x'))\n"
                  "print(hasattr(plain, 'other'))\n"
                  "from lazy import anything\n"
                  "print(anything)\n"),
              "1 OTHER X\nFalse\nANYTHING\n");
}

TEST_F(ImportTest, AFilesystemThatFailsMeansNoSuchModule) {
    EXPECT_EQ(run("import explode\n"), "! ImportError: no module named 'explode'\n");
    // Shows that stat() was really reached, so the ImportError above stands for the swallowed
    // TypeError and not for a search that never happened.
    EXPECT_FALSE(stat_log.empty());
}

TEST_F(ImportTest, TheCandidatePathHoldsNinetyFiveBytes) {
    // "/ddd...d/ab.py" is 95 bytes; with "cd" more it no longer fits.
    std::string dir = "/" + std::string(88, 'd');
    files[relative(dir.c_str()) + "/ab.py"] = "print('fits')\n";
    std::string fits = "import sys\nsys.path[:] = ['" + dir + "']\nimport ab\n";
    EXPECT_EQ(run(fits.c_str()), "fits\n");
    std::string too_long = "sys.path[:] = ['" + dir + "']\nimport abcd\n";
    // The directory candidate takes 89 + 5 = 94 bytes and still fits; adding ".py" makes it 97,
    // over the limit.
    EXPECT_EQ(run(too_long.c_str()), "! RuntimeError: \n");
}

TEST_F(ImportTest, ErrorsInAModuleReachTheImporterWithItsTraceback) {
    files["oops.py"] = "x = 1\nundefined_name\n";
    EXPECT_EQ(run("import oops\n"), "! NameError: name 'undefined_name' isn't defined\n");
    // While oops ran, its own dict was current. If the exception skipped the restore, later code
    // would go on working in the failed module's name space.
    EXPECT_EQ(ZV_STATE_THREAD(dict_globals), &ZV_STATE_VM(dict_main)) << "the name spaces are restored";
    EXPECT_EQ(ZV_STATE_THREAD(dict_locals), &ZV_STATE_VM(dict_main));
}

}  // namespace
