// The core of the text types: interning on construction, adoption of
// growable buffers, shared data between str and bytes, equality through the
// cached hashes, the constant empty bytes, and the method table windows.
#include <gtest/gtest.h>

#include "py/native.h"
#include "py/objdict.h"
#include "str_support.h"

namespace {

// Builds text objects through the runtime's constructors, or by hand as structs, and checks mostly
// by identity: the same handle, the same data pointer or the same constant object, where equal
// contents alone would not show which path was taken. Each case calls the type functions directly
// or through the fixture's helpers, then reads the object's fields, its printed form or the
// message of the raised exception. Cases that intern a text depend on order, since interning
// changes what later constructions of that text return.
class StrCore : public StrFixture {};

// A native type that converts itself with __bytes__.
zv_obj_t to_bytes_method(zv_obj_t self) {
    // The explicit length 6 leaves out the literal's NUL. The receiver is never read, which is why
    // a bare object header is enough as the instance below.
    return zv_obj_new_bytes(reinterpret_cast<const uint8_t *>("custom"), 6);
}
constexpr zv_obj_fun_builtin_fixed_t to_bytes_obj = zv_fun(to_bytes_method);
const zv_rom_map_elem_t with_bytes_table[] = {
    {ZV_ROM_QSTR(ZV_QSTR___bytes__), ZV_ROM_PTR(&to_bytes_obj)},
};
// The single-entry table becomes the type's locals dict, the slot through which the bytes
// constructor can find `__bytes__` on an instance.
ZV_DEFINE_CONST_DICT(with_bytes_locals, with_bytes_table);
ZV_DEFINE_CONST_OBJ_TYPE(with_bytes_type, ZV_QSTR_object, ZV_TYPE_FLAG_NONE, locals_dict, &with_bytes_locals);

TEST_F(StrCore, TextAlreadyInternedIsTheHandle) {
    EXPECT_EQ(str("print"), zv_obj_new_qstr(ZV_QSTR_print));
    // Must be built before the same text is interned below; afterwards the constructor would
    // return the handle and the check for a heap object would fail.
    zv_obj_t heap = str("no such name anywhere");
    ASSERT_TRUE(zv_obj_is_exact_type(heap, &zv_type_str));
    // The heap string already carries its hash when it is created, computed over the 21 bytes
    // without the NUL.
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_str_t>(heap)->hash, qstr_compute_hash(
                  reinterpret_cast<const uint8_t *>("no such name anywhere"), 21));
    zv_obj_t interned = zv_obj_new_str_via_qstr("no such name anywhere", 21);
    EXPECT_TRUE(zv_obj_is_qstr(interned));
    // The heap object made earlier stays valid and is not turned into the handle, so equality has
    // to work across the two representations.
    EXPECT_TRUE(zv_obj_str_equal(heap, interned));
    // Once interned, the same text is the handle again.
    EXPECT_EQ(str("no such name anywhere"), interned);
    // Every character taken from a text is interned.
    EXPECT_TRUE(zv_obj_is_qstr(zv_obj_subscr(str("xyz\xc3\xa9 long enough"), si(3), ZV_OBJ_SENTINEL)));
}

TEST_F(StrCore, GrowableBufferIsAdoptedNotCopied) {
    vstr_t v;
    // 64 bytes for a text of 22 leaves spare room, so adoption has something to shrink and the NUL
    // fits without growing.
    vstr_init(&v, 64);
    vstr_add_str(&v, "a text nobody interned");
    char *buf = v.buf;
    zv_obj_t s = zv_obj_new_str_from_vstr(&v);
    ASSERT_TRUE(zv_obj_is_exact_type(s, &zv_type_str));
    const zv_obj_str_t *o = ZV_OBJ_TO_PTR<zv_obj_str_t>(s);
    EXPECT_EQ(reinterpret_cast<const char *>(o->data), buf) << "shrunk in place, not copied";
    EXPECT_EQ(o->data[o->len], 0) << "NUL after the text";
    // Ownership has moved to the string object: the vstr is left empty, so it no longer refers to
    // the adopted memory and can be initialised again.
    EXPECT_EQ(v.buf, nullptr);
    EXPECT_EQ(v.len, 0u);
    EXPECT_EQ(v.alloc, 0u);

    // A full buffer grows by its NUL.
    vstr_init(&v, 5);
    // Five bytes fill the allocation of five, so the terminator at index 5 needs a sixth. The
    // buffer address is not compared here because growing may move the block.
    vstr_add_strn(&v, "exact", 5);
    zv_obj_t b = zv_obj_new_bytes_from_vstr(&v);
    EXPECT_EQ(text(b), "b'exact'");
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_str_t>(b)->data[5], 0);

    // Interned text: the handle, and the buffer is given back.
    vstr_init(&v, 16);
    vstr_add_str(&v, "print");
    EXPECT_EQ(zv_obj_new_str_from_vstr(&v), zv_obj_new_qstr(ZV_QSTR_print));
    EXPECT_EQ(v.buf, nullptr);

    // The caller's own buffer cannot be adopted: it is copied.
    char fixed[32];
    vstr_init_fixed_buf(&v, sizeof(fixed), fixed);
    vstr_add_str(&v, "on the caller's stack");
    zv_obj_t c = zv_obj_new_str_from_vstr(&v);
    EXPECT_NE(reinterpret_cast<const char *>(ZV_OBJ_TO_PTR<zv_obj_str_t>(c)->data), fixed);
    EXPECT_EQ(data_of(c), "on the caller's stack");
}

TEST_F(StrCore, StrAndBytesShareDataThroughAnEncoding) {
    // Twelve ASCII bytes plus the two-byte é make 14 bytes but 13 characters, so the two length
    // checks below differ although the data is the same.
    zv_obj_t b = bytes("shared text \xc3\xa9");
    zv_obj_t args[2] = {b, zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8)};
    zv_obj_t s = zv_obj_str_make_new(&zv_type_str, 2, 0, args);
    ASSERT_TRUE(zv_obj_is_exact_type(s, &zv_type_str));
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_str_t>(s)->data, ZV_OBJ_TO_PTR<zv_obj_str_t>(b)->data);
    // The hash covers the bytes and not the type, so both views of the shared data agree.
    EXPECT_EQ(zv_obj_str_get_hash(s), zv_obj_str_get_hash(b));
    EXPECT_EQ(zv_obj_len(s), si(13));

    zv_obj_t back_args[2] = {s, zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8)};
    zv_obj_t b2 = zv_obj_bytes_make_new(&zv_type_bytes, 2, 0, back_args);
    EXPECT_EQ(ZV_OBJ_TO_PTR<zv_obj_str_t>(b2)->data, ZV_OBJ_TO_PTR<zv_obj_str_t>(b)->data);
    EXPECT_EQ(zv_obj_len(b2), si(14));

    // Bytes whose text is interned give the handle.
    zv_obj_t p[2] = {bytes("print"), zv_obj_new_qstr(ZV_QSTR_utf_hyphen_8)};
    // An interned text wins over sharing: the result is the existing handle, not a new str over
    // the bytes object's data.
    EXPECT_EQ(zv_obj_str_make_new(&zv_type_str, 2, 0, p), zv_obj_new_qstr(ZV_QSTR_print));
}

TEST_F(StrCore, BytesConstructionOrder) {
    // __bytes__ first, then a buffer, then any iterable of integers.
    zv_obj_base_t obj = {&with_bytes_type};
    zv_obj_t arg = ZV_OBJ_FROM_PTR(&obj);
    EXPECT_EQ(text(zv_obj_bytes_make_new(&zv_type_bytes, 1, 0, &arg)), "b'custom'");
    zv_obj_t from_str = str("text as a buffer");
    EXPECT_EQ(raised([&] { zv_obj_bytes_make_new(&zv_type_bytes, 1, 0, &from_str); }),
              "TypeError: string argument without an encoding");
    // True counts as the integer 1, and 255 is the largest value a byte can hold.
    zv_obj_t items[3] = {si(1), zv_const_true, si(255)};
    zv_obj_t list = zv_obj_new_list(3, items);
    EXPECT_EQ(text(zv_obj_bytes_make_new(&zv_type_bytes, 1, 0, &list)), "b'\\x01\\x01\\xff'");
    // The list was already converted, so the array can be reused; 256 is the first value out of
    // range, and the tuple shows that another iterable gets the same check.
    items[1] = si(256);
    zv_obj_t bad = zv_obj_new_tuple(3, items);
    EXPECT_EQ(raised([&] { zv_obj_bytes_make_new(&zv_type_bytes, 1, 0, &bad); }),
              "ValueError: bytes value out of range");
    zv_obj_t b = bytes("same object");
    EXPECT_EQ(zv_obj_bytes_make_new(&zv_type_bytes, 1, 0, &b), b);
}

TEST_F(StrCore, EqualityTrustsStoredHashes) {
    // Built by hand so that the hash field, the second member, can be set freely; 0 there means
    // that no hash is stored yet.
    zv_obj_str_t a = {{&zv_type_str}, 0, 3, reinterpret_cast<const uint8_t *>("abc")};
    zv_obj_str_t b = {{&zv_type_str}, 0, 3, reinterpret_cast<const uint8_t *>("abc")};
    zv_obj_t ha = ZV_OBJ_FROM_PTR(&a), hb = ZV_OBJ_FROM_PTR(&b);
    EXPECT_TRUE(zv_obj_str_equal(ha, hb)) << "no hash yet: the bytes decide";
    a.hash = 7;
    EXPECT_TRUE(zv_obj_str_equal(ha, hb)) << "one hash missing: the bytes decide";
    b.hash = 9;
    // 7 and 9 are made-up hashes over equal bytes, so a false result can only come from comparing
    // the hashes. Whoever stores a hash must therefore store the right one.
    EXPECT_FALSE(zv_obj_str_equal(ha, hb)) << "two different stored hashes reject without the bytes";
    zv_obj_str_t c = {{&zv_type_str}, 0, 3, reinterpret_cast<const uint8_t *>("abd")};
    // Only the right side has a hash, so the comparison falls through to the bytes, which differ
    // in the last one.
    EXPECT_FALSE(zv_obj_str_equal(ZV_OBJ_FROM_PTR(&c), hb));
    // Against an interned handle, its pool hash is used.
    zv_obj_str_t p = {{&zv_type_str}, 0, 5, reinterpret_cast<const uint8_t *>("print")};
    EXPECT_TRUE(zv_obj_str_equal(ZV_OBJ_FROM_PTR(&p), zv_obj_new_qstr(ZV_QSTR_print)));
}

TEST_F(StrCore, ConstantEmptyBytesHashIsStored) {
    // The constant lives in read-only memory: hashing it must not write.
    EXPECT_EQ(zv_obj_str_get_hash(zv_const_empty_bytes), qstr_compute_hash(nullptr, 0));
    EXPECT_EQ(zv_obj_hash(zv_const_empty_bytes), 5);
    // A null pointer is accepted with length zero, and the shared constant comes back instead of a
    // new object.
    EXPECT_EQ(zv_obj_new_bytes(nullptr, 0), zv_const_empty_bytes);
    EXPECT_EQ(zv_obj_new_bytes_of_zeros(0), zv_const_empty_bytes);
    EXPECT_EQ(text(zv_obj_new_bytes_of_zeros(3)), "b'\\x00\\x00\\x00'");
}

TEST_F(StrCore, ConcatenationWithEmptyReturnsTheOtherOperand) {
    zv_obj_t s = str("left side text");
    // Equality of handles means the same object, so no copy was made.
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_ADD, s, zv_obj_new_qstr(ZV_QSTR_)), s);
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_ADD, zv_obj_new_qstr(ZV_QSTR_), s), s);
    zv_obj_t b = bytes("bytes side");
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_INPLACE_ADD, zv_const_empty_bytes, b), b);
    // The type check has to come before the shortcut for empty operands, or an empty str plus
    // bytes would return the bytes. ZV_OBJ_NULL reports an unsupported operation without raising.
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_ADD, str(""), bytes("x")), ZV_OBJ_NULL)
        << "str + bytes is not supported";
    EXPECT_EQ(zv_obj_str_binary_op(ZV_BINARY_OP_LESS, str("a"), si(1)), ZV_OBJ_NULL);
}

// The names each type sees, in the order of the shared table.
std::vector<std::string> window_names(const zv_obj_dict_t *dict) {
    std::vector<std::string> names;
    // Walks the entries in table order without hashing, which relies on the used ones lying
    // together from index 0.
    for (size_t i = 0; i < dict->map.used; ++i) {
        names.push_back(qstr_str(zv_obj_qstr_value(dict->map.table[i].key)));
    }
    return names;
}

TEST_F(StrCore, EachTypeSeesItsWindowOfTheSharedTable) {
    // With these 26 names the full table is append, extend, hex, fromhex, decode, the shared
    // names, encode: 32 entries. bytearray takes 31 from index 0, bytes 29 from index 2, str 27
    // from index 5 and array the first 2. Moving or adding an entry shifts these windows.
    const std::vector<std::string> shared = {
        "find", "rfind", "index", "rindex", "join", "split", "splitlines", "rsplit", "startswith", "endswith",
        "strip", "lstrip", "rstrip", "format", "replace", "count", "partition", "rpartition", "center",
        "lower", "upper", "isspace", "isalpha", "isdigit", "isupper", "islower"};
    std::vector<std::string> want_str = shared;
    want_str.push_back("encode");
    std::vector<std::string> want_bytes = {"hex", "fromhex", "decode"};
    want_bytes.insert(want_bytes.end(), shared.begin(), shared.end());
    std::vector<std::string> want_bytearray = {"append", "extend"};
    want_bytearray.insert(want_bytearray.end(), want_bytes.begin(), want_bytes.end());

    EXPECT_EQ(window_names(&zv_obj_str_locals_dict), want_str);
    EXPECT_EQ(window_names(&zv_obj_bytes_locals_dict), want_bytes);
    EXPECT_EQ(window_names(&zv_obj_bytearray_locals_dict), want_bytearray);
    EXPECT_EQ(window_names(&zv_obj_array_locals_dict), (std::vector<std::string>{"append", "extend"}));
    // One table: the windows point into the same entries.
    EXPECT_EQ(zv_obj_str_locals_dict.map.table, zv_obj_bytes_locals_dict.map.table + 3);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(&zv_type_str, locals_dict), &zv_obj_str_locals_dict);
    EXPECT_EQ(ZV_OBJ_TYPE_GET_SLOT(&zv_type_bytes, locals_dict), &zv_obj_bytes_locals_dict);

    // So str has no hex and bytes has no encode.
    zv_obj_t dest[2];
    // A missing method is reported by a null first slot instead of an exception.
    zv_load_method_maybe(str("x"), ZV_QSTR_hex, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_NULL);
    zv_load_method_maybe(bytes("x"), ZV_QSTR_encode, dest);
    EXPECT_EQ(dest[0], ZV_OBJ_NULL);
}

TEST_F(StrCore, ImplicitConversionNamesTheOffendingType) {
    EXPECT_EQ(raised([&] { zv_obj_str_get_qstr(bytes("b")); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(raised([&] { zv_obj_str_get_data(si(1), nullptr); }),
              "TypeError: can't convert 'int' object to str implicitly");
    // The message names the type the receiver needs, so here the conversion is to bytes and not to
    // str.
    EXPECT_EQ(raised([&] { call(bytes("ab"), "count", {str("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    EXPECT_EQ(zv_obj_str_get_qstr(str("print")), static_cast<qstr>(ZV_QSTR_print));
    // Either argument may be evaluated first; whichever interns the text, the other must find the
    // same handle.
    EXPECT_EQ(zv_obj_str_intern_checked(str("an interned text")), zv_obj_new_qstr(qstr_from_str("an interned text")));
}

}  // namespace
