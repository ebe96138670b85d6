# Build-time generation of layout code from layout descriptions (.lyd).
# The generator checks each description and fails the build on any error.
#
# Each generation writes only the outputs whose content changed and then a stamp file. The
# stamp is the command's output, so it carries the dependency on the description and the
# generator's sources; the generated files are its byproducts, which Ninja looks at again
# after the command (restat): touching a generator source or a description runs the
# generation again but compiles again only what it really changed.

set(BRENMOOR_LAYOUT_GENERATOR_DIR ${CMAKE_CURRENT_LIST_DIR}/generator)
file(GLOB BRENMOOR_LAYOUT_GENERATOR_SOURCES CONFIGURE_DEPENDS
     ${BRENMOOR_LAYOUT_GENERATOR_DIR}/*.py)

# brenmoor_generate_layouts(<ops_var> <info_var> <out_dir> <description>...)
# For every description <db>.lyd: <out_dir>/<db>_layouts.h with <db>_layouts.cpp and
# _part2.cpp to _part4.cpp (structures and operations, in <ops_var>), and
# <out_dir>/<db>_layouts_info.h/.cpp (the layout table for generic tests, in <info_var>).
# <out_dir> should end in tools_layouts so that the files are included as
# "tools_layouts/<db>_layouts.h" from its parent directory. Generated sources compile
# with -Werror.
function(brenmoor_generate_layouts ops_var info_var out_dir)
  set(ops)
  set(info)
  foreach(description IN LISTS ARGN)
    get_filename_component(db ${description} NAME_WE)
    set(header ${out_dir}/${db}_layouts.h)
    # the generator splits the operations over four sources (see SOURCE_PARTS)
    set(source ${out_dir}/${db}_layouts.cpp ${out_dir}/${db}_layouts_part2.cpp
               ${out_dir}/${db}_layouts_part3.cpp ${out_dir}/${db}_layouts_part4.cpp)
    set(table ${out_dir}/${db}_layouts_info.h ${out_dir}/${db}_layouts_info.cpp)
    set(stamp ${out_dir}/${db}_layouts.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      BYPRODUCTS ${header} ${source} ${table}
      COMMAND Python3::Interpreter ${BRENMOOR_LAYOUT_GENERATOR_DIR}/lyxgen.py
              --out-dir ${out_dir} --stamp ${stamp} ${description}
      DEPENDS ${description} ${BRENMOOR_LAYOUT_GENERATOR_SOURCES}
      COMMENT "Generating ${db} layouts"
      VERBATIM)
    list(APPEND ops ${stamp} ${header} ${source})
    list(APPEND info ${table})
  endforeach()
  set_source_files_properties(${ops} ${info} PROPERTIES COMPILE_OPTIONS -Werror)
  set(${ops_var} ${ops} PARENT_SCOPE)
  set(${info_var} ${info} PARENT_SCOPE)
endfunction()

# brenmoor_generate_layout_registry(<out_var> <out_dir> <description>...)
# <out_dir>/layout_registry.h/.cpp: the table of every database described.
function(brenmoor_generate_layout_registry out_var out_dir)
  set(names)
  foreach(description IN LISTS ARGN)
    get_filename_component(db ${description} NAME_WE)
    list(APPEND names ${db})
  endforeach()
  set(stamp ${out_dir}/layout_registry.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${out_dir}/layout_registry.h ${out_dir}/layout_registry.cpp
    COMMAND Python3::Interpreter ${BRENMOOR_LAYOUT_GENERATOR_DIR}/lyxgen.py
            --registry --out-dir ${out_dir} --stamp ${stamp} ${names}
    DEPENDS ${BRENMOOR_LAYOUT_GENERATOR_SOURCES}
    COMMENT "Generating the layout database registry"
    VERBATIM)
  set_source_files_properties(${out_dir}/layout_registry.cpp PROPERTIES COMPILE_OPTIONS -Werror)
  set(${out_var} ${stamp} ${out_dir}/layout_registry.h ${out_dir}/layout_registry.cpp PARENT_SCOPE)
endfunction()

# brenmoor_generate_layout_c_sizes(<out_file> <description>...)
# <out_file>: a C source that includes every database's headers and compares the sizeof of
# each structure in C with the size recorded by the C++-built layout table. List both
# <out_file> and <out_file>.stamp (the rule's output) among the target's sources.
function(brenmoor_generate_layout_c_sizes out_file)
  add_custom_command(
    OUTPUT ${out_file}.stamp
    BYPRODUCTS ${out_file}
    COMMAND Python3::Interpreter ${BRENMOOR_LAYOUT_GENERATOR_DIR}/lyxgen.py
            --c-sizes ${out_file} --stamp ${out_file}.stamp ${ARGN}
    DEPENDS ${ARGN} ${BRENMOOR_LAYOUT_GENERATOR_SOURCES}
    COMMENT "Generating the C size comparison of the layouts"
    VERBATIM)
  set_source_files_properties(${out_file} PROPERTIES COMPILE_OPTIONS -Werror)
endfunction()
