// Binding the arguments of a call into a frame: positional values,
// defaults, keywords, keyword-only parameters, *args, **kwargs and cells,
// and each binding error in the order the binder checks them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "funcs_support.h"
#include "py/bc.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/vm.h"

namespace {

constexpr uint8_t kVarargs = ZV_SCOPE_FLAG_VARARGS;
constexpr uint8_t kVarkw = ZV_SCOPE_FLAG_VARKEYWORDS;
constexpr uint8_t kDefkw = ZV_SCOPE_FLAG_DEFKWARGS;

// What a def statement would compile to, as far as binding sees it.
struct Signature {
    std::vector<const char *> pos;     // positional parameter names
    std::vector<const char *> kwonly;  // keyword-only parameter names
    size_t n_def;                      // positional defaults
    uint8_t flags;
    std::vector<uint8_t> cells;  // local numbers that are cells
    size_t n_other_locals;       // locals beyond the parameters and *args/**kwargs
};

Signature sig(std::vector<const char *> pos, std::vector<const char *> kwonly = {}, size_t n_def = 0,
              uint8_t flags = 0, std::vector<uint8_t> cells = {}, size_t n_other_locals = 0) {
    return Signature{pos, kwonly, n_def, flags, cells, n_other_locals};
}

// A byte-code function built from a Signature: the name table, the byte
// string and the module context live in the test; the function object on
// the heap.
class Bind : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        // Index 0 is the file name, 1 the function's name. Padding follows so
        // that parameter names get two-byte name indices.
        names_.assign(1, static_cast<qstr_short_t>(q("test.py")));
        names_.push_back(static_cast<qstr_short_t>(q("f")));
        while (names_.size() < 150) {
            names_.push_back(static_cast<qstr_short_t>(q("_pad")));
        }
        memset(&context_, 0, sizeof(context_));
        context_.constants.qstr_table = names_.data();
    }

    size_t name_index(const char *name) {
        names_.push_back(static_cast<qstr_short_t>(q(name)));
        context_.constants.qstr_table = names_.data();
        return names_.size() - 1;
    }

    size_t n_locals(const Signature &s) {
        return s.pos.size() + s.kwonly.size() + ((s.flags & kVarargs) ? 1 : 0) + ((s.flags & kVarkw) ? 1 : 0) +
               s.n_other_locals;
    }

    // The function's byte string: prelude (through the emitter's encoders),
    // names, a line table, the cell list and one RETURN_VALUE.
    void build_code(const Signature &s) {
        std::vector<uint8_t> info;
        uint8_t tmp[ZV_BC_PRELUDE_SIG_MAX_BYTES];
        info.insert(info.end(), tmp, tmp + zv_bc_encode_uint(tmp, 1));
        for (const char *n : s.pos) {
            info.insert(info.end(), tmp, tmp + zv_bc_encode_uint(tmp, name_index(n)));
        }
        for (const char *n : s.kwonly) {
            info.insert(info.end(), tmp, tmp + zv_bc_encode_uint(tmp, name_index(n)));
        }
        // A line table: b 0, l 9 (the two-byte form), then a one-byte entry.
        info.push_back(0x80);
        info.push_back(0x09);
        info.push_back(0x23);

        n_state_ = n_locals(s) + 2;
        zv_bc_prelude_sig_t sig = {n_state_, 0, s.flags, s.pos.size(), s.kwonly.size(), s.n_def};
        code_.clear();
        code_.insert(code_.end(), tmp, tmp + zv_bc_encode_prelude_sig(tmp, &sig));
        code_.insert(code_.end(), tmp, tmp + zv_bc_encode_prelude_size(tmp, info.size(), s.cells.size()));
        code_.insert(code_.end(), info.begin(), info.end());
        code_.insert(code_.end(), s.cells.begin(), s.cells.end());
        first_op_ = code_.size();
        code_.push_back(ZV_BC_RETURN_VALUE);
    }

    zv_obj_t make_fun(const Signature &s, zv_obj_t pos_defaults = ZV_OBJ_NULL, zv_obj_t kw_defaults = ZV_OBJ_NULL) {
        build_code(s);
        zv_obj_t def_args[2] = {pos_defaults, kw_defaults};
        bool has_defaults = pos_defaults != ZV_OBJ_NULL || kw_defaults != ZV_OBJ_NULL;
        return zv_obj_new_fun_bc(has_defaults ? def_args : nullptr, code_.data(), &context_, nullptr);
    }

    // A frame on the Python stack, filled with garbage first so that the
    // binder must set everything it promises.
    zv_code_state_t *new_frame(zv_obj_t fun) {
        size_t bytes = zv_code_state_size(n_state_, 0);
        zv_code_state_t *frame = static_cast<zv_code_state_t *>(zv_pystack_alloc(bytes));
        memset(frame, 0xa5, bytes);
        frame->fun_bc = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(fun);
        frame->n_state = static_cast<uint16_t>(n_state_);
        return frame;
    }

    // Binds a call of fun with positional values then (name, value) pairs.
    // Answers the error message, or "" after binding into frame_.
    std::string call(zv_obj_t fun, std::vector<zv_obj_t> pos, std::vector<std::pair<const char *, zv_obj_t>> kw = {}) {
        // The arguments live on the machine stack, where the collector sees
        // them, as a caller's would.
        zv_obj_t args[64];
        size_t n = 0;
        for (zv_obj_t v : pos) {
            args[n++] = v;
        }
        for (auto &p : kw) {
            args[n++] = qs(p.first);
            args[n++] = p.second;
        }
        frame_ = new_frame(fun);
        zv_obj_t exc = catch_exception([&] { zv_setup_code_state(frame_, pos.size(), kw.size(), args); });
        if (exc != ZV_OBJ_NULL) {
            frame_ = nullptr;
            return message_of(exc);
        }
        return "";
    }

    zv_obj_t local(size_t i) const { return frame_->state[n_state_ - 1 - i]; }

    void free_frame() {
        if (frame_ != nullptr) {
            zv_pystack_free(frame_);
            frame_ = nullptr;
        }
    }

    zv_obj_t tuple(std::vector<zv_obj_t> items) { return zv_obj_new_tuple(items.size(), items.data()); }
    zv_obj_t dict(std::vector<std::pair<const char *, zv_obj_t>> items) {
        zv_obj_dict_t *d = zv_obj_malloc<zv_obj_dict_t>(&zv_type_dict);
        zv_map_init(&d->map, 0);
        for (auto &p : items) {
            zv_map_lookup(&d->map, qs(p.first), ZV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = p.second;
        }
        return ZV_OBJ_FROM_PTR(d);
    }
    static zv_map_t *map_of(zv_obj_t d) { return &ZV_OBJ_TO_PTR<zv_obj_dict_t>(d)->map; }
    zv_obj_t dict_get(zv_obj_t d, const char *key) {
        zv_map_elem_t *e = zv_map_lookup(map_of(d), qs(key), ZV_MAP_LOOKUP);
        return e == nullptr ? ZV_OBJ_NULL : e->value;
    }

    std::vector<qstr_short_t> names_;
    zv_module_context_t context_;
    std::vector<uint8_t> code_;
    size_t first_op_ = 0;
    size_t n_state_ = 0;
    zv_code_state_t *frame_ = nullptr;
};

using KW = std::vector<std::pair<const char *, zv_obj_t>>;

// One call and what it must bind (the locals in order) or raise.
struct BindCase {
    std::vector<zv_obj_t> pos;
    KW kw;
    std::vector<zv_obj_t> locals;  // expected parameter slots when no error
    const char *error;             // null: binding succeeds
};

#define EXPECT_BINDS(fun, cases)                                                       \
    for (size_t ci = 0; ci < std::size(cases); ++ci) {                                 \
        const BindCase &c = cases[ci];                                                 \
        SCOPED_TRACE(testing::Message() << "case " << ci);                            \
        std::string err = call(fun, c.pos, c.kw);                                      \
        if (c.error != nullptr) {                                                      \
            EXPECT_EQ(err, c.error);                                                   \
            continue;                                                                  \
        }                                                                              \
        ASSERT_EQ(err, "");                                                            \
        for (size_t li = 0; li < c.locals.size(); ++li) {                              \
            EXPECT_EQ(local(li), c.locals[li]) << "local " << li << " " << repr(local(li)); \
        }                                                                              \
        free_frame();                                                                  \
    }

TEST_F(Bind, FrameStateAfterBinding) {
    Signature s = sig({"a", "b"}, {}, 0, 0, {}, 3);
    zv_obj_t f = make_fun(s);
    ASSERT_EQ(call(f, {si(1), si(2)}), "");
    EXPECT_EQ(frame_->ip, code_.data() + first_op_) << "ip at the first instruction";
    EXPECT_EQ(*frame_->ip, ZV_BC_RETURN_VALUE);
    EXPECT_EQ(frame_->sp, &frame_->state[0] - 1) << "empty value stack";
    EXPECT_EQ(frame_->exc_sp_idx, 0);
    EXPECT_EQ(local(0), si(1));
    EXPECT_EQ(local(1), si(2));
    for (size_t i = 2; i < n_state_; ++i) {
        EXPECT_EQ(local(i), ZV_OBJ_NULL) << "slot of local " << i << " zeroed";
    }
    free_frame();
}

// def f(a, b=2)
TEST_F(Bind, PositionalAndDefaults) {
    zv_obj_t f = make_fun(sig({"a", "b"}, {}, 1), tuple({si(2)}));
    const BindCase cases[] = {
        {{si(1)}, {}, {si(1), si(2)}, nullptr},
        {{si(1), si(5)}, {}, {si(1), si(5)}, nullptr},
        {{si(1)}, {{"b", si(7)}}, {si(1), si(7)}, nullptr},
        {{}, {{"b", si(3)}, {"a", si(4)}}, {si(4), si(3)}, nullptr},
        {{}, {{"a", si(4)}}, {si(4), si(2)}, nullptr},
        {{}, {}, {}, "TypeError: function takes 1 positional arguments but 0 were given"},
        {{si(1), si(2), si(3)}, {}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
        {{si(1)}, {{"a", si(1)}}, {}, "TypeError: function got multiple values for argument 'a'"},
        {{}, {{"c", si(1)}}, {}, "TypeError: unexpected keyword argument 'c'"},
        {{}, {{"b", si(3)}}, {}, "TypeError: function missing required positional argument #0"},
        // Too many positionals is found before any keyword is looked at.
        {{si(1), si(2), si(3)}, {{"zz", si(1)}}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
    };
    EXPECT_BINDS(f, cases);
}

TEST_F(Bind, AllDefaultsAndNoParameters) {
    zv_obj_t f = make_fun(sig({"a", "b", "c"}, {}, 3), tuple({si(10), si(20), si(30)}));
    const BindCase with_defaults[] = {
        {{}, {}, {si(10), si(20), si(30)}, nullptr},
        {{si(1)}, {}, {si(1), si(20), si(30)}, nullptr},
        {{}, {{"c", si(3)}}, {si(10), si(20), si(3)}, nullptr},
        {{si(1), si(2), si(3), si(4)}, {}, {}, "TypeError: function takes 3 positional arguments but 4 were given"},
    };
    EXPECT_BINDS(f, with_defaults);

    zv_obj_t g = make_fun({});
    const BindCase none[] = {
        {{}, {}, {}, nullptr},
        {{si(1)}, {}, {}, "TypeError: function takes 0 positional arguments but 1 were given"},
        {{}, {{"x", si(1)}}, {}, "TypeError: unexpected keyword argument 'x'"},
    };
    EXPECT_BINDS(g, none);
}

// def g(a, b, *, c)
TEST_F(Bind, KeywordOnly) {
    zv_obj_t g = make_fun(sig({"a", "b"}, {"c"}));
    const BindCase cases[] = {
        {{si(1), si(2)}, {{"c", si(3)}}, {si(1), si(2), si(3)}, nullptr},
        {{}, {{"c", si(3)}, {"b", si(2)}, {"a", si(1)}}, {si(1), si(2), si(3)}, nullptr},
        {{si(1), si(2)}, {}, {}, "TypeError: function missing keyword-only argument"},
        {{si(1), si(2)}, {{"d", si(3)}}, {}, "TypeError: unexpected keyword argument 'd'"},
        {{}, {{"b", si(1)}, {"c", si(2)}}, {}, "TypeError: function missing required positional argument #0"},
        {{si(1)}, {{"c", si(2)}}, {}, "TypeError: function missing required positional argument #1"},
        // Several missing: the highest position is reported.
        {{}, {{"c", si(2)}}, {}, "TypeError: function missing required positional argument #1"},
        // Positionals are checked before the keyword-only parameters.
        {{si(1)}, {{"a", si(5)}}, {}, "TypeError: function got multiple values for argument 'a'"},
        {{si(1), si(2)}, {{"c", si(3)}, {"c", si(4)}}, {}, "TypeError: function got multiple values for argument 'c'"},
        {{si(1), si(2), si(3)}, {}, {}, "TypeError: function takes 2 positional arguments but 3 were given"},
    };
    EXPECT_BINDS(g, cases);
}

// def h(*, c) and def h2(a, *, c)
TEST_F(Bind, KeywordOnlyErrorsOrder) {
    zv_obj_t h = make_fun(sig({}, {"c"}));
    const BindCase h_cases[] = {
        {{}, {{"c", si(5)}}, {si(5)}, nullptr},
        // The unknown keyword is reported before c is found missing.
        {{}, {{"x", si(1)}}, {}, "TypeError: unexpected keyword argument 'x'"},
        {{}, {}, {}, "TypeError: function missing keyword-only argument"},
    };
    EXPECT_BINDS(h, h_cases);

    zv_obj_t h2 = make_fun(sig({"a"}, {"c"}));
    const BindCase h2_cases[] = {
        {{}, {{"a", si(1)}}, {}, "TypeError: function missing required keyword argument 'c'"},
        {{si(1)}, {{"c", si(2)}}, {si(1), si(2)}, nullptr},
    };
    EXPECT_BINDS(h2, h2_cases);
}

// def k(a, b=2, *, c=5, d)
TEST_F(Bind, KeywordDefaults) {
    zv_obj_t kwdefs = dict({{"c", si(5)}});
    zv_obj_t k = make_fun(sig({"a", "b"}, {"c", "d"}, 1, kDefkw), tuple({si(2)}), kwdefs);
    const BindCase cases[] = {
        {{si(1)}, {{"d", si(4)}}, {si(1), si(2), si(5), si(4)}, nullptr},
        {{si(1), si(9)}, {{"d", si(4)}, {"c", si(8)}}, {si(1), si(9), si(8), si(4)}, nullptr},
        {{si(1)}, {}, {}, "TypeError: function missing required keyword argument 'd'"},
        // With keyword defaults even a call without keywords takes the
        // keyword path, which reports a missing positional by number.
        {{}, {}, {}, "TypeError: function missing required positional argument #0"},
    };
    EXPECT_BINDS(k, cases);
    // The keyword-defaults dictionary is kept after the positional defaults.
    const zv_obj_fun_bc_t *fun = ZV_OBJ_TO_PTR<zv_obj_fun_bc_t>(k);
    EXPECT_EQ(fun->extra_args[0], si(2));
    EXPECT_EQ(fun->extra_args[1], kwdefs);
}

// def v(a, *args)
TEST_F(Bind, StarArgs) {
    zv_obj_t v = make_fun(sig({"a"}, {}, 0, kVarargs));
    ASSERT_EQ(call(v, {si(1)}), "");
    EXPECT_EQ(local(0), si(1));
    EXPECT_EQ(local(1), zv_const_empty_tuple) << "no extra values: the shared empty tuple";
    free_frame();

    ASSERT_EQ(call(v, {si(1), si(2), si(3)}), "");
    EXPECT_EQ(repr(local(1)), "(2, 3)");
    free_frame();

    // The keyword pairs follow all the positional values, including those
    // that went into *args.
    EXPECT_EQ(call(v, {si(1), si(2)}, {{"z", si(3)}}), "TypeError: unexpected keyword argument 'z'");
    EXPECT_EQ(call(v, {si(1), si(2)}, {{"a", si(3)}}), "TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call(v, {}), "TypeError: function takes 1 positional arguments but 0 were given");
}

// def k(**kw)
TEST_F(Bind, StarStarKwargs) {
    zv_obj_t k = make_fun(sig({}, {}, 0, kVarkw));
    ASSERT_EQ(call(k, {}, {{"a", si(1)}}), "");
    zv_obj_t kw = local(0);
    ASSERT_TRUE(zv_obj_is_exact_type(kw, &zv_type_dict));
    EXPECT_EQ(map_of(kw)->used, 1u);
    EXPECT_EQ(dict_get(kw, "a"), si(1));
    free_frame();

    ASSERT_EQ(call(k, {}), "");
    zv_obj_t empty1 = local(0);
    free_frame();
    ASSERT_EQ(call(k, {}), "");
    zv_obj_t empty2 = local(0);
    free_frame();
    ASSERT_TRUE(zv_obj_is_exact_type(empty1, &zv_type_dict));
    EXPECT_EQ(map_of(empty1)->used, 0u);
    EXPECT_NE(empty1, empty2) << "each call gets a new dictionary";

    EXPECT_EQ(call(k, {si(1)}), "TypeError: function takes 0 positional arguments but 1 were given");
}

// def kk(a, *args, b, **kw)
TEST_F(Bind, EverythingTogether) {
    zv_obj_t kk = make_fun(sig({"a"}, {"b"}, 0, kVarargs | kVarkw));
    ASSERT_EQ(call(kk, {si(1), si(2), si(3)}, {{"b", si(4)}, {"x", si(5)}, {"y", si(6)}}), "");
    EXPECT_EQ(local(0), si(1));
    EXPECT_EQ(local(1), si(4));
    EXPECT_EQ(repr(local(2)), "(2, 3)") << "*args below the keyword-only parameter";
    zv_obj_t kw = local(3);
    ASSERT_TRUE(zv_obj_is_exact_type(kw, &zv_type_dict)) << "**kwargs below *args";
    EXPECT_EQ(map_of(kw)->used, 2u);
    EXPECT_EQ(dict_get(kw, "x"), si(5));
    EXPECT_EQ(dict_get(kw, "y"), si(6));
    free_frame();

    EXPECT_EQ(call(kk, {si(1)}, {{"b", si(2)}, {"x", si(3)}, {"x", si(4)}}),
              "TypeError: function got multiple values for argument 'x'");
    EXPECT_EQ(call(kk, {si(1)}), "TypeError: function missing keyword-only argument");
    EXPECT_EQ(call(kk, {si(1)}, {{"x", si(1)}}), "TypeError: function missing required keyword argument 'b'");

    // Without *args the **kwargs dictionary takes the slot *args would have.
    zv_obj_t kw_only = make_fun(sig({"a"}, {}, 0, kVarkw));
    ASSERT_EQ(call(kw_only, {si(1)}, {{"q", si(2)}}), "");
    EXPECT_EQ(dict_get(local(1), "q"), si(2));
    free_frame();
}

// def c(a, b): with a and a later local (number 3) in cells.
TEST_F(Bind, CellsForTheListedLocals) {
    zv_obj_t c = make_fun(sig({"a", "b"}, {}, 0, 0, {0, 3}, 2));
    ASSERT_EQ(call(c, {si(1), si(2)}), "");
    ASSERT_TRUE(zv_obj_is_exact_type(local(0), &zv_type_cell));
    EXPECT_EQ(zv_obj_cell_get(local(0)), si(1)) << "a parameter's cell holds its argument";
    EXPECT_EQ(local(1), si(2)) << "locals not listed stay plain";
    EXPECT_EQ(local(2), ZV_OBJ_NULL);
    ASSERT_TRUE(zv_obj_is_exact_type(local(3), &zv_type_cell));
    EXPECT_EQ(zv_obj_cell_get(local(3)), ZV_OBJ_NULL) << "another local's cell starts unbound";
    EXPECT_EQ(frame_->ip, code_.data() + first_op_) << "ip past the cell list";
    free_frame();

    // The keyword path makes the cells too, after binding.
    ASSERT_EQ(call(c, {}, {{"b", si(5)}, {"a", si(6)}}), "");
    EXPECT_EQ(zv_obj_cell_get(local(0)), si(6));
    EXPECT_EQ(local(1), si(5));
    free_frame();
}

// Prelude bytes written out by hand from the format: the binder must read
// every field from its place.
TEST_F(Bind, HandEncodedPreludes) {
    // n_state 2, one positional parameter, nothing else: the single byte 0x09.
    qstr_short_t table[] = {static_cast<qstr_short_t>(q("m.py")), static_cast<qstr_short_t>(q("one")),
                            static_cast<qstr_short_t>(q("x")), static_cast<qstr_short_t>(q("y")),
                            static_cast<qstr_short_t>(q("z")), static_cast<qstr_short_t>(q("args"))};
    context_.constants.qstr_table = table;
    static const uint8_t one[] = {0x09, 0x04, 0x01, 0x02, ZV_BC_RETURN_VALUE};
    zv_obj_t f = zv_obj_new_fun_bc(nullptr, one, &context_, nullptr);
    EXPECT_EQ(zv_obj_fun_get_name(f), q("one"));
    n_state_ = 2;
    ASSERT_EQ(call(f, {si(7)}), "");
    EXPECT_EQ(local(0), si(7));
    EXPECT_EQ(frame_->ip, one + 4);
    free_frame();
    EXPECT_EQ(call(f, {}, {{"x", si(1)}}), "");
    free_frame();

    // n_state 5, two positional parameters, one keyword-only, one default,
    // the varargs flag (bit 2 of F, so three bytes follow the first):
    // 0xa2 (S 4, A 2), 0x89 (K 1, D 1), 0x80, 0x40 (F bit 2). Then the size
    // (n_info 4, one cell), the names x y z, the cell list (local 1).
    static const uint8_t two[] = {0xa2, 0x89, 0x80, 0x40, 0x09, 0x01, 0x02, 0x03, 0x04, 0x01, ZV_BC_RETURN_VALUE};
    zv_obj_t def_args[2] = {tuple({si(20)}), ZV_OBJ_NULL};
    zv_obj_t g = zv_obj_new_fun_bc(def_args, two, &context_, nullptr);
    n_state_ = 5;
    ASSERT_EQ(call(g, {si(1), si(2), si(3)}, {{"z", si(4)}}), "");
    EXPECT_EQ(local(0), si(1));
    ASSERT_TRUE(zv_obj_is_exact_type(local(1), &zv_type_cell));
    EXPECT_EQ(zv_obj_cell_get(local(1)), si(2));
    EXPECT_EQ(local(2), si(4));
    EXPECT_EQ(repr(local(3)), "(3,)");
    EXPECT_EQ(frame_->ip, two + 10);
    free_frame();
    ASSERT_EQ(call(g, {si(1)}, {{"z", si(4)}}), "");
    EXPECT_EQ(zv_obj_cell_get(local(1)), si(20)) << "the default, then the cell around it";
    free_frame();
    EXPECT_EQ(call(g, {si(1)}), "TypeError: function missing keyword-only argument");
}

TEST_F(Bind, ManyParametersAndLongPreludes) {
    // Eight positional parameters with three defaults, and enough locals for
    // a multi-byte signature.
    Signature s = sig({"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"}, {"k0", "k1"}, 3, 0, {}, 40);
    zv_obj_t f = make_fun(s, tuple({si(50), si(60), si(70)}));
    std::vector<zv_obj_t> five = {si(0), si(1), si(2), si(3), si(4)};
    ASSERT_EQ(call(f, five, {{"k1", si(11)}, {"k0", si(10)}}), "");
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(local(i), si(i));
    }
    EXPECT_EQ(local(5), si(50));
    EXPECT_EQ(local(7), si(70));
    EXPECT_EQ(local(8), si(10));
    EXPECT_EQ(local(9), si(11));
    free_frame();
    EXPECT_EQ(call(f, {si(0)}, {{"k0", si(1)}, {"k1", si(1)}}),
              "TypeError: function missing required positional argument #4");
}

TEST_F(Bind, BindingSurvivesCollections) {
    // The *args tuple, the **kwargs dictionary and the cells are allocated
    // while binding; a collection between them must keep them all.
    zv_obj_t f = make_fun(sig({"a"}, {}, 0, kVarargs | kVarkw, {0}, 0));
    std::vector<zv_obj_t> pos = {zv_obj_new_list(0, nullptr), si(2), si(3)};
    ASSERT_EQ(call(f, pos, {{"x", zv_obj_new_list(0, nullptr)}}), "");
    gc_collect();
    // Allocate over whatever a wrong collection would have freed.
    for (int i = 0; i < 50; ++i) {
        zv_obj_new_tuple(3, pos.data());
    }
    EXPECT_EQ(repr(zv_obj_cell_get(local(0))), "[]");
    EXPECT_EQ(repr(local(1)), "(2, 3)");
    EXPECT_EQ(repr(dict_get(local(2), "x")), "[]");
    free_frame();
}

}  // namespace
