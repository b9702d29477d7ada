// zvc-cross: the host-side byte-code tool.
//
//   zvc-cross --dump-raw FILE   verify and list one function byte string
//                               (prelude, source information, cells and
//                               instructions, as the emitter writes it);
//                               names and constants show as table indices
//   zvc-cross --dump FILE.py    compile a source file, list every code
//                               object (the module's code, then its children
//                               depth first) with names and constants by
//                               value, and verify them all
//
// Exit status: 0 success, 1 the code does not verify, 2 usage, input or
// internal error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/bcverify.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/parse.h"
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

// Compiles the source text, lists and verifies its code; answers the exit
// status.
int dump_source(const char *path, const uint8_t *text, size_t len) {
    qstr file = qstr_from_str(path);
    zv_lexer_t *lex = zv_lexer_new_from_str_len(file, reinterpret_cast<const char *>(text), len, 0);
    zv_parse_tree_t tree = zv_parse(lex, ZV_PARSE_FILE_INPUT);
    zv_module_context_t context = {};
    zv_raw_code_t *rc = zv_compile_to_raw_code(&tree, file, false, &context);
    zv_raw_code_print(&stdout_print, rc, &context.constants);
    zv_bc_verify_result_t r;
    const zv_raw_code_t *failed = nullptr;
    if (!zv_raw_code_verify(rc, &context.constants, &r, &failed)) {
        printf("does not verify: %s at offset %u", zv_bc_verify_error_text(r.error), (unsigned)r.offset);
        if (failed != nullptr && failed->fun_data != nullptr) {
            zv_bc_prelude_t pre;
            if (zv_bc_decode_prelude(failed->fun_data, failed->fun_data_len, &pre) &&
                pre.simple_name < context.constants.n_qstr) {
                printf(" in %s", qstr_str(context.constants.qstr_table[pre.simple_name]));
            }
        }
        printf("\n");
        return 1;
    }
    return 0;
}

// An exception from compiling or listing: its text and, for a syntax error,
// where it was found.
void report_exception(zv_obj_t exc) {
    fflush(stdout);
    fprintf(stderr, "zvc-cross: ");
    const zv_print_t err = {nullptr, [](void *, const char *str, size_t len) { fwrite(str, 1, len, stderr); }};
    zv_obj_print_helper(&err, exc, PRINT_EXC);
    size_t n = 0;
    size_t *values = nullptr;
    zv_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        fprintf(stderr, " (%s, line %u)", qstr_str(values[0]), (unsigned)values[1]);
    }
    fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        return usage();
    }
    bool source = strcmp(argv[1], "--dump") == 0;
    if (!source && strcmp(argv[1], "--dump-raw") != 0) {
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
        status = source ? dump_source(argv[2], data.data(), data.size()) : dump_raw(data.data(), data.size());
        nlr_pop();
    } else {
        report_exception(ZV_OBJ_FROM_PTR(nlr.ret_val));
    }
    fflush(stdout);
    gc_deinit();
    free(heap);
    return status;
}
