# Floors: each folder of src/ is a static library that links only to the
# floors below it, and the build holds that order.
#
# Every floor's sources compile against an include view of their own: a
# folder in the build tree with one link per floor the floor may see (itself
# and the floors below it) instead of the shared src/ root. An include that
# runs upwards names a file that does not exist in that view, and the build
# fails. The floor's headers are compiled once more, all together, in the same
# view, so a header that no source of its floor includes is held too.
#
# Floors glob their folder: a new .cpp or .h needs no edit here.
#
#   zel_floor(NAME [BELOW floor...] [LIBS library...])
#       the library zel_NAME of src/NAME/, linked to zel_<floor> of each floor
#       named BELOW (and through them to every floor below those)
#   zel_view(VIEW floor...)
#       a view named VIEW that shows the floors given and all floors below them
#   zel_use_view(TARGET VIEW)
#       compiles TARGET's sources against that view
#   zel_check_headers(FOLDER VIEW [library...])
#       compiles every header of src/FOLDER together in VIEW

set(ZEL_VIEW_ROOT ${CMAKE_BINARY_DIR}/floors)

function(zel_view view)
  set(floors "")
  foreach(floor ${ARGN})
    get_property(below GLOBAL PROPERTY ZEL_FLOOR_SEES_${floor})
    list(APPEND floors ${floor} ${below})
  endforeach()
  list(REMOVE_DUPLICATES floors)
  set_property(GLOBAL PROPERTY ZEL_VIEW_FLOORS_${view} ${floors})
  # Made afresh at each configure, so a floor taken out of a view leaves no link.
  set(root ${ZEL_VIEW_ROOT}/${view})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(floor ${floors})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${floor} ${root}/${floor} SYMBOLIC)
  endforeach()
endfunction()

function(zel_use_view target view)
  target_include_directories(${target} PRIVATE ${ZEL_VIEW_ROOT}/${view})
endfunction()

function(zel_check_headers folder view)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  if(NOT headers)
    return()
  endif()
  list(SORT headers)
  set(content "// Generated: every header of src/${folder}, compiled in the include view \"${view}\".\n")
  foreach(header ${headers})
    string(APPEND content "#include \"${header}\"\n")
  endforeach()
  set(source ${ZEL_VIEW_ROOT}/${folder}_headers.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "${content}")
  add_library(zel_${folder}_headers OBJECT ${source})
  zel_use_view(zel_${folder}_headers ${view})
  target_link_libraries(zel_${folder}_headers PRIVATE ${ARGN})
  set_target_properties(zel_${folder}_headers PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

function(zel_floor name)
  cmake_parse_arguments(F "" "" "BELOW;LIBS" ${ARGN})
  set(sees "")
  set(links "")
  foreach(below ${F_BELOW})
    get_property(below_sees GLOBAL PROPERTY ZEL_FLOOR_SEES_${below})
    list(APPEND sees ${below} ${below_sees})
    list(APPEND links zel_${below})
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set_property(GLOBAL PROPERTY ZEL_FLOOR_SEES_${name} ${sees})
  zel_view(${name} ${name})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(zel_${name} STATIC ${sources})
  zel_use_view(zel_${name} ${name})
  target_link_libraries(zel_${name} PUBLIC ${links} ${F_LIBS})
  zel_check_headers(${name} ${name} ${links} ${F_LIBS})
endfunction()
