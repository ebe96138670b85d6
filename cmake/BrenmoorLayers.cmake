# The link half of the layer check, on the graph CMake itself resolved (the include half is
# scripts/check-layers, which reads what this writes, and the include folders of every
# object from the compile_commands.json that the configure writes).
#
# brenmoor_check_layers(), called at the end of the top CMakeLists.txt, reads the ranks of
# HACKING.md's table ("The layers, bottom up"; the file is a configure dependency, so that an
# edit of the table is read by the next build) and follows the links of every target whose
# folder has a numbered layer: its LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, as the calls
# that link (DEPS, target_link_libraries, link_libraries, the link properties) left them,
# through aliases, generator expressions (every target named in one counts) and targets of
# no layer (imported ones, the top folder's), up to the first target of a layer. Such a
# target:
#   - links no target of a higher layer, and none of a folder beside the layers (sim/, tests/);
#   - links no test half (brenmoor_library(... TEST_HALF)), unless it is that test half;
#   - links no imported target that only the folder that made it sees (whose links the
#     walk, run from the top folder, cannot read): import it GLOBAL;
#   - compiles only sources of its own folder (the one whose CMakeLists.txt made it) and
#     generated ones (in the build folder), each placed where its links lead;
#   - leaves none of its objects out of compile_commands.json, where the include half reads
#     their include folders.
# A row of the table whose layer and folder cells do not read "<number or beside>" and
# "`<folder>/`" is an offence too. Every offence is listed before the configure stops; with
# BRENMOOR_LAYERS_REPORT in the environment (scripts/check-layers sets it) the configure goes
# on, and the build it writes configures again before it builds anything. It also writes
# <build>/brenmoor_layers.txt for the include half: the ranks, each target of the tree with
# its folders, guard and sources, each link it found, and the offences.

# The text of HACKING.md's layer table, as rows "<folder>/=<rank>" (rank a number or beside)
# in <out>, and an offence in <offences_out> for each row whose layer and folder cells are
# not in that form.
function(brenmoor_layer_ranks out offences_out)
  set(document "${PROJECT_SOURCE_DIR}/HACKING.md")
  set(heading "## The layers, bottom up")
  if(NOT EXISTS "${document}")
    message(FATAL_ERROR "layer check: cannot read ${document}")
  endif()
  # An edit of the table configures again at the next build.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${document}")
  file(READ "${document}" text)
  string(FIND "${text}" "\n${heading}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "layer check: HACKING.md has no heading \"${heading}\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(LENGTH "\n${heading}\n" skip)
  string(SUBSTRING "${text}" ${skip} -1 text)
  # The table: from its first row to the first line that is not a row. Only the first two
  # cells of each row are read; a ';' would split them in the lists below, and a bracket
  # would hide the ';' between two rows.
  string(REGEX MATCH "^[\n]*(\\|[^\n]*\n)+" table "${text}")
  string(REPLACE ";" "," table "${table}")
  string(REPLACE "[" "(" table "${table}")
  string(REPLACE "]" ")" table "${table}")
  string(REGEX MATCHALL "\n\\|[^|\n]*(\\|[^|\n]*)?" rows "\n${table}")
  # The heading row and the line under it are no layers.
  list(LENGTH rows count)
  if(count GREATER 2)
    list(SUBLIST rows 2 -1 rows)
  else()
    set(rows "")
  endif()
  set(ranks "")
  set(offences "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n" "" row "${row}")
    if(row MATCHES "^\\| *([0-9]+|beside) *\\| *`([^`\n]+/)` *$")
      list(APPEND ranks "${CMAKE_MATCH_2}=${CMAKE_MATCH_1}")
    else()
      string(REPLACE "\t" " " row "${row}")
      list(APPEND offences "HACKING.md's layer table: the row \"${row}|\" names no layer (its first cells read \"| <number or beside> | `<folder>/` |\")")
    endif()
  endforeach()
  if(NOT ranks)
    message(FATAL_ERROR "layer check: HACKING.md's layer table has no rows")
  endif()
  set(${out} "${ranks}" PARENT_SCOPE)
  set(${offences_out} "${offences}" PARENT_SCOPE)
endfunction()

# Every target of <folder> and the folders below it that their directory property
# <property> lists: BUILDSYSTEM_TARGETS (those the build system declares) or IMPORTED_TARGETS.
function(brenmoor_layer_targets folder property out)
  get_property(found DIRECTORY "${folder}" PROPERTY ${property})
  get_property(below DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS below)
    brenmoor_layer_targets("${subfolder}" ${property} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The folder ("dir/", from the top) and rank of <target>: the longest folder of the table
# that holds the folder the target was declared in; rank "" for a target of no layer
# (imported, or declared where the table names no folder).
function(brenmoor_layer_of target ranks folder_out rank_out)
  set(best_folder "")
  set(best_rank "")
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported)
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH place "${PROJECT_SOURCE_DIR}" "${source_dir}")
    set(place "${place}/")
    foreach(row IN LISTS ranks)
      string(REGEX REPLACE "=[^=]*$" "" folder "${row}")
      string(REGEX REPLACE "^.*=" "" rank "${row}")
      string(LENGTH "${folder}" length)
      string(LENGTH "${best_folder}" best_length)
      string(FIND "${place}" "${folder}" at)
      if(at EQUAL 0 AND length GREATER best_length)
        set(best_folder "${folder}")
        set(best_rank "${rank}")
      endif()
    endforeach()
  endif()
  set(${folder_out} "${best_folder}" PARENT_SCOPE)
  set(${rank_out} "${best_rank}" PARENT_SCOPE)
endfunction()

# The targets <target> names in its own link properties, aliases resolved, and the names of
# imported targets that only their own folder sees (`local_imports` of the caller). Every
# target named in a generator expression counts, whatever the condition.
function(brenmoor_layer_direct_links target out)
  set(items "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(values ${target} ${property})
    if(values)
      list(APPEND items ${values})
    endif()
  endforeach()
  set(found "")
  foreach(item IN LISTS items)
    if(item MATCHES "\\$<")
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
    else()
      set(names "${item}")
    endif()
    foreach(name IN LISTS names)
      if(name IN_LIST local_imports)
        list(APPEND found "${name}")
      elseif(TARGET "${name}")
        get_target_property(aliased "${name}" ALIASED_TARGET)
        if(aliased)
          set(name "${aliased}")
        endif()
        list(APPEND found "${name}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The real paths (links resolved) of the files <items> name, in generator expressions too
# (whatever the condition): each item, or each piece of one between the expressions' marks;
# relative ones taken from <base>.
function(brenmoor_layer_paths items base out)
  set(found "")
  foreach(item IN LISTS items)
    if(item MATCHES "\\$<")
      string(REGEX MATCHALL "[^<>:,$]+" pieces "${item}")
    else()
      set(pieces "${item}")
    endif()
    foreach(piece IN LISTS pieces)
      get_filename_component(piece "${piece}" REALPATH BASE_DIR "${base}")
      list(APPEND found "${piece}")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(brenmoor_layer_describe folder rank out)
  if(rank STREQUAL "beside")
    set(${out} "${folder} (beside)" PARENT_SCOPE)
  else()
    set(${out} "${folder} (layer ${rank})" PARENT_SCOPE)
  endif()
endfunction()

# The offences of <target> (described <here>, made in <source_dir>) against the sources a
# target of a layer compiles: its own folder's and generated ones only, beside the empty
# sources of cmake/ that the precompiled headers' host targets compile (brenmoor_library_pch).
# A source is placed where its links lead.
function(brenmoor_layer_source_offences target here source_dir out)
  file(RELATIVE_PATH own "${PROJECT_SOURCE_DIR}" "${source_dir}")
  foreach(folder source_dir PROJECT_SOURCE_DIR PROJECT_BINARY_DIR)
    get_filename_component(real_${folder} "${${folder}}" REALPATH)
  endforeach()
  set(found "")
  foreach(property SOURCES INTERFACE_SOURCES)
    get_target_property(values ${target} ${property})
    if(NOT values)
      continue()
    endif()
    brenmoor_layer_paths("${values}" "${source_dir}" paths)
    foreach(path IN LISTS paths)
      string(FIND "${path}" "${real_source_dir}/" in_own)
      string(FIND "${path}" "${real_PROJECT_BINARY_DIR}/" generated)
      string(FIND "${path}" "${real_PROJECT_SOURCE_DIR}/cmake/" build_helper)
      if(in_own EQUAL 0 OR generated EQUAL 0 OR build_helper EQUAL 0)
        continue()
      endif()
      file(RELATIVE_PATH shown "${real_PROJECT_SOURCE_DIR}" "${path}")
      if(shown MATCHES "^\\.\\./")
        set(shown "${path}")
      endif()
      list(APPEND found "${target} of ${here} compiles ${shown}, outside its own folder ${own}/ (a target of a layer compiles its folder's sources and generated ones only)")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(brenmoor_check_layers)
  brenmoor_layer_ranks(ranks offences)
  brenmoor_layer_targets("${PROJECT_SOURCE_DIR}" BUILDSYSTEM_TARGETS targets)
  # Imported targets that only their own folder sees: the walk, run from the top folder,
  # cannot read their links.
  brenmoor_layer_targets("${PROJECT_SOURCE_DIR}" IMPORTED_TARGETS imported)
  set(local_imports "")
  foreach(name IN LISTS imported)
    if(NOT TARGET "${name}")
      list(APPEND local_imports "${name}")
    endif()
  endforeach()
  set(manifest "")
  foreach(row IN LISTS ranks)
    string(REPLACE "=" "\t" row "${row}")
    string(APPEND manifest "rank\t${row}\n")
  endforeach()
  foreach(target IN LISTS targets)
    brenmoor_layer_of(${target} "${ranks}" folder rank)
    # What the include half needs: the folder of the table it lies in, the folder
    # brenmoor_library globbed, the guard the target's sources see and the one its users
    # see, and its sources in the tree.
    get_target_property(library_folder ${target} BRENMOOR_LIBRARY_FOLDER)
    get_target_property(flat ${target} BRENMOOR_LIBRARY_FLAT)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(users_definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
    set(guard "-")
    set(users_guard "-")
    foreach(definition IN LISTS definitions)
      if(definition MATCHES "^BRENMOOR_INSIDE_[A-Z0-9_]+$")
        set(guard "${definition}")
      endif()
    endforeach()
    foreach(definition IN LISTS users_definitions)
      if(definition MATCHES "^BRENMOOR_LINKS_[A-Z0-9_]+$")
        set(users_guard "${definition}")
      endif()
    endforeach()
    if(NOT library_folder)
      set(library_folder "-")
    endif()
    if(NOT flat)
      set(flat 0)
    endif()
    if(folder)
      set(layer_folder "${folder}")
    else()
      set(layer_folder "-")
    endif()
    string(APPEND manifest "target\t${target}\t${layer_folder}\t${library_folder}\t${flat}\t${guard}\t${users_guard}\n")
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      string(FIND "${source}" "${PROJECT_BINARY_DIR}/" generated)
      file(RELATIVE_PATH source "${PROJECT_SOURCE_DIR}" "${source}")
      if(NOT generated EQUAL 0 AND NOT source MATCHES "^\\.\\./")
        string(APPEND manifest "source\t${target}\t${source}\n")
      endif()
    endforeach()
    if(rank STREQUAL "" OR rank STREQUAL "beside")
      continue()
    endif()
    brenmoor_layer_describe("${folder}" "${rank}" here)
    # The include half reads the include folders of its objects from compile_commands.json,
    # which holds only the objects of targets that export their commands.
    get_target_property(type ${target} TYPE)
    get_target_property(exported ${target} EXPORT_COMPILE_COMMANDS)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT exported)
      list(APPEND offences "${target} of ${here} leaves its objects out of compile_commands.json (EXPORT_COMPILE_COMMANDS is off): the check cannot read their include folders")
    endif()
    brenmoor_layer_source_offences(${target} "${here}" "${source_dir}" found)
    list(APPEND offences ${found})
    # Each link, followed through targets of no layer up to a target of a layer.
    brenmoor_layer_direct_links(${target} pending)
    set(seen "")
    while(pending)
      list(POP_FRONT pending other)
      if(other IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${other}")
      if(NOT TARGET "${other}")
        list(APPEND offences "${target} of ${here} links ${other}, an imported target that only its own folder sees: the check cannot follow its links (import it GLOBAL)")
        continue()
      endif()
      brenmoor_layer_of(${other} "${ranks}" other_folder other_rank)
      if(other_rank STREQUAL "")
        brenmoor_layer_direct_links(${other} more)
        list(APPEND pending ${more})
        continue()
      endif()
      string(APPEND manifest "link\t${target}\t${other}\n")
      brenmoor_layer_describe("${other_folder}" "${other_rank}" there)
      get_target_property(test_half ${other} BRENMOOR_TEST_HALF)
      if(other_rank STREQUAL "beside")
        list(APPEND offences "${target} of ${here} links ${other} of the ${there}")
      elseif(other_rank GREATER rank)
        list(APPEND offences "${target} of ${here} links ${other} of the higher ${there}")
      elseif(test_half AND NOT other STREQUAL target)
        list(APPEND offences "${target} of ${here} links ${other}, a test half, which only tests/, sim/ and fuzz targets link")
      endif()
    endwhile()
  endforeach()
  list(SORT offences)
  foreach(offence IN LISTS offences)
    string(APPEND manifest "offence\t${offence}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/brenmoor_layers.txt" "${manifest}")
  if(NOT offences)
    return()
  endif()
  list(LENGTH offences count)
  if(count EQUAL 1)
    set(count "1 offence")
  else()
    set(count "${count} offences")
  endif()
  if(DEFINED ENV{BRENMOOR_LAYERS_REPORT})
    # scripts/check-layers reports them, with the offences of the objects' include folders,
    # which it reads from the compile_commands.json that this configure then writes. The
    # build so written must not build: the check removes the mark written here, and a build
    # configures again before anything else when one of its configure's inputs is missing
    # (and that configure stops at the offences).
    set(mark "${CMAKE_BINARY_DIR}/brenmoor_layers_reconfigure")
    file(WRITE "${mark}" "scripts/check-layers removes this file, so that the next build configures again\n")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${mark}")
    message(STATUS "layer check: ${count}, which scripts/check-layers reports")
    return()
  endif()
  list(JOIN offences "\n" listed)
  message(FATAL_ERROR "layer check: ${count} against the layers of HACKING.md (a target links only "
                      "targets of its own layer or lower ones, none beside the layers, and no test half "
                      "but its own; it compiles only its own folder's sources and generated ones, and "
                      "leaves none of its objects out of compile_commands.json):\n${listed}")
endfunction()
