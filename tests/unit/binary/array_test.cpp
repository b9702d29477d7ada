// bytearray, array and memoryview: the growth policy, memory views that
// outlive a growth of the object they borrow from, size arithmetic that
// would wrap, slice assignment from the object itself, offsets and casts of
// views, the comparison and membership rules, and printing.
#include <gtest/gtest.h>

#include "binary_support.h"
#include "py/gc.h"
#include "py/gc_test.h"

namespace {

// Exercises the byte and array objects through the runtime's own entry points: operators,
// subscripts, method calls and type calls. Tests check the value a script would see and often the
// raw fields behind it: len, free and items. On an owning object free counts spare elements, while
// on a view it holds the offset into the borrowed storage, counted in elements. The storage tests
// follow one order: borrow a view, force the owner to reallocate, collect, then read through the
// view. The overflow tests use objects whose length has no memory behind it, so they pass only if
// the error comes before an element is touched.
class Arrays : public BinaryFixture {
protected:
    // An object of type claiming len elements of code over a tiny buffer:
    // only code that checks its size arithmetic before touching elements
    // survives it.
    zv_obj_t claiming(const zv_obj_type_t *type, char code, size_t len) {
        zv_obj_array_t *o = zv_obj_malloc<zv_obj_array_t>(type);
        // With free at 0, growth cannot be satisfied from spare room and has to go through the
        // size calculation.
        o->typecode = static_cast<uint8_t>(code);
        o->free = 0;
        o->len = len;
        // The buffer is part of the fixture, not a block of the collected heap, and holds 8 bytes
        // whatever len says.
        o->items = tiny_;
        return ZV_OBJ_FROM_PTR(o);
    }
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves the rest of the message unchecked.
    static bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

    // It starts as zeros so that a stray write shows up afterwards, and is aligned for elements of
    // up to 8 bytes.
    alignas(8) uint8_t tiny_[8] = {};
};

// Appending to a full object reserves eight more elements and uses one. Starting empty, the first
// append leaves len 1 and free 7, the eighth leaves free 0, and the ninth grows again to len 9 and
// free 7.
TEST_F(Arrays, AppendGrowsByEightElements) {
    zv_obj_t b = bytearray("");
    call(b, "append", {si(1)});
    EXPECT_EQ(arr(b)->len, 1u);
    EXPECT_EQ(arr(b)->free, 7u) << "room for 8, one used";
    void *storage = arr(b)->items;
    for (int i = 2; i <= 8; ++i) {
        call(b, "append", {si(i)});
    }
    EXPECT_EQ(arr(b)->items, storage) << "the next seven appends do not reallocate";
    EXPECT_EQ(arr(b)->free, 0u);
    call(b, "append", {si(9)});
    EXPECT_EQ(arr(b)->len, 9u);
    EXPECT_EQ(arr(b)->free, 7u);
    EXPECT_EQ(data_of(b), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"));

    // The same policy for wider elements; extend takes exactly what it needs.
    zv_obj_t a = array("h", {si(-1)});
    EXPECT_EQ(arr(a)->free, 0u) << "sized once from the initializer's length";
    call(a, "append", {si(2)});
    EXPECT_EQ(arr(a)->free, 7u);
    // The array holds 2 elements with room for 7 more, and 8 arrive, so the spare room is one
    // short. Unlike append, extend then leaves no slack: 2 + 8 = 10 elements, free 0.
    call(a, "extend", {array("h", {si(3), si(4), si(5), si(6), si(7), si(8), si(9), si(10)})});
    EXPECT_EQ(arr(a)->len, 10u);
    EXPECT_EQ(arr(a)->free, 0u) << "too little room: reallocated to exactly the new length";
    EXPECT_EQ(text(a), "array('h', [-1, 2, 3, 4, 5, 6, 7, 8, 9, 10])");
    // A failed conversion leaves the array as it was.
    EXPECT_EQ(raised([&] { call(a, "append", {si(40000)}); }), "OverflowError: value must fit in 2 byte(s)");
    // 40000 does not fit a signed 16-bit element. Had the length been raised before the conversion
    // failed, it would read 11 here.
    EXPECT_EQ(arr(a)->len, 10u);
    // A partial trailing element of a buffer is ignored.
    call(a, "extend", {bytes("\x0b\x00\x0c", 3)});
    // Three bytes hold one whole 2-byte element, 0b 00, which is 11 in little-endian order; the
    // lone 0c is dropped and the length goes from 10 to 11.
    EXPECT_EQ(text(subscr(a, si(-1))), "11");
    EXPECT_EQ(arr(a)->len, 11u);
}

// A view borrows the storage block itself, not the bytearray object. When growth moves the
// bytearray, the old block must therefore be left to the collector and not freed at once, because
// a view may still point at it.
TEST_F(Arrays, ViewKeepsItsBlockWhenTheBytearrayMoves) {
    zv_obj_t b = bytearray("0123456789abcdef");
    zv_obj_t view = memoryview(b);
    // This view starts inside the block, so it checks that an offset view stays valid as well as
    // one from the beginning.
    zv_obj_t tail = subscr(view, slice(4, 8));
    void *old_storage = arr(b)->items;
    // A block right behind the storage forces the growth to move it.
    zv_obj_t blocker = bytearray("blocker");
    call(b, "extend", {zv_obj_new_bytes_of_zeros(256)});
    ASSERT_NE(arr(b)->items, old_storage) << "the growth had to move the storage";
    EXPECT_EQ(arr(view)->items, old_storage);

    // The old block must still be allocated: collect, then fill the heap's
    // free blocks with other data, and read the view again.
    gc_collect();
    // A size of 0 would mean that the address no longer belongs to an allocated block.
    EXPECT_NE(gc_nbytes(old_storage), 0u) << "the view's block was freed under it";
    zv_obj_t fill = zv_obj_new_list(0, nullptr);
    // If the old block had been released, one of these 64 allocations would probably reuse it, and
    // the views would then read x characters.
    for (int i = 0; i < 64; ++i) {
        zv_obj_list_append(fill, zv_obj_new_bytearray(48, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
    }
    EXPECT_EQ(data_of(view), "0123456789abcdef");
    EXPECT_EQ(data_of(tail), "4567");
    // Writes through the view go to the old block, not to the bytearray's
    // new storage, and not into anything else.
    store(view, si(0), si('Z'));
    // The tail begins at offset 4, so its elements 0 and 1 are bytes 4 and 5 of the old block,
    // where YY appears below.
    store(tail, slice(0, 2), bytes("YY"));
    EXPECT_EQ(data_of(view), "Z123YY6789abcdef");
    // The bytearray is now 16 + 256 = 272 bytes long; only the first 16 came from the original
    // text.
    EXPECT_EQ(data_of(b).substr(0, 16), "0123456789abcdef");
    EXPECT_EQ(data_of(blocker), "blocker");
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(data_of(ZV_OBJ_TO_PTR<zv_obj_list_t>(fill)->items[i]), std::string(48, 'x'));
    }
    // A view made after the growth sees the new storage.
    zv_obj_t fresh = memoryview(b);
    EXPECT_EQ(arr(fresh)->items, arr(b)->items);
    EXPECT_TRUE(gc_check_consistency());
}

TEST_F(Arrays, ViewKeepsItsBlockWhenTheArrayRepeatsOrSliceGrows) {
    // Pass 0 grows the array by in-place repetition, pass 1 by assigning a longer slice, so both
    // reallocation paths are held to the same rule.
    for (int how = 0; how < 2; ++how) {
        zv_obj_t a = array("i", {si(1), si(2), si(3), si(4)});
        zv_obj_t view = memoryview(a);
        void *old_storage = arr(a)->items;
        // The growth below must move the storage, so the block right after
        // it must be in use: objects are made until one fills it (under GC
        // stress, collections leave free blocks anywhere, and the first one
        // made need not land there). They stay on this frame, so alive.
        const uint8_t *storage_end = static_cast<const uint8_t *>(old_storage) + gc_nbytes(old_storage);
        // Null entries mark slots that were not needed, and the check loop further down skips
        // them.
        zv_obj_t blockers[64] = {};
        zv_obj_t blocker = bytearray("blocker");
        // Stops as soon as the block right after the storage is in use, since from then on the
        // storage cannot be extended in place.
        for (size_t k = 0; k < 64 && gc_nbytes(storage_end) == 0; ++k) {
            blockers[k] = bytearray("blocker");
        }
        ASSERT_NE(gc_nbytes(storage_end), 0u) << "the block after the storage stayed free";
        if (how == 0) {
            zv_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, a, si(20));
            EXPECT_EQ(arr(a)->len, 80u);
        } else {
            // One of the four elements is replaced by forty, giving 4 - 1 + 40 = 43.
            store(a, slice(1, 2), zv_binary_op(ZV_BINARY_OP_MULTIPLY, array("i", {si(9)}), si(40)));
            EXPECT_EQ(arr(a)->len, 43u);
        }
        ASSERT_NE(arr(a)->items, old_storage);
        gc_collect();
        EXPECT_NE(gc_nbytes(old_storage), 0u);
        EXPECT_EQ(text(subscr(view, si(3))), "4");
        EXPECT_EQ(data_of(blocker), "blocker");
        for (zv_obj_t other : blockers) {
            if (other != ZV_OBJ_NULL) {
                EXPECT_EQ(data_of(other), "blocker");
            }
        }
        // Emptying by repetition keeps the block too: the view still reads it.
        zv_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, a, si(0));
        EXPECT_EQ(arr(a)->len, 0u);
        // The array has no name of its own here, so the view has to keep the elements reachable
        // without help from a variable.
        zv_obj_t view2 = memoryview(array("i", {si(7), si(8)}));
        zv_obj_t owner = array("i", {si(5), si(6)});
        zv_obj_t view3 = memoryview(owner);
        // Repeating zero times sets the length to 0, yet the elements must survive for view3,
        // whose element 1 is still 6 after the collection.
        zv_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, owner, si(0));
        gc_collect();
        EXPECT_EQ(text(subscr(view3, si(1))), "6");
        EXPECT_EQ(text(subscr(view2, si(0))), "7");
    }
}

TEST_F(Arrays, SizeArithmeticThatWrapsRaises) {
    // 0x10000 * 0x10001 is 0x10000 modulo 2^32.
    zv_obj_t b = claiming(&zv_type_bytearray, ZV_BYTEARRAY_TYPECODE, 0x10000);
    // The wrapped product equals the current length, so without a check the object would seem to
    // need no growth while the copying ran far beyond its storage.
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, b, si(0x10001)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_MULTIPLY, b, si(0x10001)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(arr(b)->len, 0x10000u) << "nothing changed";
    // Elements of 4 bytes: 0x20000000 elements twice is 2^32 bytes.
    zv_obj_t a = claiming(&zv_type_array, 'i', 0x20000000);
    // The element count, 0x40000000, still fits in 32 bits; only the multiplication by 4 bytes
    // wraps, to 0. Checking the count alone would miss this case.
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_INPLACE_MULTIPLY, a, si(2)); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_MULTIPLY, a, si(2)); }), "OverflowError: small int overflow");
    // Growth by extend, append and slice assignment: the element count or
    // its byte size wraps.
    zv_obj_t c = claiming(&zv_type_array, 'i', 0x3fffffff);
    // Eight bytes are two more elements: 0x3fffffff + 2 = 0x40000001, times 4 bytes is 2^32 + 4,
    // which would wrap to a request for 4 bytes. These growth paths report a MemoryError, where
    // repetition reports an OverflowError.
    EXPECT_TRUE(starts_with(raised([&] { call(c, "extend", {bytes("12345678")}); }),
                            "MemoryError: memory allocation failed"));
    EXPECT_TRUE(starts_with(raised([&] { call(c, "append", {si(1)}); }), "MemoryError: memory allocation failed"));
    EXPECT_TRUE(starts_with(raised([&] { store(c, slice(0, 0), array("i", {si(1), si(2)})); }),
                            "MemoryError: memory allocation failed"));
    zv_obj_t d = claiming(&zv_type_bytearray, ZV_BYTEARRAY_TYPECODE, 0xffffffff);
    // Here the count itself wraps: 0xffffffff + 1 is 0 in 32 bits, even with one-byte elements.
    EXPECT_TRUE(starts_with(raised([&] { call(d, "extend", {bytes("1")}); }),
                            "MemoryError: memory allocation failed"));
    // The lengths must be unchanged too, since a failed growth may not leave a half-updated
    // object.
    EXPECT_EQ(arr(c)->len, 0x3fffffffu);
    EXPECT_EQ(arr(d)->len, 0xffffffffu);
    for (uint8_t byte : tiny_) {
        EXPECT_EQ(byte, 0) << "nothing was written";
    }
}

TEST_F(Arrays, SliceAssignmentFromItselfOrAViewOfIt) {
    zv_obj_t b = bytearray("abcd");
    // The source is the object being resized, so its bytes must be taken as they were before the
    // move: a, then abcd, then the remaining cd.
    store(b, slice(1, 2), b);
    EXPECT_EQ(data_of(b), "aabcdcd");
    zv_obj_t c = bytearray("abcdef");
    store(c, slice(0, 0), subscr(memoryview(c), slice(1, 4)));
    EXPECT_EQ(data_of(c), "bcdabcdef");
    // Six of the nine bytes are replaced by one, leaving 4 in use and 9 - 4 = 5 spare. The source
    // is byte 0 of the same storage, so closing the gap must not disturb it.
    store(c, slice(2, 8), subscr(memoryview(c), slice(0, 1)));
    EXPECT_EQ(data_of(c), "bcbf");
    EXPECT_EQ(arr(c)->free, 5u) << "shrinking adds to the spare room";
    void *storage = arr(c)->items;
    // One byte is replaced by six, a net growth of 5 that exactly uses up the spare room, so the
    // storage pointer stays the same.
    store(c, slice(0, 1), bytes("012345"));
    EXPECT_EQ(data_of(c), "012345cbf");
    EXPECT_EQ(arr(c)->free, 0u);
    EXPECT_EQ(arr(c)->items, storage) << "growth uses the spare room first";
    store(c, slice(9, 9), bytes("!"));
    EXPECT_EQ(data_of(c), "012345cbf!");
    EXPECT_EQ(arr(c)->free, 0u) << "then reallocates to exactly the new length";
    // Extending with itself reads its own elements after the reallocation.
    zv_obj_t a = array("H", {si(1), si(65535)});
    // Source and destination are one object, so a source pointer taken before the reallocation
    // could refer to the old storage.
    call(a, "extend", {a});
    EXPECT_EQ(text(a), "array('H', [1, 65535, 1, 65535])");
    zv_binary_op(ZV_BINARY_OP_INPLACE_ADD, a, a);
    EXPECT_EQ(arr(a)->len, 8u);
}

TEST_F(Arrays, SliceAssignmentRules) {
    zv_obj_t a = array("h", {si(1), si(2), si(3)});
    // A bytes source is refused for this array of 2-byte elements, although a bytearray and a byte
    // view accept one.
    EXPECT_EQ(raised([&] { store(a, slice(0, 1), bytes("xy")); }),
              "NotImplementedError: array/bytes required on right side");
    EXPECT_EQ(raised([&] { store(a, slice(0, 1), array("i", {si(1)})); }),
              "ValueError: lhs and rhs should be compatible");
    // The codes h and H differ only in signedness and count as compatible. Two elements are
    // replaced by one, so the array shrinks to [7, 3].
    store(a, slice(0, 2), array("H", {si(7)}));
    EXPECT_EQ(text(a), "array('h', [7, 3])");
    zv_obj_t stepped = zv_obj_new_slice(si(0), si(2), si(2));
    EXPECT_EQ(raised([&] { store(a, stepped, array("h", {si(7)})); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(raised([&] { subscr(a, stepped); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    // A null value in a subscript operation is the request to delete.
    EXPECT_EQ(raised([&] { zv_obj_subscr(a, si(0), ZV_OBJ_NULL); }),
              "TypeError: 'array' object doesn't support item deletion");

    // A view keeps its length and needs write access.
    zv_obj_t b = bytearray("hello");
    zv_obj_t v = memoryview(b);
    store(subscr(v, slice(2, 5)), si(0), si('L'));
    EXPECT_EQ(data_of(b), "heLlo") << "index 0 of a view from 2 is the third byte";
    store(v, slice(0, 2), bytearray("HE"));
    EXPECT_EQ(data_of(b), "HELlo");
    // A view cannot resize what it borrows, so one byte for a two-byte slice is an error and not a
    // shrink.
    EXPECT_EQ(raised([&] { store(v, slice(0, 2), bytes("x")); }), "ValueError: lhs and rhs should be compatible");
    zv_obj_t ro = memoryview(bytes("fixed"));
    EXPECT_EQ(raised([&] { store(ro, si(0), si(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(raised([&] { store(ro, slice(0, 1), bytes("x")); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    zv_buffer_info_t info;
    // Asking for a writable buffer of a read-only view answers false instead of raising, so
    // callers have to test the result.
    EXPECT_FALSE(zv_get_buffer(ro, &info, ZV_BUFFER_WRITE));
    EXPECT_TRUE(zv_get_buffer(v, &info, ZV_BUFFER_WRITE));
    EXPECT_EQ(info.typecode, ZV_BYTEARRAY_TYPECODE);
}

TEST_F(Arrays, ViewOffsetsAndCasts) {
    // An offset beyond 24 bits cannot be represented.
    zv_obj_t big_view = zv_obj_new_memoryview('B', 0x2000000, tiny_);
    // The start, 0x1000000, is 2^24 and needs 25 bits. The view claims far more than the 8 bytes
    // behind it, but slicing reads no elements.
    EXPECT_EQ(raised([&] { subscr(big_view, slice(0x1000000, 0x1000001)); }),
              "OverflowError: memoryview offset too large");
    // 0xffffff is the largest offset that fits in 24 bits. The end may lie beyond that, because
    // the offset records only the start.
    zv_obj_t last_ok = subscr(big_view, slice(0xffffff, 0x1000000));
    EXPECT_EQ(arr(last_ok)->free, 0xffffffu);
    // A view of a view keeps the inner offset.
    zv_obj_t b = bytearray("abcdefgh");
    zv_obj_t inner = subscr(memoryview(b), slice(2, 8));
    zv_obj_t outer = memoryview(inner);
    EXPECT_EQ(arr(outer)->free, 2u);
    EXPECT_EQ(data_of(outer), "cdefgh");
    // Offsets add up: 2 from the inner view plus 1 here makes 3, so the slice covers bytes 3 and
    // 4, d and e.
    EXPECT_EQ(data_of(subscr(outer, slice(1, 3))), "de");

    zv_obj_t three = memoryview(bytes("abc"));
    EXPECT_EQ(raised([&] { call(three, "cast", {str("H")}); }),
              "TypeError: memoryview: length is not a multiple of itemsize");
    // A view that starts inside an element of the new size is refused too:
    // its offset is counted in elements.
    zv_obj_t odd = subscr(memoryview(b), slice(1, 5));
    // The length of 4 bytes divides evenly by 2; it is the offset of 1 byte that does not, and the
    // error text is the same as for a bad length.
    EXPECT_EQ(raised([&] { call(odd, "cast", {str("H")}); }),
              "TypeError: memoryview: length is not a multiple of itemsize");
    zv_obj_t words = call(inner, "cast", {str("H")});
    // The byte offset 2 becomes 1 in units of 2-byte elements, and the 6 remaining bytes become 3
    // elements.
    EXPECT_EQ(arr(words)->free, 1u);
    EXPECT_EQ(zv_obj_len(words), si(3));
    EXPECT_EQ(subscr(words, si(0)), si('c' | 'd' << 8));
    // Element 2 of the cast view starts at byte 2 + 2 * 2 = 6 of the bytearray, so Z lands in byte
    // 6 and Y in byte 7.
    store(words, si(2), si('Z' | 'Y' << 8));
    EXPECT_EQ(data_of(b), "abcdefZY") << "a cast of a writable view stays writable";
    zv_obj_t ro_words = call(memoryview(bytes("abcd")), "cast", {str("h")});
    zv_buffer_info_t info;
    EXPECT_FALSE(zv_get_buffer(ro_words, &info, ZV_BUFFER_WRITE));
    EXPECT_EQ(raised([&] { call(three, "cast", {str("x")}); }), "ValueError: bad typecode");
    EXPECT_EQ(raised([&] { call(three, "cast", {str("BB")}); }), "ValueError: bad typecode");
    EXPECT_EQ(text(call(subscr(memoryview(b), slice(0, 2)), "hex")), "'6162'");
}

TEST_F(Arrays, ComparisonAndMembershipRules) {
    zv_obj_t b = bytearray("ab");
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, b, bytes("ab")), zv_const_true);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_NOT_EQUAL, b, bytes("ab")), zv_const_false);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_LESS, b, bytes("b")), zv_const_true);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, b, array("b", {si(97), si(98)})), zv_const_true)
        << "b and the byte code are one";
    // Both arrays hold the bytes ff ff, and those decide the result, not the numbers -1 and 65535.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, array("h", {si(-1)}), array("H", {si(65535)})), zv_const_true)
        << "upper-case codes compare as lower case";
    const char *no_message = "NotImplementedError: ";
    // Elements of different widths raise instead of comparing unequal.
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_EQUAL, b, array("h", {si(1)})); }), no_message);
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_LESS, array("b", {si(1)}), b); }), no_message)
        << "orderings only between unsigned elements";
    // Float arrays are refused even when both are empty.
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_EQUAL, array("f"), array("f")); }), no_message);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_LESS, array("H", {si(1)}), array("H", {si(2)})), zv_const_true);
    zv_obj_t list = zv_obj_new_list(0, nullptr);
    // An operand without a buffer is simply unequal, whichever side it stands on.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, b, list), zv_const_false);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_EQUAL, list, b), zv_const_false);

    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, bytes("b"), b), zv_const_true);
    // Both bytes occur in the bytearray, but membership looks for them as one run in that order.
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, bytes("ba"), b), zv_const_false);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, bytes("a"), memoryview(b)), zv_const_false)
        << "only a bytearray searches its bytes";
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_IN, si(97), b); }), no_message);
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_IN, zv_obj_new_float(1), array("f")); }), no_message);
    EXPECT_EQ(zv_binary_op(ZV_BINARY_OP_IN, list, b), zv_const_false) << "neither a buffer nor a number";
}

TEST_F(Arrays, OperatorsAndPrinting) {
    zv_obj_t a = array("h", {si(1), si(-2)});
    // The result takes the type of the left operand, and the odd third byte on the right is
    // dropped as it is in extend.
    EXPECT_EQ(text(zv_binary_op(ZV_BINARY_OP_ADD, a, bytes("\x03\x00\x04", 3))), "array('h', [1, -2, 3])");
    EXPECT_EQ(text(zv_binary_op(ZV_BINARY_OP_MULTIPLY, a, si(2))), "array('h', [1, -2, 1, -2])");
    EXPECT_EQ(text(zv_binary_op(ZV_BINARY_OP_MULTIPLY, si(0), a)), "array('h')");
    EXPECT_EQ(text(zv_binary_op(ZV_BINARY_OP_ADD, bytearray("x"), bytes("y"))), "bytearray(b'xy')");
    EXPECT_EQ(raised([&] { zv_binary_op(ZV_BINARY_OP_ADD, memoryview(a), a); }),
              "TypeError: unsupported types for __add__: 'memoryview', 'array'");
    // With both kinds of quote in the data, the single quote stays the delimiter and is escaped
    // while the double quote is not.
    EXPECT_EQ(text(bytearray("q'\"\n\x80", 5)), "bytearray(b'q\\'\"\\n\\x80')");
    EXPECT_EQ(text(array("d", {zv_obj_new_float(0.5f)})), "array('d', [0.5])");
    EXPECT_EQ(text(array("Q")), "array('Q')");
    EXPECT_EQ(text(memoryview(a)), "<memoryview>");

    zv_obj_t args[2] = {str("i"), bytes("abc")};
    // The constructor is stricter than extend and +: 3 bytes for 4-byte items is an error, not a
    // partial element to ignore.
    EXPECT_EQ(raised([&] { zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_array), 2, 0, args); }),
              "ValueError: bytes length not a multiple of item size");
    // The length is passed explicitly because the data contains zero bytes, which would end a C
    // string early.
    args[1] = bytes("\x01\x00\x00\x00\xff\xff\xff\xff", 8);
    EXPECT_EQ(text(zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_array), 2, 0, args)), "array('i', [1, -1])");
    for (const char *bad : {"x", "", "ii", "s", "\x01"}) {
        args[0] = str(bad);
        EXPECT_EQ(raised([&] { zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_array), 1, 0, args); }),
                  "ValueError: bad typecode")
            << bad;
    }
}

TEST_F(Arrays, BytearrayConstruction) {
    // Passes the number of arguments actually given, so calls with none, one or two can be told
    // apart; the array has room for three.
    auto make = [](std::initializer_list<zv_obj_t> a) {
        zv_obj_t args[3] = {};
        size_t n = 0;
        for (zv_obj_t x : a) {
            args[n++] = x;
        }
        return zv_call_function_n_kw(ZV_OBJ_FROM_PTR(&zv_type_bytearray), n, 0, args);
    };
    EXPECT_EQ(text(make({})), "bytearray(b'')");
    EXPECT_EQ(text(make({si(3)})), "bytearray(b'\\x00\\x00\\x00')");
    // A second argument is accepted only as the encoding of a string, so neither a count nor a
    // bytes object may have one.
    EXPECT_EQ(raised([&] { make({si(3), si(1)}); }), "TypeError: wrong number of arguments");
    EXPECT_EQ(raised([&] { make({si(-1)}); }), "ValueError: ");
    EXPECT_EQ(raised([&] { make({str("abc")}); }), "TypeError: string argument without an encoding");
    EXPECT_EQ(text(make({str("\xc3\xa9"), str("utf-8")})), "bytearray(b'\\xc3\\xa9')");
    EXPECT_EQ(raised([&] { make({bytes("x"), str("utf-8")}); }), "TypeError: wrong number of arguments");
    // The element 0x4142 is stored low byte first, as 42 41, and those two bytes are copied, not
    // the element's value.
    EXPECT_EQ(text(make({array("h", {si(0x4142)})})), "bytearray(b'BA')") << "any buffer, byte for byte";
    zv_obj_t items[2] = {si(1), si(256)};
    // A tuple is converted item by item, so 256 is rejected while 255 below is the largest
    // accepted value.
    EXPECT_EQ(raised([&] { make({zv_obj_new_tuple(2, items)}); }), "OverflowError: value must fit in 1 byte(s)");
    items[1] = si(255);
    zv_obj_t made = make({zv_obj_new_tuple(2, items)});
    EXPECT_EQ(text(made), "bytearray(b'\\x01\\xff')");
    EXPECT_EQ(arr(made)->free, 0u) << "sized once from the length";
    // The methods shared with bytes give bytearrays.
    EXPECT_EQ(text(call(bytearray("a,b"), "split", {bytes(",")})), "[bytearray(b'a'), bytearray(b'b')]");
    // Called on the type itself, with no instance; the space between the digit pairs is skipped.
    EXPECT_EQ(text(call(ZV_OBJ_FROM_PTR(&zv_type_bytearray), "fromhex", {str("0a 0b")})), "bytearray(b'\\n\\x0b')");
    EXPECT_EQ(text(call(bytearray("\xc3\xa9"), "decode")), "'\xc3\xa9'");
}

TEST_F(Arrays, IterationFollowsTheCurrentLength) {
    zv_obj_t b = bytearray("ab");
    zv_obj_t it = zv_getiter(b, nullptr);
    EXPECT_EQ(zv_iternext(it), si('a'));
    // The iterator compares its position with the length at each step, so a byte appended halfway
    // through is still delivered.
    call(b, "append", {si('c')});
    EXPECT_EQ(zv_iternext(it), si('b'));
    EXPECT_EQ(zv_iternext(it), si('c'));
    // Exhaustion is reported as a null object, not as a raised exception.
    EXPECT_EQ(zv_iternext(it), ZV_OBJ_NULL);
    // The array and both views are temporaries, so the iterator has to keep the storage reachable.
    // It starts at element 1 of the array and ends with the slice.
    zv_obj_t view_it = zv_getiter(subscr(memoryview(array("h", {si(1), si(2), si(3)})), slice(1, 3)), nullptr);
    EXPECT_EQ(zv_iternext(view_it), si(2));
    EXPECT_EQ(zv_iternext(view_it), si(3));
    EXPECT_EQ(zv_iternext(view_it), ZV_OBJ_NULL);
}

}  // namespace
