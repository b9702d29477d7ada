/*
 * Assembles bytecode functions by hand and runs them for the VM tests, with no compiler involved.
 * Names and constants go into a Module's tables, while a Code collects opcodes, labels and line
 * marks and refers to those tables by slot number. Jump operands stay blank until the bytes are
 * first requested, when they are resolved, the prelude is put in front and the result is cached,
 * so a Code has to be complete before a function is made from it. The fixture calls such functions
 * and hands back either a result or the exception. Native helper objects append to the shared
 * g_log, which lets a test compare the order of events as one string.
 */
#include "vm_support.h"

#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/native.h"

// ---------------------------------------------------------------------------
// Module

Module::Module(const char *file) {
    // The zeroed allocation matters: obj() counts up from n_obj without it being set here.
    ctx = static_cast<zv_module_context_t *>(m_malloc0(sizeof(zv_module_context_t)));
    zv_obj_dict_t *globals = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
    zv_map_init(&globals->map, 0);
    ctx->globals = globals;
    ctx->constants.qstr_table = static_cast<qstr_short_t *>(m_malloc0(kMaxQstr * sizeof(qstr_short_t)));
    ctx->constants.obj_table = static_cast<zv_obj_t *>(m_malloc0(kMaxObj * sizeof(zv_obj_t)));
    // Name 0 is the source file.
    ctx->constants.qstr_table[0] = static_cast<qstr_short_t>(qstr_from_str(file));
    // Slot 0 is taken by the file name, so the names added by q() start at 1.
    ctx->constants.n_qstr = 1;
}

// Gives the table slot of a name, adding it on first use. The search skips slot 0, so a function
// named like the source file still gets a slot of its own.
size_t Module::q(qstr name) {
    zv_module_constants_t &c = ctx->constants;
    for (size_t i = 1; i < c.n_qstr; ++i) {
        if (c.qstr_table[i] == name) {
            return i;
        }
    }
    EXPECT_LT(c.n_qstr, kMaxQstr);
    c.qstr_table[c.n_qstr] = static_cast<qstr_short_t>(name);
    return c.n_qstr++;
}

// Appends without looking for an equal entry: adding one object twice uses two of the kMaxObj
// slots.
size_t Module::obj(zv_obj_t o) {
    zv_module_constants_t &c = ctx->constants;
    EXPECT_LT(c.n_obj, kMaxObj);
    c.obj_table[c.n_obj] = o;
    return c.n_obj++;
}

// ---------------------------------------------------------------------------
// Code

Code &Code::args(std::initializer_list<const char *> names) {
    // Parameter order is the order of the names here. n_pos_args is not touched, so the caller
    // sets it to match.
    for (const char *n : names) {
        arg_names_.push_back(m_.q(n));
    }
    return *this;
}

Code &Code::cell(uint8_t local) {
    cells_.push_back(local);
    return *this;
}

// Ties the line to the current end of the code, so it is called before the instructions that
// belong to it.
Code &Code::line(size_t line) {
    lines_.emplace_back(code_.size(), line);
    return *this;
}

Code &Code::op(uint8_t opcode) {
    code_.push_back(opcode);
    return *this;
}

Code &Code::op_uint(uint8_t opcode, zv_uint_t n) {
    code_.push_back(opcode);
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    size_t len = zv_bc_encode_uint(buf, n);
    code_.insert(code_.end(), buf, buf + len);
    return *this;
}

// The operand is the name's slot in the module table, not the qstr itself.
Code &Code::op_name(uint8_t opcode, const char *name) {
    return op_uint(opcode, m_.q(name));
}

// Leaves two zero bytes and notes where they are, since the label may be placed later. Whether the
// offset may be negative comes from the opcode table, not from the caller.
Code &Code::jump(uint8_t opcode, int label) {
    code_.push_back(opcode);
    const zv_bc_opcode_info_t *info = zv_bc_opcode_info(opcode);
    fixups_.push_back({code_.size(), label, zv_bc_operand_jump_is_signed(info->operand), false});
    code_.push_back(0);
    code_.push_back(0);
    return *this;
}

Code &Code::jump_short(uint8_t opcode, int label) {
    code_.push_back(opcode);
    const zv_bc_opcode_info_t *info = zv_bc_opcode_info(opcode);
    fixups_.push_back({code_.size(), label, zv_bc_operand_jump_is_signed(info->operand), true});
    code_.push_back(0);
    return *this;
}

// The count byte follows the two offset bytes. The offset is still measured from the end of those
// two, that is from the count byte and not from the next instruction. In the tests a count of 2
// leaves two blocks, and ZV_BC_UNWIND_FOR_FLAG is added when the jump also leaves the for loop.
Code &Code::unwind_jump(int label, uint8_t count) {
    jump(ZV_BC_UNWIND_JUMP, label);
    code_.push_back(count);
    return *this;
}

// May come before or after the jumps to it. If a number is placed twice, the later position wins
// for all its jumps.
Code &Code::label(int label) {
    labels_.emplace_back(label, code_.size());
    return *this;
}

// Values within the MULTI range are folded into the opcode, giving one byte; others get an opcode
// followed by a variable-length signed operand. Tests that depend on code size need to allow for
// this.
Code &Code::load_int(zv_int_t v) {
    if (v >= ZV_BC_SMALL_INT_MULTI_MIN && v <= ZV_BC_SMALL_INT_MULTI_MAX) {
        return op(static_cast<uint8_t>(ZV_BC_SMALL_INT_MULTI_BIAS + v));
    }
    code_.push_back(ZV_BC_LOAD_CONST_SMALL_INT);
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    size_t len = zv_bc_encode_sint(buf, v);
    code_.insert(code_.end(), buf, buf + len);
    return *this;
}

Code &Code::load_fast(size_t n) {
    return n < ZV_BC_FAST_MULTI_COUNT ? op(static_cast<uint8_t>(ZV_BC_LOAD_FAST_MULTI + n))
                                      : op_uint(ZV_BC_LOAD_FAST_N, n);
}

Code &Code::store_fast(size_t n) {
    return n < ZV_BC_FAST_MULTI_COUNT ? op(static_cast<uint8_t>(ZV_BC_STORE_FAST_MULTI + n))
                                      : op_uint(ZV_BC_STORE_FAST_N, n);
}

// Finishes the function once and returns a pointer into bytes_, valid as long as this Code lives.
// Later calls return the cached bytes, so instructions, labels or prelude fields changed after the
// first call have no effect.
const uint8_t *Code::bytes() {
    if (!bytes_.empty()) {
        return bytes_.data();
    }
    // Resolve the jumps.
    for (const Fixup &f : fixups_) {
        size_t target = SIZE_MAX;
        for (const auto &l : labels_) {
            if (l.first == f.label) {
                target = l.second;
            }
        }
        EXPECT_NE(target, SIZE_MAX) << "label " << f.label << " never placed";
        // Offsets count from the end of the operand, one or two bytes past its start.
        long off = static_cast<long>(target) - static_cast<long>(f.pos + (f.is_short ? 1 : 2));
        if (f.is_short) {
            // Signed short offsets are stored with 64 added, so -64 to 63 fits in 0 to 127: -10
            // becomes 54. The top bit stays clear, which tells this form from the long one.
            long v = f.is_signed ? off + 64 : off;
            EXPECT_TRUE(v >= 0 && v <= 127) << "short jump out of range";
            code_[f.pos] = static_cast<uint8_t>(v);
        } else {
            long v = f.is_signed ? off + ZV_BC_JUMP_LONG_SIGNED_BIAS : off;
            EXPECT_TRUE(v >= 0 && v <= ZV_BC_JUMP_LONG_MAX) << "long jump out of range";
            // The first byte holds the low seven bits with the top bit set, the second the rest. A
            // stored value of 300 gives 0xAC and 2: 44 + 2 * 128.
            code_[f.pos] = static_cast<uint8_t>(0x80 | (v & 0x7f));
            code_[f.pos + 1] = static_cast<uint8_t>(v >> 7);
        }
    }

    // Source information: the name, the parameter names, the line table.
    std::vector<uint8_t> info;
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    size_t len = zv_bc_encode_uint(buf, name_);
    info.insert(info.end(), buf, buf + len);
    for (size_t a : arg_names_) {
        len = zv_bc_encode_uint(buf, a);
        info.insert(info.end(), buf, buf + len);
    }
    size_t last_off = 0;
    size_t last_line = 1;
    for (const auto &e : lines_) {
        // Lines can only grow in this table. A mark that repeats or goes back is dropped, and its
        // code counts towards the line before; line(1) at the start therefore writes nothing.
        if (e.second <= last_line) {
            continue;
        }
        size_t b = e.first - last_off;
        size_t l = e.second - last_line;
        // One entry holds a limited advance, so a large step is spread over several; each call
        // takes its share off b and l until both are zero.
        while (b != 0 || l != 0) {
            uint8_t entry[2];
            size_t n = zv_bc_line_entry(&b, &l, entry);
            info.insert(info.end(), entry, entry + n);
        }
        last_off = e.first;
        last_line = e.second;
    }

    zv_bc_prelude_sig_t sig = {n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args};
    uint8_t sig_buf[ZV_BC_PRELUDE_SIG_MAX_BYTES];
    size_t sig_len = zv_bc_encode_prelude_sig(sig_buf, &sig);
    uint8_t size_buf[ZV_BC_PRELUDE_SIZE_MAX_BYTES];
    // The size field carries the lengths of the source information and the cell list, so it can
    // only be encoded once info is complete, though it is stored ahead of it.
    size_t size_len = zv_bc_encode_prelude_size(size_buf, info.size(), cells_.size());

    bytes_.insert(bytes_.end(), sig_buf, sig_buf + sig_len);
    bytes_.insert(bytes_.end(), size_buf, size_buf + size_len);
    bytes_.insert(bytes_.end(), info.begin(), info.end());
    bytes_.insert(bytes_.end(), cells_.begin(), cells_.end());
    bytes_.insert(bytes_.end(), code_.begin(), code_.end());
    return bytes_.data();
}

zv_obj_t Code::make_function(const zv_obj_t *def_args) {
    return zv_obj_new_fun_bc(def_args, bytes(), m_.ctx, nullptr);
}

// The flag has to be set before make_function(), because bytes() writes scope_flags into the
// signature and then caches it. For the same reason this must be the first function made from the
// Code. The type is then switched to the generator wrapper.
zv_obj_t Code::make_generator_function() {
    scope_flags |= ZV_SCOPE_FLAG_GENERATOR;
    zv_obj_t f = make_function();
    ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(f)->base.type = &zv_type_gen_wrap;
    return f;
}

// ---------------------------------------------------------------------------
// Fixture

std::string g_log;

void VmTest::SetUp() {
    VmFixture::SetUp();
    zv_init_interrupt_exceptions();
    g_log.clear();
}

void VmTest::TearDown() {
    // A test may end with an interrupt still unclaimed; left in the slot, it would be raised in
    // the next test to run code.
    ZV_STATE_THREAD(zv_pending_exception) = ZV_OBJ_NULL;
    EXPECT_EQ(zv_pystack_usage(), 0u) << "a Python-stack block was not released";
    VmFixture::TearDown();
}

std::string VmTest::message_of(zv_obj_t exc) {
    // Null is accepted so that a test can stream this into a failure message whether or not
    // anything was raised.
    if (exc == ZV_OBJ_NULL) {
        return "(no exception)";
    }
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, exc, PRINT_EXC);
    return cap.text;
}

std::string VmTest::repr(zv_obj_t o) {
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, o, PRINT_REPR);
    return cap.text;
}

std::string VmTest::str(zv_obj_t o) {
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, o, PRINT_STR);
    return cap.text;
}

std::vector<std::string> VmTest::traceback_of(zv_obj_t exc) {
    size_t n;
    size_t *values;
    zv_obj_exception_get_traceback(exc, &n, &values);
    std::vector<std::string> out;
    // The values come in threes: file, line, block name. A block of 0 gives an empty last part, as
    // in "test.py:3:".
    for (size_t i = 0; i + 2 < n; i += 3) {
        out.push_back(std::string(qstr_str(values[i])) + ":" + std::to_string(values[i + 1]) + ":" +
                      (values[i + 2] != 0 ? qstr_str(values[i + 2]) : ""));
    }
    return out;
}

// Exactly one outcome is reported: when the function raises, the assignment to result never
// happens and null is returned; otherwise *exc is null.
zv_obj_t VmTest::call(zv_obj_t fun, std::initializer_list<zv_obj_t> args, zv_obj_t *exc) {
    zv_obj_t result = ZV_OBJ_NULL;
    *exc = catch_exception([&] { result = zv_call_function_n_kw(fun, args.size(), 0, args.begin()); });
    return result;
}

zv_obj_t VmTest::run(zv_obj_t fun, std::initializer_list<zv_obj_t> args) {
    zv_obj_t exc;
    zv_obj_t result = call(fun, args, &exc);
    EXPECT_EQ(exc, ZV_OBJ_NULL) << "raised " << message_of(exc);
    return result;
}

// If nothing was raised, the test is marked failed but goes on, and the caller receives null.
zv_obj_t VmTest::run_raises(zv_obj_t fun, std::initializer_list<zv_obj_t> args) {
    zv_obj_t exc;
    zv_obj_t result = call(fun, args, &exc);
    EXPECT_NE(exc, ZV_OBJ_NULL) << "returned " << (result != ZV_OBJ_NULL ? repr(result) : "null");
    return exc;
}

// ---------------------------------------------------------------------------
// Native test objects

namespace {

// Context manager that logs its entry and exit. A negative id makes the exit raise KeyError, and
// swallow is what the exit returns, true meaning that the exception is suppressed.
struct test_cm_t {
    zv_obj_base_t base;
    int id;
    bool swallow;
};

zv_obj_t test_cm_enter(zv_obj_t self_in) {
    test_cm_t *self = ZV_OBJ_TO_PTR<test_cm_t>(self_in);
    g_log += "enter" + std::to_string(self->id) + " ";
    return zv_obj_new_small_int(self->id);
}

zv_obj_t test_cm_exit(size_t n_args, const zv_obj_t *args) {
    test_cm_t *self = ZV_OBJ_TO_PTR<test_cm_t>(args[0]);
    std::string type = args[1] == zv_const_none
                           ? "None"
                           : qstr_str(ZV_OBJ_TO_PTR<zv_obj_type_t>(args[1])->name);
    // Logged before the raise below, so a failing exit still shows up in g_log.
    g_log += "exit" + std::to_string(self->id) + "(" + type + ") ";
    if (self->id < 0) {
        zv_raise_type(&zv_type_KeyError);
    }
    return zv_obj_new_bool(self->swallow);
}

constexpr zv_obj_fun_builtin_fixed_t test_cm_enter_obj = zv_fun(test_cm_enter);
// Always four arguments: self, then the exception's type, value and traceback, all None on a
// normal exit.
constexpr zv_obj_fun_builtin_var_t test_cm_exit_obj = zv_fun_var(4, 4, test_cm_exit);
const zv_rom_map_elem_t test_cm_locals_table[] = {
    ZV_ROW(ZV_QSTR___enter__, test_cm_enter_obj),
    ZV_ROW(ZV_QSTR___exit__, test_cm_exit_obj),
};
ZV_DEFINE_CONST_DICT(test_cm_locals_dict, test_cm_locals_table);
ZV_DEFINE_CONST_OBJ_TYPE(test_cm_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, locals_dict, &test_cm_locals_dict);

struct raising_iter_t {
    zv_obj_base_t base;
    int i;
    int n;
};

// Ends by raising StopIteration instead of returning a sentinel. With n = 2 it gives 0, 1, then
// StopIteration(2), and the same again on further calls, as i no longer moves.
zv_obj_t raising_iter_next(zv_obj_t self_in) {
    raising_iter_t *self = ZV_OBJ_TO_PTR<raising_iter_t>(self_in);
    if (self->i >= self->n) {
        zv_raise_StopIteration(zv_obj_new_small_int(self->n));
    }
    return zv_obj_new_small_int(self->i++);
}

ZV_DEFINE_CONST_OBJ_TYPE(raising_iter_type, ZV_QSTR_iter, ZV_TYPE_FLAG_ITER_NEXT, iternext, raising_iter_next);

struct delegate_t {
    zv_obj_base_t base;
    int count;
    int limit;
};

// Shared by __next__ and send, so both advance one counter. With limit 2 the steps give 1, 2, then
// StopIteration(103); the count in the value shows how many steps were made.
zv_obj_t delegate_step(zv_obj_t self_in) {
    delegate_t *self = ZV_OBJ_TO_PTR<delegate_t>(self_in);
    self->count += 1;
    if (self->count > self->limit) {
        zv_raise_StopIteration(zv_obj_new_small_int(100 + self->count));
    }
    return zv_obj_new_small_int(self->count);
}

std::string repr_of(zv_obj_t o) {
    CapturePrint cap;
    zv_obj_print_helper(&cap.print, o, PRINT_REPR);
    return cap.text;
}

// Iterable (yield from takes its iterator), but without a native next-item
// function: the loop reaches it through its methods.
zv_obj_t delegate_getiter(zv_obj_t self_in, zv_obj_iter_buf_t *iter_buf) {
    return self_in;
}

zv_obj_t delegate_next(zv_obj_t self_in) {
    g_log += "__next__() ";
    return delegate_step(self_in);
}

zv_obj_t delegate_send(zv_obj_t self_in, zv_obj_t value) {
    g_log += "send(" + repr_of(value) + ") ";
    return delegate_step(self_in);
}

// ValueError is absorbed and answered with -1, leaving the counter alone, so the delegation
// carries on. Anything else is logged and raised again.
zv_obj_t delegate_throw(zv_obj_t self_in, zv_obj_t exc) {
    g_log += std::string("throw(") + qstr_str(zv_obj_get_type_qstr(exc)) + ") ";
    if (zv_obj_exception_match(exc, &zv_type_ValueError)) {
        return zv_obj_new_small_int(-1);
    }
    zv_raise_obj(zv_make_raise_obj(exc));
}

zv_obj_t delegate_close(zv_obj_t self_in) {
    g_log += "close() ";
    return zv_const_none;
}

constexpr zv_obj_fun_builtin_fixed_t delegate_next_obj = zv_fun(delegate_next);
constexpr zv_obj_fun_builtin_fixed_t delegate_send_obj = zv_fun(delegate_send);
constexpr zv_obj_fun_builtin_fixed_t delegate_throw_obj = zv_fun(delegate_throw);
constexpr zv_obj_fun_builtin_fixed_t delegate_close_obj = zv_fun(delegate_close);
const zv_rom_map_elem_t delegate_locals_table[] = {
    ZV_ROW(ZV_QSTR___next__, delegate_next_obj),
    ZV_ROW(ZV_QSTR_send, delegate_send_obj),
    ZV_ROW(ZV_QSTR_throw, delegate_throw_obj),
    ZV_ROW(ZV_QSTR_close, delegate_close_obj),
};
ZV_DEFINE_CONST_DICT(delegate_locals_dict, delegate_locals_table);
ZV_DEFINE_CONST_OBJ_TYPE(delegate_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, getiter, delegate_getiter, locals_dict,
                         &delegate_locals_dict);

zv_obj_t test_log(zv_obj_t x) {
    g_log += repr_of(x) + " ";
    return zv_const_none;
}

// Takes small integers only and logs the bare number, without going through repr.
zv_obj_t test_mark(zv_obj_t x) {
    g_log += std::to_string(zv_obj_small_int_value(x)) + " ";
    return zv_const_none;
}

// Publishes the interrupt from the running thread itself, so a test knows exactly at which
// instruction it becomes pending. The call itself returns normally.
zv_obj_t test_interrupt(void) {
    zv_sched_keyboard_interrupt();
    return zv_const_none;
}

}  // namespace

constexpr zv_obj_fun_builtin_fixed_t test_log_obj = zv_fun(test_log);
constexpr zv_obj_fun_builtin_fixed_t test_mark_obj = zv_fun(test_mark);
constexpr zv_obj_fun_builtin_fixed_t test_interrupt_obj = zv_fun(test_interrupt);

zv_obj_t new_test_cm(int id, bool swallow) {
    test_cm_t *o = zv_obj_malloc<test_cm_t>(&test_cm_type);
    o->id = id;
    o->swallow = swallow;
    return ZV_OBJ_FROM_PTR(o);
}

zv_obj_t new_raising_iter(int n) {
    raising_iter_t *o = zv_obj_malloc<raising_iter_t>(&raising_iter_type);
    o->i = 0;
    o->n = n;
    return ZV_OBJ_FROM_PTR(o);
}

zv_obj_t new_delegate(int limit) {
    delegate_t *o = zv_obj_malloc<delegate_t>(&delegate_type);
    o->count = 0;
    o->limit = limit;
    return ZV_OBJ_FROM_PTR(o);
}
