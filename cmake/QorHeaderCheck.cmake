# Every public header compiles on its own: one generated translation unit per
# header of include/ that includes only that header (twice, so that a missing
# include guard shows too). New headers are picked up by the glob.
function(qor_add_header_check)
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/include/*.h")
  set(sources)
  foreach(header IN LISTS headers)
    get_filename_component(file_name "${header}" NAME)
    get_filename_component(stem "${header}" NAME_WE)
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp")
    file(CONFIGURE OUTPUT "${unit}"
         CONTENT "// ${file_name} alone\n#include \"${file_name}\"\n#include \"${file_name}\"\n"
         @ONLY)
    list(APPEND sources "${unit}")
  endforeach()
  add_library(qor_header_check OBJECT ${sources})
  target_link_libraries(qor_header_check PRIVATE ${QOR_ALL_LIBRARIES})
endfunction()
