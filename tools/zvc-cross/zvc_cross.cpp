// zvc-cross: the host-side byte-code tool.
//
//   zvc-cross --dump-raw FILE   verify and list one function byte string
//                               (prelude, source information, cells and
//                               instructions, as the emitter writes it);
//                               names and constants show as table indices
//   zvc-cross --dump FILE.py    compile a source file and list its code
//                               (needs the compiler, not yet part of the build)
//
// Exit status: 0 success, 1 the code does not verify, 2 usage, input or
// internal error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/bcverify.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/state.h"

extern "C" void *__libc_stack_end;

namespace {

constexpr size_t kHeapBytes = 8 * 1024 * 1024;
constexpr size_t kPystackBytes = 8 * 1024;
alignas(16) uint8_t pystack[kPystackBytes];

const zv_print_t stdout_print = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stdout); }};

int usage() {
    fprintf(stderr,
            "usage: zvc-cross --dump-raw FILE   verify and list a function byte string\n"
            "       zvc-cross --dump FILE.py    compile and list a source file\n");
    return 2;
}

bool read_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Lists and verifies the byte string; answers the exit status.
int dump_raw(const uint8_t *data, size_t len) {
    zv_bc_print_fun_data(&stdout_print, data, len, nullptr);
    zv_bc_verify_result_t r;
    if (!zv_bc_verify(data, len, ZV_BC_VERIFY_UNKNOWN, ZV_BC_VERIFY_UNKNOWN, ZV_BC_VERIFY_UNKNOWN, &r)) {
        printf("does not verify: %s at offset %u\n", zv_bc_verify_error_text(r.error), (unsigned)r.offset);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        return usage();
    }
    if (strcmp(argv[1], "--dump") == 0) {
        fprintf(stderr, "zvc-cross: --dump needs the compiler, which this build does not have yet; "
                        "--dump-raw lists a byte string\n");
        return 2;
    }
    if (strcmp(argv[1], "--dump-raw") != 0) {
        return usage();
    }
    std::vector<uint8_t> data;
    if (!read_file(argv[2], &data)) {
        fprintf(stderr, "zvc-cross: cannot read %s\n", argv[2]);
        return 2;
    }

    // An interpreter state: the verifier's work tables live on the heap.
    zv_stack_set_top(__libc_stack_end);
    zv_stack_set_limit(256 * 1024);
    uint8_t *heap = static_cast<uint8_t *>(aligned_alloc(16, kHeapBytes));
    gc_init(heap, heap + kHeapBytes);
    zv_pystack_init(pystack, pystack + kPystackBytes);
    qstr_init();

    int status = 2;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        status = dump_raw(data.data(), data.size());
        nlr_pop();
    } else {
        fflush(stdout);
        fprintf(stderr, "zvc-cross: ");
        const zv_print_t err = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }};
        zv_obj_print_helper(&err, ZV_OBJ_FROM_PTR(nlr.ret_val), PRINT_EXC);
        fprintf(stderr, "\n");
    }
    fflush(stdout);
    gc_deinit();
    free(heap);
    return status;
}
