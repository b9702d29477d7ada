// A failing library call in hashlib raises instead of answering a digest.
// A Hash whose operation is put in the library's inactive state makes every
// later library call fail (the library reports a bad state); update and
// digest must then raise RuntimeError naming the status, and digest must
// not answer a zero-filled (or any) digest.
#include <gtest/gtest.h>

#include <cstring>

#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"
#include "vm_fixture.h"

namespace {

class HashlibStatusTest : public VmFixture {
protected:
    zv_obj_t call_method(zv_obj_t obj, qstr name, size_t n_args, const zv_obj_t *args) {
        zv_obj_t call[4];
        zv_load_method(obj, name, call);
        for (size_t i = 0; i < n_args; ++i) {
            call[2 + i] = args[i];
        }
        return zv_call_method_n_kw(n_args, 0, call);
    }

    zv_obj_t new_hash(const char *name) {
        zv_obj_t module = zv_module_get_builtin(qstr_from_str("hashlib"), false);
        zv_obj_t fun[2];
        zv_load_method(module, qstr_from_str("new"), fun);
        zv_obj_t arg = zv_obj_new_str(name, strlen(name));
        return zv_call_function_n_kw(fun[0], 1, 0, &arg);
    }

    // The exception's text as str().
    std::string text_of(zv_obj_t exc) {
        CapturePrint cap;
        zv_obj_print_helper(&cap.print, exc, PRINT_STR);
        return cap.text;
    }
};

TEST_F(HashlibStatusTest, FailedLibraryCallsRaise) {
    for (const char *name : {"sha1", "sha256"}) {
        zv_obj_t h = ZV_OBJ_NULL;
        ASSERT_EQ(catch_exception([&] { h = new_hash(name); }), ZV_OBJ_NULL) << name;
        // A working object first: digest answers the digest of nothing.
        zv_obj_t d = ZV_OBJ_NULL;
        ASSERT_EQ(catch_exception([&] { d = call_method(h, qstr_from_str("digest"), 0, nullptr); }), ZV_OBJ_NULL);
        size_t len;
        zv_obj_str_get_data(d, &len);
        EXPECT_EQ(len, std::string(name) == "sha1" ? 20u : 32u);

        // The inactive state: what the library's own initialiser gives.
        hashlib_hash_obj_t *obj = ZV_OBJ_TO_PTR<hashlib_hash_obj_t>(h);
        psa_hash_operation_t inactive = PSA_HASH_OPERATION_INIT;
        memcpy(&obj->operation, &inactive, sizeof(inactive));

        zv_obj_t data = zv_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3);
        zv_obj_t exc = catch_exception([&] { call_method(h, qstr_from_str("update"), 1, &data); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << name << ": update reported success";
        EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_RuntimeError));
        EXPECT_EQ(text_of(exc), "hash operation failed with status " + std::to_string(PSA_ERROR_BAD_STATE));

        d = ZV_OBJ_NULL;
        exc = catch_exception([&] { d = call_method(h, qstr_from_str("digest"), 0, nullptr); });
        ASSERT_NE(exc, ZV_OBJ_NULL) << name << ": digest answered a digest";
        EXPECT_EQ(d, ZV_OBJ_NULL);
        EXPECT_TRUE(zv_obj_exception_match(exc, &zv_type_RuntimeError));
        EXPECT_EQ(text_of(exc), "hash operation failed with status " + std::to_string(PSA_ERROR_BAD_STATE));
    }
}

}  // namespace
