# The folders of src/ are layers: a file includes the headers of its own
# folder and of the layers below it, never of its own layer's other folders
# or of a layer above. LAYERS lists them lowest first, as CMakeLists.txt
# does, with "|" between the folders of one layer; the programs' own files
# in src/ itself stand above every layer. Only src/platform includes system
# headers (<...h>): everything that touches the machine goes through it.
# ctest runs this as structure.includes:
#
#   cmake -DSOURCE_DIR=DIR "-DLAYERS=platform,terminal,config|session,..." -P include_layers.cmake
string(REPLACE "," ";" layers "${LAYERS}")
list(LENGTH layers top_rank)
set(rank_of_)
set(index 0)
foreach(layer ${layers})
  string(REPLACE "|" ";" folders "${layer}")
  foreach(folder ${folders})
    set(rank_of_${folder} ${index})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(problems "")
foreach(source ${sources})
  if(source MATCHES "^([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
    if(NOT DEFINED rank_of_${folder})
      string(APPEND problems "\n  src/${source}: src/${folder} is in no layer")
      continue()
    endif()
    set(rank ${rank_of_${folder}})
  else()
    set(folder "")
    set(rank ${top_rank})
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "include[ \t]*\"([^/\"]+)/")
      set(used ${CMAKE_MATCH_1})
      if(NOT used STREQUAL folder AND
         (NOT DEFINED rank_of_${used} OR NOT rank_of_${used} LESS rank))
        string(APPEND problems "\n  src/${source} includes src/${used}: ${line}")
      endif()
    elseif(line MATCHES "include[ \t]*<[^>]*\\.h>" AND NOT folder STREQUAL "platform")
      string(APPEND problems "\n  src/${source} includes a system header outside src/platform: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources checked)
if(problems)
  message(FATAL_ERROR "Includes against the layers ${LAYERS}:${problems}")
endif()
message(STATUS "${checked} files keep the layers ${LAYERS}")
