# One static library per folder of src/, in the order docs/architecture.md draws in its `layers`
# block (the only place the order is written; tests/layers checks every include against it).
#
# Each library, ostley_<folder>, links the one below it, so a folder's code can reach exactly the
# folders under it. A layer marked [app] (the window system) stays out of that chain: only the
# executable links it. Every library reuses the base library's precompiled headers.
include_guard(GLOBAL)

# OSTLEY_LAYERS: the folders bottom to top; OSTLEY_APP_ONLY_LAYERS: those marked [app].
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/architecture.md ostley_doc_lines)
set(OSTLEY_LAYERS)
set(OSTLEY_APP_ONLY_LAYERS)
set(ostley_in_block FALSE)
foreach(line IN LISTS ostley_doc_lines)
  if(line STREQUAL "```layers")
    set(ostley_in_block TRUE)
  elseif(ostley_in_block AND line MATCHES "^```")
    break()
  elseif(ostley_in_block AND line MATCHES "^([a-z_/]+)( +\\[app\\])?")
    list(PREPEND OSTLEY_LAYERS ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2)
      list(APPEND OSTLEY_APP_ONLY_LAYERS ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(NOT OSTLEY_LAYERS)
  message(FATAL_ERROR "docs/architecture.md has no layers block")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/architecture.md)

# ostley_layer_target(<out> <folder>): the library's name, ostley_ and the folder's last name.
function(ostley_layer_target out folder)
  get_filename_component(leaf ${folder} NAME)
  set(${out} ostley_${leaf} PARENT_SCOPE)
endfunction()

# The executable's own sources in app/: start-up on the window system. The rest of app/ is the core
# part that tests and the invoke driver link.
set(OSTLEY_APP_EXECUTABLE_SOURCES ${CMAKE_SOURCE_DIR}/src/app/main.cpp ${CMAKE_SOURCE_DIR}/src/app/run.cpp)

set(ostley_below)
foreach(folder IN LISTS OSTLEY_LAYERS)
  if(folder IN_LIST OSTLEY_APP_ONLY_LAYERS)
    continue() # built by cmake/shell.cmake with the window system
  endif()
  ostley_layer_target(target ${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  if(folder STREQUAL "app")
    list(REMOVE_ITEM sources ${OSTLEY_APP_EXECUTABLE_SOURCES})
  endif()
  if(NOT sources)
    add_library(${target} INTERFACE) # a folder of headers only
    target_link_libraries(${target} INTERFACE ${ostley_below})
    set(ostley_below ${target})
    continue()
  endif()
  add_library(${target} STATIC ${sources})
  if(ostley_below)
    target_link_libraries(${target} PUBLIC ${ostley_below})
    target_precompile_headers(${target} REUSE_FROM ostley_base)
  else()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC fmt::fmt Threads::Threads)
    target_compile_definitions(${target} PUBLIC OSTLEY_VERSION="${PROJECT_VERSION}")
    target_precompile_headers(${target} PRIVATE
      <string> <string_view> <vector> <map> <optional> <expected> <variant> <memory>
      <functional> <mutex> <algorithm> <fmt/format.h>)
  endif()
  set(ostley_below ${target})
endforeach()

# GLib: Unicode character classes in base, and the platform layer's calls on the system.
target_link_libraries(ostley_base PUBLIC PkgConfig::GLIB)
