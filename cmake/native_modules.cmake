# Built-in module tables.
#
# tools/gen_modules.py collects every ZV_REGISTER_MODULE and
# ZV_REGISTER_EXTENSIBLE_MODULE declaration of the firmware's sources and
# writes genhdr/moduledefs.generated.h: the rows of the main and the
# extensible module table in their order keys. A source with a malformed or
# duplicated declaration stops the build here.
#
# The header is rewritten only when its contents change, so a source edit
# that declares no module recompiles nothing; the stamp tells the build that
# the step ran.

set(TM_MODULES_HEADER ${TM_GENHDR}/genhdr/moduledefs.generated.h)
set(TM_MODULES_STAMP ${CMAKE_BINARY_DIR}/moduledefs.stamp)
set(TM_MODULES_TOOL ${CMAKE_SOURCE_DIR}/tools/gen_modules.py)
add_custom_command(
  OUTPUT ${TM_MODULES_STAMP}
  BYPRODUCTS ${TM_MODULES_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${TM_MODULES_TOOL}
          --root ${CMAKE_SOURCE_DIR}
          --out ${TM_MODULES_HEADER} --stamp ${TM_MODULES_STAMP}
          ${TM_FIRMWARE_SOURCES} ${TM_FIRMWARE_HEADERS}
  DEPENDS ${TM_MODULES_TOOL} ${TM_FIRMWARE_SOURCES} ${TM_FIRMWARE_HEADERS}
  COMMENT "Collecting built-in module declarations")
add_custom_target(tm_modules DEPENDS ${TM_MODULES_STAMP})
add_dependencies(tamarlin_fw tm_modules)
