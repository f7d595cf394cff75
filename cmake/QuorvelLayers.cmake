# Reads src/layers.txt, the one list of the source folders. Sets
#   QUORVEL_FOLDERS            the folders, bottom layer first
#   QUORVEL_TARGET_<folder>    the target each folder goes into
#   QUORVEL_FOLDERS_<target>   the folders of each target, in list order
function(quorvel_read_layers)
  set(file ${PROJECT_SOURCE_DIR}/src/layers.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[^#]")
  set(folders)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "src/layers.txt: expected 'folder layer target': ${line}")
    endif()
    list(GET fields 0 folder)
    list(GET fields 2 target)
    list(APPEND folders ${folder})
    list(APPEND folders_${target} ${folder})
    set(QUORVEL_TARGET_${folder} ${target} PARENT_SCOPE)
    set(QUORVEL_FOLDERS_${target} ${folders_${target}} PARENT_SCOPE)
  endforeach()
  set(QUORVEL_FOLDERS ${folders} PARENT_SCOPE)
endfunction()
