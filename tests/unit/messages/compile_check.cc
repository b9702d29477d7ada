// Compiled by two tests (not part of any program): a ZV_ERROR_TEXT literal
// the generator saw compiles; one it never saw must stop the compilation.
// This file is not scanned for messages, so its TM_MISSING text is in no
// table.
#include "py/misc.h"

#ifdef TM_MISSING
zv_rom_error_text_t message() { return ZV_ERROR_TEXT("a text that no scanned source holds"); }
#else
zv_rom_error_text_t message() { return ZV_ERROR_TEXT(""); }
#endif
