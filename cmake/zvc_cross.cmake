# zvc-cross: the host-side byte-code tool, built from the firmware's own
# emitter, disassembler and verifier. (Its source is not called main.cpp:
# the firmware's source list takes every main.cpp in the tree.)

add_executable(zvc-cross ${CMAKE_SOURCE_DIR}/tools/zvc-cross/zvc_cross.cpp)
target_link_libraries(zvc-cross PRIVATE tamarlin_fw)
add_dependencies(zvc-cross tm_genhdr)
target_compile_options(zvc-cross PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)

# The byte-code and compiler unit tests run the tool (on code they emit, and
# on source files); the test programs are defined after this file is read,
# hence the deferred call.
function(tm_zvc_cross_link_tests)
  foreach(area bytecode compile)
    if(TARGET unit_${area})
      add_dependencies(unit_${area} zvc-cross)
      target_compile_definitions(unit_${area} PRIVATE TM_ZVC_CROSS_PATH="$<TARGET_FILE:zvc-cross>")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL tm_zvc_cross_link_tests)
