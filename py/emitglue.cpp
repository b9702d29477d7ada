// Code objects.
#include "py/emitglue.h"

#include "py/bc.h"
#include "py/misc.h"

zv_raw_code_t *zv_emit_glue_new_raw_code(void) {
    // The heap hands out zeroed memory: proto_fun_indicator is 0, 0.
    zv_raw_code_t *rc = m_new<zv_raw_code_t>(1);
    rc->kind = ZV_CODE_RESERVED;
    return rc;
}

void zv_emit_glue_assign_bytecode(zv_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  zv_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = ZV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & ZV_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & ZV_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = fun_data;
    rc->fun_data_len = fun_data_len;
    rc->children = children;
    rc->n_children = n_children;
}
