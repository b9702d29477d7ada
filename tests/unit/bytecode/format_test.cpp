// The byte-code format's parts: variable-length integers, the prelude, the
// line-number table, jump operands, instruction decoding and the opcode
// table with the dispatch table built from it.
#include <cstring>
#include <vector>

#include "bc_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The encoder writes into a local buffer of the longest permitted size and returns the number of
// bytes used, which gives the end of the range. Arguments are evaluated before the constructor
// runs, so the bytes are written before the vector copies them.
Bytes enc_uint(zv_uint_t v) {
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    return Bytes(buf, buf + zv_bc_encode_uint(buf, v));
}
Bytes enc_sint(zv_int_t v) {
    uint8_t buf[ZV_BC_UINT_MAX_BYTES];
    return Bytes(buf, buf + zv_bc_encode_sint(buf, v));
}

// ---------------------------------------------------------------------------
// Variable-length integers

TEST(BcVarint, UnsignedAtGroupBoundaries) {
    // Groups of seven bits, most significant first, with 0x80 set on every byte but the last. 200
    // is 1 * 128 + 72, hence 0x81 0x48. The values sit on both sides of each length change: 127
    // fits in one byte and 128 takes two. The 32-bit maximum leaves four bits for its fifth group,
    // so it starts with 0x8f.
    struct {
        zv_uint_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {(1u << 21) - 1, {0xff, 0xff, 0x7f}},
        {1u << 21, {0x81, 0x80, 0x80, 0x00}},
        {(1u << 28) - 1, {0xff, 0xff, 0xff, 0x7f}},
        {1u << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
        {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(enc_uint(c.value), c.bytes);
        EXPECT_EQ(zv_bc_uint_len(c.value), c.bytes.size());
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(zv_bc_decode_uint(&p), c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        // The first decode moved p past the value, so it has to go back to the start before the
        // bounded decoder reads the same bytes.
        p = c.bytes.data();
        zv_uint_t v = 0;
        ASSERT_TRUE(zv_bc_decode_uint_checked(&p, c.bytes.data() + c.bytes.size(), &v));
        EXPECT_EQ(v, c.value);
    }
}

TEST(BcVarint, SignedAtSignAndGroupBoundaries) {
    // The same groups, but bit 6 of the first byte is the sign, so one byte holds -64 to 63. 64
    // has that bit set and needs a leading 0x80 group to stay positive. -65 is 0xff 0x3f: the
    // first group is -1, and -1 * 128 + 63 = -65. The small-int limits come out as 2^30 - 1 and
    // -2^30, both in five bytes.
    struct {
        zv_int_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {50, {0x32}},
        {63, {0x3f}},
        {64, {0x80, 0x40}},
        {100, {0x80, 0x64}},
        {127, {0x80, 0x7f}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {8191, {0xbf, 0x7f}},
        {8192, {0x80, 0xc0, 0x00}},
        {-1, {0x7f}},
        {-17, {0x6f}},
        {-64, {0x40}},
        {-65, {0xff, 0x3f}},
        {-128, {0xff, 0x00}},
        {-8192, {0xc0, 0x00}},
        {-8193, {0xff, 0xbf, 0x7f}},
        {ZV_SMALL_INT_MAX, {0x83, 0xff, 0xff, 0xff, 0x7f}},
        {ZV_SMALL_INT_MIN, {0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(enc_sint(c.value), c.bytes);
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(zv_bc_decode_sint(&p), c.value);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        p = c.bytes.data();
        zv_int_t v = 0;
        ASSERT_TRUE(zv_bc_decode_sint_checked(&p, c.bytes.data() + c.bytes.size(), &v));
        EXPECT_EQ(v, c.value);
    }
}

TEST(BcVarint, SignedRoundTripOverTheSmallIntRange) {
    // Every power of two and its neighbours, both signs.
    for (int shift = 0; shift < 30; ++shift) {
        for (zv_int_t delta = -1; delta <= 1; ++delta) {
            for (zv_int_t sign : {1, -1}) {
                zv_int_t v = sign * ((zv_int_t(1) << shift) + delta);
                Bytes b = enc_sint(v);
                const uint8_t *p = b.data();
                EXPECT_EQ(zv_bc_decode_sint(&p), v);
                EXPECT_EQ(p, b.data() + b.size());
                // Fewest groups: one group fewer does not hold the value.
                if (b.size() > 1) {
                    // n - 1 groups hold 7 * (n - 1) bits in two's complement, so the shorter form
                    // covers -lim to lim - 1. For two bytes lim is 64: 64 and -65 belong there,
                    // while 63 and -64 must have taken one byte. The size check above keeps the
                    // shift count from going below zero.
                    zv_int_t lim = zv_int_t(1) << (7 * (b.size() - 1) - 1);
                    EXPECT_TRUE(v >= lim || v < -lim) << v;
                }
            }
        }
    }
}

TEST(BcVarint, CheckedDecodersRejectTruncatedAndOversized) {
    // Both bytes carry the continuation bit, so the value runs past the end of the buffer.
    const Bytes truncated = {0x81, 0x80};
    const uint8_t *p = truncated.data();
    zv_uint_t u;
    zv_int_t s;
    EXPECT_FALSE(zv_bc_decode_uint_checked(&p, truncated.data() + truncated.size(), &u));
    // A failed decode leaves the pointer where it was. The signed call below relies on this, as it
    // starts from p without a reset.
    EXPECT_EQ(p, truncated.data());
    EXPECT_FALSE(zv_bc_decode_sint_checked(&p, truncated.data() + truncated.size(), &s));
    // Six groups, or five whose value needs 33 bits.
    const Bytes six = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    p = six.data();
    EXPECT_FALSE(zv_bc_decode_uint_checked(&p, six.data() + six.size(), &u));
    // The first group is 0x1f, five bits on top of the 28 from the other four groups. The length
    // is allowed, so the rejection has to come from the value.
    const Bytes big = {0x9f, 0xff, 0xff, 0xff, 0x7f};
    p = big.data();
    EXPECT_FALSE(zv_bc_decode_uint_checked(&p, big.data() + big.size(), &u));
    // A signed value just beyond a small int.
    Bytes over = enc_sint(zv_int_t(ZV_SMALL_INT_MAX));
    over.back() += 1;
    p = over.data();
    EXPECT_FALSE(zv_bc_decode_sint_checked(&p, over.data() + over.size(), &s));
}

// ---------------------------------------------------------------------------
// Prelude

Bytes enc_sig(zv_bc_prelude_sig_t sig) {
    // sig is a copy, so the encoder gets the address of a local record and not of the caller's
    // table entry.
    uint8_t buf[ZV_BC_PRELUDE_SIG_MAX_BYTES];
    return Bytes(buf, buf + zv_bc_encode_prelude_sig(buf, &sig));
}

TEST(BcPrelude, SignatureBytesFromTheFieldLayout) {
    // In the first byte, bits 6-3 hold S = n_state - 1, bit 2 the low bit of E (n_exc_stack) and
    // bits 1-0 the low bits of A (n_pos_args). {2, 0, 0, 1, 0, 0} gives 1 << 3 | 1 = 0x09. An
    // n_state of 0 encodes like 1, so it can't be recovered by decoding.
    struct {
        zv_bc_prelude_sig_t sig;  // n_state, n_exc_stack, flags, pos, kwonly, defpos
        Bytes bytes;
    } cases[] = {
        // n_state 2, no exception blocks, no flags, one positional parameter.
        {{2, 0, 0, 1, 0, 0}, {0x09}},
        {{1, 0, 0, 0, 0, 0}, {0x00}},
        {{0, 0, 0, 0, 0, 0}, {0x00}},
        {{16, 1, 0, 3, 0, 0}, {0x7f}},
        // S = 16 needs a second byte: bits 5-4 carry S's next two bits.
        {{17, 0, 0, 0, 0, 0}, {0x80, 0x10}},
        // A = 4: the first byte holds A's low two bits, the next bit 2.
        {{1, 0, 0, 4, 0, 0}, {0x80, 0x04}},
        // E = 2, flags GENERATOR|VARARGS, one keyword-only, one default.
        {{1, 2, ZV_SCOPE_FLAG_GENERATOR | ZV_SCOPE_FLAG_VARARGS, 0, 1, 1}, {0x80, 0xcb, 0x80, 0x40}},
        // Only flags above the mask bits are dropped.
        {{1, 0, 0x20 | ZV_SCOPE_FLAG_ASYNC, 0, 0, 0}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x40}},
    };
    // Later bytes each carry one flag in bit 6, two bits of S in 5-4, and one bit each of the
    // keyword-only count, A, E and the default count in bits 3, 2, 1 and 0. A high flag thus
    // lengthens the signature by itself: the last case needs five extra bytes, nearly all empty,
    // to reach its flag.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(enc_sig(c.sig), c.bytes);
    }
}

TEST(BcPrelude, SignatureRoundTrips) {
    const size_t values[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 63, 64, 255, 256, 1000, 65535};
    for (size_t a : values) {
        for (size_t s : values) {
            // The record is limited to what the encoding can give back: s + 1 avoids an n_state of
            // 0, which would come back as 1, and the mask keeps the five flag bits that are
            // stored. a = 4, s = 16 gives {17, 4, 12, 4, 20, 16}. The default count may exceed the
            // positional count here, since this test treats the fields as independent numbers.
            zv_bc_prelude_sig_t sig = {s + 1, a % 7, (a * 3) & 0x1f, a, (a + s) % 300, s % 40};
            Bytes b = enc_sig(sig);
            ASSERT_LE(b.size(), ZV_BC_PRELUDE_SIG_MAX_BYTES);
            zv_bc_prelude_sig_t out;
            const uint8_t *p = b.data();
            ASSERT_TRUE(zv_bc_decode_prelude_sig(&p, b.data() + b.size(), &out));
            EXPECT_EQ(p, b.data() + b.size());
            EXPECT_EQ(out.n_state, sig.n_state);
            EXPECT_EQ(out.n_exc_stack, sig.n_exc_stack);
            EXPECT_EQ(out.scope_flags, sig.scope_flags);
            EXPECT_EQ(out.n_pos_args, sig.n_pos_args);
            EXPECT_EQ(out.n_kwonly_args, sig.n_kwonly_args);
            EXPECT_EQ(out.n_def_pos_args, sig.n_def_pos_args);
            // The last byte has no continuation bit, every other one has.
            for (size_t i = 0; i + 1 < b.size(); ++i) {
                EXPECT_TRUE(b[i] & 0x80);
            }
            EXPECT_FALSE(b.back() & 0x80);
        }
    }
}

TEST(BcPrelude, SizeBytesAndRoundTrip) {
    // Bit 0 of each byte takes one bit of n_cell and bits 6-1 take six bits of n_info, lowest bits
    // first. (3, 1) is 3 << 1 | 1 = 0x07. Either field can force another byte: 64 overflows the
    // six bits, and an n_cell of 2 overflows its single bit.
    struct {
        size_t n_info, n_cell;
        Bytes bytes;
    } cases[] = {
        {0, 0, {0x00}},
        {3, 0, {0x06}},
        {3, 1, {0x07}},
        {63, 1, {0x7f}},
        {64, 0, {0x80, 0x02}},
        {0, 2, {0x80, 0x01}},
        {4095, 3, {0xff, 0x7f}},
        {4096, 0, {0x80, 0x80, 0x02}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n_info * 1000 + c.n_cell);
        uint8_t buf[ZV_BC_PRELUDE_SIZE_MAX_BYTES];
        Bytes b(buf, buf + zv_bc_encode_prelude_size(buf, c.n_info, c.n_cell));
        EXPECT_EQ(b, c.bytes);
        size_t ni, nc;
        const uint8_t *p = b.data();
        ASSERT_TRUE(zv_bc_decode_prelude_size(&p, b.data() + b.size(), &ni, &nc));
        EXPECT_EQ(ni, c.n_info);
        EXPECT_EQ(nc, c.n_cell);
    }
}

TEST(BcPrelude, DecodeFindsEveryPartAndRejectsTruncation) {
    // Signature (n_state 3, two positional), size (n_info 5, n_cell 1),
    // name 7, args 8 9, line entry 0x22, cell 1, instructions.
    const Bytes f = {0x12, 0x0b, 0x07, 0x08, 0x09, 0x22, 0x00, 0x01, 0xb0, 0x63};
    zv_bc_prelude_t pre;
    ASSERT_TRUE(zv_bc_decode_prelude(f.data(), f.size(), &pre));
    EXPECT_EQ(pre.sig.n_state, 3u);
    EXPECT_EQ(pre.sig.n_pos_args, 2u);
    EXPECT_EQ(pre.n_info, 5u);
    EXPECT_EQ(pre.n_cell, 1u);
    EXPECT_EQ(pre.simple_name, 7u);
    EXPECT_EQ(pre.arg_names, f.data() + 3);
    EXPECT_EQ(pre.line_info, f.data() + 5);
    EXPECT_EQ(pre.line_info_end, f.data() + 7);
    EXPECT_EQ(pre.cells, f.data() + 7);
    EXPECT_EQ(pre.code, f.data() + 8);
    EXPECT_EQ(pre.code_end, f.data() + f.size());
    // Any cut inside the prelude, the source information or the cells fails.
    for (size_t len = 0; len < 8; ++len) {
        EXPECT_FALSE(zv_bc_decode_prelude(f.data(), len, &pre)) << len;
    }
    // Source information too short for the parameter names.
    const Bytes g = {0x12, 0x04, 0x07, 0x08, 0x63};
    EXPECT_FALSE(zv_bc_decode_prelude(g.data(), g.size(), &pre));
}

// ---------------------------------------------------------------------------
// Line-number table

Bytes line_entries(size_t b, size_t l) {
    // b and l are the remaining byte and line steps. zv_bc_line_entry subtracts what its entry
    // covers through the pointers, and the loop ends when both reach zero. A step too large for
    // one entry thus becomes several, and a step of (0, 0) gives no bytes.
    Bytes out;
    while (b > 0 || l > 0) {
        uint8_t e[2];
        size_t n = zv_bc_line_entry(&b, &l, e);
        out.insert(out.end(), e, e + n);
    }
    return out;
}

TEST(BcLineTable, EntriesForOneStep) {
    // A one-byte entry has the line step in bits 6-5 and the byte step in bits 4-0: (5, 3) is 3 <<
    // 5 | 5 = 0x65. A two-byte entry sets bit 7, keeps the high three line bits in bits 6-4 and
    // the byte step in bits 3-0, and puts the low eight line bits in the second byte. Its limit is
    // 2047 lines, so 3000 is split into 2047 + 953.
    struct {
        size_t b, l;
        Bytes bytes;
    } cases[] = {
        {0, 9, {0x80, 0x09}},        // l > 6 and b <= 15: the two-byte form
        {0, 1, {0x20}},
        {5, 3, {0x65}},
        {31, 0, {0x1f}},
        {32, 0, {0x1f, 0x01}},
        {0, 4, {0x60, 0x20}},        // l <= 6: one-byte entries of at most 3 lines
        {0, 6, {0x60, 0x60}},
        {15, 7, {0x8f, 0x07}},
        {16, 7, {0x70, 0x60, 0x20}}, // b > 15: one byte (16, 3), then (0, 4) in one-byte steps
        {40, 2, {0x1f, 0x49}},       // b > 31: (31, 0), then (9, 2)
        {0, 2047, {0xf0, 0xff}},
        {0, 2048, {0xf0, 0xff, 0x20}},
        {0, 3000, {0xf0, 0xff, 0xb0, 0xb9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.b * 10000 + c.l);
        Bytes e = line_entries(c.b, c.l);
        EXPECT_EQ(e, c.bytes);
        // Decoding the entries gives back the step.
        size_t tb = 0, tl = 0, b, l;
        const uint8_t *p = e.data();
        // b and l receive the step of a single entry, so a split step has to be summed before it
        // can be compared.
        while (zv_bc_line_entry_next(&p, e.data() + e.size(), &b, &l)) {
            tb += b;
            tl += l;
        }
        EXPECT_EQ(tb, c.b);
        EXPECT_EQ(tl, c.l);
    }
}

TEST(BcLineTable, LookupFollowsTheEntries) {
    // Lines 1 at 0, 10 at 0, 12 at 5, 3000 at 45, 3001 at 200.
    Bytes t;
    size_t steps[][2] = {{0, 9}, {5, 2}, {40, 2988}, {155, 1}};
    for (auto &s : steps) {
        Bytes e = line_entries(s[0], s[1]);
        t.insert(t.end(), e.begin(), e.end());
    }
    const uint8_t *b = t.data();
    const uint8_t *e = t.data() + t.size();
    struct {
        size_t offset, line;
    } cases[] = {{0, 10}, {4, 10}, {5, 12}, {44, 12}, {45, 3000}, {199, 3000}, {200, 3001}, {100000, 3001}};
    for (const auto &c : cases) {
        EXPECT_EQ(zv_bc_get_line(b, e, c.offset), c.line) << c.offset;
    }
    // An empty table leaves the starting line, 1, for whatever offset is asked.
    EXPECT_EQ(zv_bc_get_line(b, b, 7), 1u);
}

// ---------------------------------------------------------------------------
// Jump operands and instruction decoding

TEST(BcJump, DecodeShortAndLongForms) {
    // Without bit 7 the operand is one byte; with it, the low seven bits come first and the second
    // byte supplies the next eight, the opposite order to the integers above. Signed forms
    // subtract a bias of 0x40 or 0x4000: 0xff 0x7f is 0x7f + (0x7f << 7) = 0x3fff, less 0x4000 =
    // -1.
    struct {
        Bytes bytes;
        bool is_signed;
        zv_int_t rel;
    } cases[] = {
        {{0x00}, false, 0},
        {{0x7f}, false, 127},
        {{0x80, 0x00}, false, 0},
        {{0xff, 0xff}, false, 0x7fff},
        {{0x00}, true, -64},
        {{0x40}, true, 0},
        {{0x7f}, true, 63},
        {{0x80, 0x80}, true, 0},
        {{0x80, 0x00}, true, -0x4000},
        {{0xff, 0xff}, true, 0x3fff},
        {{0xff, 0x7f}, true, -1},
    };
    for (const auto &c : cases) {
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(zv_bc_decode_jump(&p, c.is_signed), c.rel);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

TEST(BcDecode, OperandsOfEachKind) {
    // A jump target is counted from the end of the jump operand, not of the instruction. 0x40 0x41
    // 0x82 has a distance of 1 from offset 2, hence target 3, although the trailing extra byte
    // makes the length 3. 0x42 0x3e goes back 2 from offset 2, to itself. Fields an instruction
    // doesn't use are expected to be 0.
    struct {
        Bytes code;
        uint8_t op;
        size_t len;
        zv_uint_t arg;
        zv_int_t sarg;
        zv_int_t target;
        uint8_t extra;
    } cases[] = {
        {{0x10, 0x81, 0x00}, ZV_BC_LOAD_CONST_STRING, 3, 128, 0, 0, 0},
        {{0x22, 0x80, 0x64}, ZV_BC_LOAD_CONST_SMALL_INT, 3, 0, 100, 0, 0},
        {{0x20, 0x02, 0x03}, ZV_BC_MAKE_CLOSURE, 3, 2, 0, 0, 3},
        {{0x42, 0x40}, ZV_BC_JUMP, 2, 0, 0, 2, 0},
        {{0x42, 0x3e}, ZV_BC_JUMP, 2, 0, 0, 0, 0},
        {{0x4b, 0x81, 0x01}, ZV_BC_FOR_ITER, 3, 0, 0, 3 + 129, 0},
        {{0x40, 0x41, 0x82}, ZV_BC_UNWIND_JUMP, 3, 0, 0, 3, 0x82},
        {{0xaf}, ZV_BC_LOAD_CONST_SMALL_INT_MULTI, 1, 63, 47, 0, 0},
        {{0x70}, ZV_BC_LOAD_CONST_SMALL_INT_MULTI, 1, 0, -16, 0, 0},
        {{0xbf}, ZV_BC_LOAD_FAST_MULTI, 1, 15, 0, 0, 0},
        {{0xf9}, ZV_BC_BINARY_OP_MULTI, 1, 34, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.code));
        zv_bc_insn_t insn;
        ASSERT_EQ(zv_bc_decode_insn(c.code.data(), c.code.size(), 0, &insn), zv_bc_decode_result_t::OK);
        // For a multi opcode, info describes the whole range and arg is the distance from its
        // first value: 0xaf - 0x70 = 63. The small-int range also sets sarg to that number less
        // 16, here 47.
        EXPECT_EQ(insn.info->value, c.op);
        EXPECT_EQ(insn.len, c.len);
        EXPECT_EQ(insn.arg, c.arg);
        EXPECT_EQ(insn.sarg, c.sarg);
        EXPECT_EQ(insn.target, c.target);
        EXPECT_EQ(insn.extra, c.extra);
    }
}

TEST(BcDecode, BadInstructions) {
    // Truncation can hit a later operand: 0x40 0x40 has its jump but lacks the extra byte, and
    // 0x20 0x00 lacks the second operand. The last two cases are complete integers that are too
    // big: one needs 33 bits, the other is 4 << 28 = 2^30, one past the largest small int.
    struct {
        Bytes code;
        zv_bc_decode_result_t result;
    } cases[] = {
        {{0x00}, zv_bc_decode_result_t::NOT_AN_OPCODE},
        {{0x41}, zv_bc_decode_result_t::NOT_AN_OPCODE},
        {{0xd4}, zv_bc_decode_result_t::NOT_AN_OPCODE},
        {{0xff}, zv_bc_decode_result_t::NOT_AN_OPCODE},
        {{0x10}, zv_bc_decode_result_t::TRUNCATED},
        {{0x10, 0x80}, zv_bc_decode_result_t::TRUNCATED},
        {{0x42, 0x80}, zv_bc_decode_result_t::TRUNCATED},
        {{0x40, 0x40}, zv_bc_decode_result_t::TRUNCATED},
        {{0x20, 0x00}, zv_bc_decode_result_t::TRUNCATED},
        {{0x23, 0x9f, 0xff, 0xff, 0xff, 0x7f}, zv_bc_decode_result_t::OPERAND_TOO_LARGE},
        {{0x22, 0x84, 0x80, 0x80, 0x80, 0x00}, zv_bc_decode_result_t::OPERAND_TOO_LARGE},
    };
    for (const auto &c : cases) {
        zv_bc_insn_t insn;
        EXPECT_EQ(zv_bc_decode_insn(c.code.data(), c.code.size(), 0, &insn), c.result)
            << testing::PrintToString(c.code);
    }
}

// ---------------------------------------------------------------------------
// The opcode table and the dispatch table built from it

TEST(BcTable, EveryByteValueHasItsRow) {
    // The assigned ranges of the format, row by row.
    struct {
        uint8_t first, last;
        const char *name;
    } ranges[] = {
        {0x70, 0xaf, "LOAD_CONST_SMALL_INT_MULTI"}, {0xb0, 0xbf, "LOAD_FAST_MULTI"},
        {0xc0, 0xcf, "STORE_FAST_MULTI"},           {0xd0, 0xd3, "UNARY_OP_MULTI"},
        {0xd7, 0xf9, "BINARY_OP_MULTI"},            {0x10, 0x10, "LOAD_CONST_STRING"},
        {0x37, 0x37, "CALL_METHOD_VAR_KW"},         {0x4b, 0x4b, "FOR_ITER"},
        {0x69, 0x69, "IMPORT_STAR"},
    };
    for (const auto &r : ranges) {
        for (unsigned v = r.first; v <= r.last; ++v) {
            const zv_bc_opcode_info_t *info = zv_bc_opcode_info(static_cast<uint8_t>(v));
            // ASSERT stops the test here, since the next line reads through the pointer.
            ASSERT_NE(info, nullptr) << v;
            EXPECT_STREQ(info->name, r.name) << v;
        }
    }
    unsigned assigned = 0;
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned v = 0; v < 256; ++v) {
        assigned += zv_bc_opcode_info(static_cast<uint8_t>(v)) != nullptr;
    }
    // 256 minus the 49 values the format leaves unassigned.
    EXPECT_EQ(assigned, 256u - 49u);
}

// Handlers as functions: the table is built at compile time.
#define ROW_FN(name, ...) [] { return #name; },
using handler_t = const char *(*)();
// ROW_FN turns each opcode row into a captureless lambda plus a comma, and the lambda converts to
// a plain function pointer. The default handler has to come last, after the opcode rows, because
// the table builder takes the final element for unassigned byte values. The macro must stay
// defined until this expansion.
constexpr handler_t rows[] = {ZV_BC_FOR_EACH_OPCODE(ROW_FN)[] { return "default"; }};
#undef ROW_FN
// constexpr makes the build fail if the table builder can't run at compile time.
constexpr auto dispatch = zv_bc_make_dispatch_table(rows);

TEST(BcTable, DispatchTableSpreadsRowsOverTheByteValues) {
    for (unsigned v = 0; v < 256; ++v) {
        const zv_bc_opcode_info_t *info = zv_bc_opcode_info(static_cast<uint8_t>(v));
        EXPECT_STREQ(dispatch.entry[v](), info ? info->name : "default") << v;
    }
    // The same from a run-time array, as the interpreter builds its table of
    // label addresses.
    int marks[ZV_BC_NUM_OPCODE_ROWS + 1];
    const int *ptrs[ZV_BC_NUM_OPCODE_ROWS + 1];
    for (size_t i = 0; i <= ZV_BC_NUM_OPCODE_ROWS; ++i) {
        ptrs[i] = &marks[i];
    }
    auto t = zv_bc_make_dispatch_table(ptrs);
    EXPECT_EQ(t.entry[0x00], &marks[ZV_BC_NUM_OPCODE_ROWS]);
    // Subtracting the start of the opcode table from the info pointer gives the row index, which
    // is also the index into ptrs.
    EXPECT_EQ(t.entry[ZV_BC_JUMP], &marks[zv_bc_opcode_info(ZV_BC_JUMP) - zv_bc_opcode_table]);
    // 0x70 and 0xaf are the two ends of one range and share a row; 0xb0 starts the next one.
    EXPECT_EQ(t.entry[0xaf], t.entry[0x70]);
    EXPECT_NE(t.entry[0xb0], t.entry[0xaf]);
}

TEST(BcTable, StackEffectsFollowTheOperands) {
    // Pops and pushes are checked separately, as a net effect would hide how deep an instruction
    // reaches. Call operands hold the positional count in the low eight bits and the keyword count
    // above: 0x84 0x01 decodes to 513 = 2 * 256 + 1, and a keyword takes two slots, so with the
    // function 1 + 1 + 4 = 6 are popped. UNPACK_EX packs its before and after counts the same way.
    // For STORE_COMP the low two bits decide the pops, not the number above them.
    struct {
        Bytes code;
        size_t pops, pushes;
    } cases[] = {
        {{ZV_BC_BUILD_TUPLE, 0x03}, 3, 1},
        {{ZV_BC_BUILD_MAP, 0x03}, 0, 1},
        {{ZV_BC_BUILD_SLICE, 0x02}, 2, 1},
        {{ZV_BC_MAKE_CLOSURE, 0x00, 0x02}, 2, 1},
        {{ZV_BC_MAKE_CLOSURE_DEFARGS, 0x00, 0x02}, 4, 1},
        {{ZV_BC_STORE_COMP, (5 << 2) | 0}, 1, 0},
        {{ZV_BC_STORE_COMP, (6 << 2) | 1}, 2, 0},
        {{ZV_BC_UNPACK_SEQUENCE, 0x04}, 1, 4},
        {{ZV_BC_UNPACK_EX, 0x82, 0x02}, 1, 2 + 1 + 1},  // before 2, after 1
        {{ZV_BC_CALL_FUNCTION, 0x84, 0x01}, 1 + 1 + 2 * 2, 1},  // 1 positional, 2 keyword
        {{ZV_BC_CALL_FUNCTION_VAR_KW, 0x01}, 2 + 1, 1},
        {{ZV_BC_CALL_METHOD, 0x02}, 2 + 2, 1},
        {{ZV_BC_CALL_METHOD_VAR_KW, 0x82, 0x00}, 3 + 2, 1},  // 1 keyword
        {{ZV_BC_SETUP_WITH, 0x00}, 1, 3},
        {{ZV_BC_WITH_CLEANUP}, 3, 1},
        {{ZV_BC_GET_ITER_STACK}, 1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.code));
        zv_bc_insn_t insn;
        ASSERT_EQ(zv_bc_decode_insn(c.code.data(), c.code.size(), 0, &insn), zv_bc_decode_result_t::OK);
        EXPECT_EQ(zv_bc_insn_pops(&insn), c.pops);
        EXPECT_EQ(zv_bc_insn_pushes(&insn), c.pushes);
    }
}

}  // namespace
