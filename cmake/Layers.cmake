# Layer targets: one object library per folder of src/ (and per piece of the
# simulator), each with an include root of its own that holds nothing but a
# link named after the folder. Sources keep writing "link/client.h"; a target
# sees its own folder and those of the targets it links, and an include from
# a layer above it is not found.
#
# The roots are made at configure time in the build tree as symbolic links
# (the native and the MinGW cross build both configure on Linux).

set(TARVEL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include_roots)

# tarvel_include_root(TARGET SOURCE_DIR NAME [EXCLUDE entry ...] [FILES file ...])
# Gives TARGET the include root ${TARVEL_INCLUDE_ROOTS}/TARGET in which NAME
# (e.g. "platform" or "platform/sim") leads to SOURCE_DIR. With EXCLUDE, NAME
# is a folder of links to each entry of SOURCE_DIR but those named; with FILES,
# only those files (relative to SOURCE_DIR) are reachable under NAME.
function(tarvel_include_root target source_dir name)
  cmake_parse_arguments(R "" "" "EXCLUDE;FILES" ${ARGN})
  set(root ${TARVEL_INCLUDE_ROOTS}/${target})
  file(REMOVE_RECURSE ${root})
  set(at ${root}/${name})
  get_filename_component(parent ${at} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(R_FILES)
    foreach(f ${R_FILES})
      get_filename_component(dir ${at}/${f} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${source_dir}/${f} ${at}/${f} SYMBOLIC)
    endforeach()
  elseif(R_EXCLUDE)
    file(MAKE_DIRECTORY ${at})
    # A new entry in the folder configures again, so that it gets its link.
    file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*)
    foreach(e ${entries})
      if(NOT e IN_LIST R_EXCLUDE)
        file(CREATE_LINK ${source_dir}/${e} ${at}/${e} SYMBOLIC)
      endif()
    endforeach()
  else()
    file(CREATE_LINK ${source_dir} ${at} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tarvel_layer(TARGET FOLDER [BELOW lower-layer ...] [EXCLUDE entry ...])
# An object library for src/FOLDER whose include root is FOLDER alone and
# which links the layers it builds on (PUBLIC: its headers may use theirs).
# Its sources come from the <folder>/*.sources.cmake files.
function(tarvel_layer target folder)
  cmake_parse_arguments(L "" "" "BELOW;EXCLUDE" ${ARGN})
  add_library(${target} OBJECT)
  if(L_EXCLUDE)
    tarvel_include_root(${target} ${PROJECT_SOURCE_DIR}/src/${folder} ${folder} EXCLUDE ${L_EXCLUDE})
  else()
    tarvel_include_root(${target} ${PROJECT_SOURCE_DIR}/src/${folder} ${folder})
  endif()
  target_link_libraries(${target} PUBLIC ${L_BELOW} PRIVATE tarvel_warnings)
endfunction()
