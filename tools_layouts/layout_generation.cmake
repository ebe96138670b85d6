# Build-time generation of layout code from layout descriptions (.lyd).
# The generator checks each description and fails the build on any error.

set(BRENMOOR_LAYOUT_GENERATOR_DIR ${CMAKE_CURRENT_LIST_DIR}/generator)
file(GLOB BRENMOOR_LAYOUT_GENERATOR_SOURCES CONFIGURE_DEPENDS
     ${BRENMOOR_LAYOUT_GENERATOR_DIR}/*.py)

# brenmoor_generate_layouts(<out_var> <out_dir> <description>...)
# For every description <db>.lyd: <out_dir>/<db>_layouts.h, <out_dir>/<db>_layouts.cpp and
# <out_dir>/<db>_layouts_part2.cpp to _part4.cpp.
# <out_dir> should end in tools_layouts so that the files are included as
# "tools_layouts/<db>_layouts.h" from its parent directory.
function(brenmoor_generate_layouts out_var out_dir)
  set(generated)
  foreach(description IN LISTS ARGN)
    get_filename_component(db ${description} NAME_WE)
    set(header ${out_dir}/${db}_layouts.h)
    # the generator splits the operations over four sources (see SOURCE_PARTS)
    set(source ${out_dir}/${db}_layouts.cpp ${out_dir}/${db}_layouts_part2.cpp
               ${out_dir}/${db}_layouts_part3.cpp ${out_dir}/${db}_layouts_part4.cpp)
    add_custom_command(
      OUTPUT ${header} ${source}
      COMMAND Python3::Interpreter ${BRENMOOR_LAYOUT_GENERATOR_DIR}/lyxgen.py
              --out-dir ${out_dir} ${description}
      DEPENDS ${description} ${BRENMOOR_LAYOUT_GENERATOR_SOURCES}
      COMMENT "Generating ${db} layouts"
      VERBATIM)
    list(APPEND generated ${header} ${source})
  endforeach()
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()

# brenmoor_generate_layout_registry(<out_var> <out_dir> <description>...)
# <out_dir>/layout_registry.h/.cpp: the table of every database described.
function(brenmoor_generate_layout_registry out_var out_dir)
  set(names)
  foreach(description IN LISTS ARGN)
    get_filename_component(db ${description} NAME_WE)
    list(APPEND names ${db})
  endforeach()
  add_custom_command(
    OUTPUT ${out_dir}/layout_registry.h ${out_dir}/layout_registry.cpp
    COMMAND Python3::Interpreter ${BRENMOOR_LAYOUT_GENERATOR_DIR}/lyxgen.py
            --registry --out-dir ${out_dir} ${names}
    DEPENDS ${BRENMOOR_LAYOUT_GENERATOR_SOURCES}
    COMMENT "Generating the layout database registry"
    VERBATIM)
  set(${out_var} ${out_dir}/layout_registry.h ${out_dir}/layout_registry.cpp PARENT_SCOPE)
endfunction()
