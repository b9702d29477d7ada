// Helpers of the interpreter-loop tests: a module context, a small
// assembler that writes a function's byte string (prelude, source
// information, instructions) by hand, and native test objects.
//
// Heap handles are kept only where the collector looks: in locals of the
// test body, in the module's constant table (a heap block) or in the frames.
// The assembler's own buffers hold bytes and interned-string ids only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "vm_fixture.h"

// A binary-operator opcode.
constexpr uint8_t bin_op(zv_binary_op_t op) { return static_cast<uint8_t>(int(ZV_BC_BINARY_OP_MULTI) + int(op)); }
constexpr uint8_t un_op(zv_unary_op_t op) { return static_cast<uint8_t>(int(ZV_BC_UNARY_OP_MULTI) + int(op)); }

// The constant tables and globals shared by the functions of one test
// module, all in the collected heap.
class Module {
public:
    static constexpr size_t kMaxQstr = 64;
    static constexpr size_t kMaxObj = 32;

    explicit Module(const char *file = "test.py");

    // Index of a name in the name table (added on first use).
    size_t q(qstr name);
    size_t q(const char *name) { return q(qstr_from_str(name)); }
    // Index of a constant in the constant table.
    size_t obj(zv_obj_t o);

    zv_module_context_t *ctx;
};

// One function's byte string, written instruction by instruction. Jumps
// name labels (small integers) and are resolved when the function is made;
// they use the two-byte form unless written with the _short variants.
class Code {
public:
    Code(Module &m, const char *name) : m_(m), name_(m.q(name)) {}

    // Prelude fields.
    size_t n_state = 16;
    size_t n_exc_stack = 0;
    uint16_t scope_flags = 0;
    size_t n_pos_args = 0;
    size_t n_kwonly_args = 0;
    size_t n_def_pos_args = 0;

    Code &args(std::initializer_list<const char *> names);
    Code &cell(uint8_t local);

    // Instructions from here on belong to source line `line`.
    Code &line(size_t line);

    Code &op(uint8_t opcode);
    Code &op_uint(uint8_t opcode, zv_uint_t n);
    Code &op_name(uint8_t opcode, const char *name);
    Code &jump(uint8_t opcode, int label);
    Code &jump_short(uint8_t opcode, int label);
    Code &unwind_jump(int label, uint8_t count);
    Code &label(int label);

    // Shorthands.
    Code &load_int(zv_int_t v);
    Code &load_const(zv_obj_t o) { return op_uint(ZV_BC_LOAD_CONST_OBJ, m_.obj(o)); }
    Code &load_fast(size_t n);
    Code &store_fast(size_t n);
    Code &binary(zv_binary_op_t o) { return op(bin_op(o)); }
    Code &call(size_t n_pos, size_t n_kw = 0) { return op_uint(ZV_BC_CALL_FUNCTION, n_pos | (n_kw << 8)); }
    Code &call_method(size_t n_pos, size_t n_kw = 0) { return op_uint(ZV_BC_CALL_METHOD, n_pos | (n_kw << 8)); }
    Code &load_method(const char *name) { return op_name(ZV_BC_LOAD_METHOD, name); }
    Code &ret() { return op(ZV_BC_RETURN_VALUE); }

    // Byte offset of the next instruction (from the start of the code).
    size_t offset() const { return code_.size(); }

    // The byte string (valid while this object lives).
    const uint8_t *bytes();
    // A function over it: plain, or a generator function.
    zv_obj_t make_function(const zv_obj_t *def_args = nullptr);
    zv_obj_t make_generator_function();

private:
    struct Fixup {
        size_t pos;      // of the operand
        int label;
        bool is_signed;
        bool is_short;
    };
    Module &m_;
    size_t name_;
    std::vector<size_t> arg_names_;
    std::vector<uint8_t> cells_;
    std::vector<uint8_t> code_;
    std::vector<Fixup> fixups_;
    std::vector<std::pair<size_t, size_t>> lines_;  // (offset, line)
    std::vector<std::pair<int, size_t>> labels_;
    std::vector<uint8_t> bytes_;
};

// The test fixture: a fresh interpreter, plus the preallocated exceptions.
class VmTest : public VmFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The exception as the last line of a traceback shows it.
    static std::string message_of(zv_obj_t exc);
    static std::string repr(zv_obj_t o);
    static std::string str(zv_obj_t o);
    // (file, line, block) of each traceback entry, innermost first, as
    // "file:line:block".
    static std::vector<std::string> traceback_of(zv_obj_t exc);

    // Calls fun; answers its result, or the exception it raised in *exc.
    static zv_obj_t call(zv_obj_t fun, std::initializer_list<zv_obj_t> args, zv_obj_t *exc);
    // Calls fun and expects it to return.
    static zv_obj_t run(zv_obj_t fun, std::initializer_list<zv_obj_t> args = {});
    // Calls fun and expects it to raise; answers the exception.
    static zv_obj_t run_raises(zv_obj_t fun, std::initializer_list<zv_obj_t> args = {});

    static zv_obj_t si(zv_int_t v) { return zv_obj_new_small_int(v); }
    static zv_obj_t qs(const char *s) { return zv_obj_new_qstr(qstr_from_str(s)); }
    static zv_obj_t list(std::initializer_list<zv_obj_t> items) {
        return zv_obj_new_list(items.size(), items.begin());
    }
    static zv_obj_t tuple(std::initializer_list<zv_obj_t> items) {
        return zv_obj_new_tuple(items.size(), items.begin());
    }
};

// ---------------------------------------------------------------------------
// Native test objects

// A log of what the native test objects saw, as text.
extern std::string g_log;

// A context manager: __enter__ logs "enter<id>" and returns its id;
// __exit__ logs "exit<id>(<type name or None>)" and returns `swallow` (or,
// for a negative id, raises KeyError).
zv_obj_t new_test_cm(int id, bool swallow);

// An iterator over 0, 1, ... n-1 whose next-item function then raises
// StopIteration(n) instead of answering the stop marker.
zv_obj_t new_raising_iter(int n);

// An object with __next__, send, throw and close methods (not a generator):
// each call logs "<method>(<arg repr>)"; __next__ and send yield the count
// of calls so far until `limit`, then raise StopIteration(100 + count);
// throw of a ValueError yields -1, anything else is raised again; close
// answers None.
zv_obj_t new_delegate(int limit);

// Native functions: log(x) appends repr(x) and a space to g_log and returns
// None (printing shows nothing while a keyboard interrupt is pending);
// mark(n) appends the small int n and a space without printing;
// interrupt() stores the keyboard interrupt as the pending exception (as the
// console's receive path does) and returns None.
extern const zv_obj_fun_builtin_fixed_t test_log_obj;
extern const zv_obj_fun_builtin_fixed_t test_mark_obj;
extern const zv_obj_fun_builtin_fixed_t test_interrupt_obj;
