# Compressed message texts.
#
# tools/gen_messages.py collects the literal of every ZV_ERROR_TEXT("...") and
# writes genhdr/compressed_messages.generated.h: the stored messages, the
# decoder's tables and the sorted texts that ZV_ERROR_TEXT searches at compile
# time. It runs after the interned-string header, whose ids it refers to.
#
# Besides the firmware, the sim's host entry, the host tools and the unit
# tests are compiled against the same macro, so their literals are collected
# too; otherwise they could not use ZV_ERROR_TEXT at all.

set(TM_MESSAGES_HEADER ${TM_GENHDR}/genhdr/compressed_messages.generated.h)
set(TM_MESSAGES_STAMP ${CMAKE_BINARY_DIR}/compressed_messages.stamp)
set(TM_QSTR_HEADERS ${TM_GENHDR}/genhdr/qstrdefs.generated.h ${TM_GENHDR}/genhdr/qstrpool.generated.h)
list(TRANSFORM TM_QSTR_HEADERS PREPEND "--qstr-header;" OUTPUT_VARIABLE TM_QSTR_HEADER_ARGS)
set(TM_MESSAGES_TOOL ${CMAKE_SOURCE_DIR}/tools/gen_messages.py)

file(GLOB_RECURSE TM_MESSAGES_EXTRA_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ports/zephyr-tm/sim/*.cpp ${CMAKE_SOURCE_DIR}/ports/zephyr-tm/sim/*.h
  ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/tools/*.h
  ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp ${CMAKE_SOURCE_DIR}/tests/unit/*.h)
set(TM_MESSAGES_SOURCES ${TM_FIRMWARE_SOURCES} ${TM_FIRMWARE_HEADERS} ${TM_MESSAGES_EXTRA_SOURCES})
list(REMOVE_DUPLICATES TM_MESSAGES_SOURCES)

# The header is rewritten only when its contents change, so a source edit
# that adds no message recompiles nothing; the stamp tells the build that
# the step ran.
add_custom_command(
  OUTPUT ${TM_MESSAGES_STAMP}
  BYPRODUCTS ${TM_MESSAGES_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${TM_MESSAGES_TOOL}
          ${TM_QSTR_HEADER_ARGS}
          --out ${TM_MESSAGES_HEADER} --stamp ${TM_MESSAGES_STAMP}
          ${TM_MESSAGES_SOURCES}
  DEPENDS ${TM_MESSAGES_TOOL} ${TM_QSTR_HEADERS} ${TM_MESSAGES_SOURCES}
  COMMENT "Compressing message texts")
add_custom_target(tm_messages DEPENDS ${TM_MESSAGES_STAMP})
add_dependencies(tm_messages tm_genhdr)
add_dependencies(tamarlin_fw tm_messages)

# A second, self-contained table over a fixed list of texts, for the unit
# tests of the decoder: the list holds the cases the firmware's own messages
# may lack (a reference to an interned string, nested words, code bits that
# end on a byte boundary, the empty text, Latin-1 characters).
set(TM_MESSAGES_TEST_LIST ${CMAKE_SOURCE_DIR}/tests/unit/messages/synthetic_messages.txt)
set(TM_MESSAGES_TEST_HEADER ${TM_GENHDR}/genhdr/test_messages.generated.h)
set(TM_MESSAGES_TEST_STAMP ${CMAKE_BINARY_DIR}/test_messages.stamp)
add_custom_command(
  OUTPUT ${TM_MESSAGES_TEST_STAMP}
  BYPRODUCTS ${TM_MESSAGES_TEST_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${TM_MESSAGES_TOOL}
          ${TM_QSTR_HEADER_ARGS} --messages ${TM_MESSAGES_TEST_LIST}
          --namespace zv_test_messages
          --out ${TM_MESSAGES_TEST_HEADER} --stamp ${TM_MESSAGES_TEST_STAMP}
  DEPENDS ${TM_MESSAGES_TOOL} ${TM_QSTR_HEADERS} ${TM_MESSAGES_TEST_LIST}
  COMMENT "Compressing the test message texts")
add_custom_target(tm_messages_test_table DEPENDS ${TM_MESSAGES_TEST_STAMP})
add_dependencies(tm_messages_test_table tm_genhdr)

# The generator's own tests (source scanning, the encoder on synthetic sets).
add_test(NAME messages_generator
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/unit/messages/gen_messages_test.py)

# Every target that compiles firmware headers needs the header before its
# first compile. Targets defined after this file are reached at the end of
# the directory.
function(tm_messages_order_targets)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      add_dependencies(${t} tm_messages)
    endif()
  endforeach()
  if(TARGET unit_messages)
    add_dependencies(unit_messages tm_messages_test_table)
  endif()
endfunction()
cmake_language(DEFER CALL tm_messages_order_targets)

# ZV_ERROR_TEXT of a literal the generator saw compiles; of one it never saw,
# the compilation stops at the lookup.
set(TM_MESSAGES_COMPILE_CHECK
  ${CMAKE_CXX_COMPILER} -std=gnu++20 ${TM_ARCH_FLAGS} -fsyntax-only
  -I${CMAKE_SOURCE_DIR} -I${TM_GENHDR} -I${CMAKE_SOURCE_DIR}/platform/zephyr/include
  -x c++ ${CMAKE_SOURCE_DIR}/tests/unit/messages/compile_check.cc)
add_test(NAME messages_known_literal_compiles COMMAND ${TM_MESSAGES_COMPILE_CHECK})
add_test(NAME messages_unknown_literal_fails COMMAND ${TM_MESSAGES_COMPILE_CHECK} -DTM_MISSING)
set_tests_properties(messages_unknown_literal_fails PROPERTIES
  PASS_REGULAR_EXPRESSION "ZV_ERROR_TEXT_literal_missing_from_generated_message_table")
