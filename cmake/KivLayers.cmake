# The table of layers (docs/layers.txt) as CMake reads it: which layers each
# layer uses, and the include folders that give a unit of the library the
# headers of exactly those layers. The layering check (tests/layering) reads
# the same table for every #include of the project.

set(KIV_LAYERS_FILE ${PROJECT_SOURCE_DIR}/docs/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIV_LAYERS_FILE})
file(STRINGS ${KIV_LAYERS_FILE} kiv_layer_lines)
foreach(line IN LISTS kiv_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  separate_arguments(words UNIX_COMMAND "${line}")
  list(POP_FRONT words keyword)
  if(keyword STREQUAL "layer" OR keyword STREQUAL "face" OR keyword STREQUAL "uses")
    list(POP_FRONT words name)
    set_property(GLOBAL APPEND PROPERTY KIV_LAYER_${keyword}_${name} ${words})
  endif()
endforeach()

# kiv_layer_uses(layer out): the entries of "uses layer", each NAME or NAME.face.
function(kiv_layer_uses layer out)
  get_property(uses GLOBAL PROPERTY KIV_LAYER_uses_${layer})
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# kiv_layer_include_dir(entry out): a folder in the build tree that holds
# only the src/ folders of entry (NAME: all of them; NAME.face: those of its
# face), as links, so that "#include "NAME/..."" finds those and nothing else.
function(kiv_layer_include_dir entry out)
  string(REPLACE "." ";" parts ${entry})
  list(GET parts 0 layer)
  if(entry MATCHES "\\.face$")
    get_property(paths GLOBAL PROPERTY KIV_LAYER_face_${layer})
  else()
    get_property(paths GLOBAL PROPERTY KIV_LAYER_layer_${layer})
  endif()
  # Named after its contents, so that a changed table gets a fresh folder
  # rather than keeping links it no longer gives.
  string(MD5 key "${paths}")
  string(SUBSTRING ${key} 0 8 key)
  set(dir ${PROJECT_BINARY_DIR}/layers/${entry}-${key})
  file(MAKE_DIRECTORY ${dir})
  foreach(path IN LISTS paths)
    if(path MATCHES "^src/(.+)$" AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${path})
      set(link ${dir}/${CMAKE_MATCH_1})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${link} SYMBOLIC)
      endif()
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
