# The window system (GTK 3 + WebKitGTK 4.1, src/platform/gtk/) and the executable vemra-ostley.
# Only the executable links the window system; everything below it stays free of GTK and WebKit.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
# GModule's flags ask every program to export its own symbols, for interfaces built from files
# whose signal handlers are found by name. This program finds none of its own by name, and its five
# thousand exported symbols were searched first each time one of its 170 libraries looked a symbol
# up as it was loaded: 2 to 7 ms of start-up before main, on the way to the first paint.
get_target_property(ostley_webkit_link_options PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
if(ostley_webkit_link_options)
  list(REMOVE_ITEM ostley_webkit_link_options "-Wl,--export-dynamic")
  set_target_properties(PkgConfig::WEBKIT PROPERTIES INTERFACE_LINK_OPTIONS "${ostley_webkit_link_options}")
endif()

file(GLOB OSTLEY_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_library(ostley_gtk STATIC ${OSTLEY_GTK_SOURCES})
target_link_libraries(ostley_gtk PUBLIC ostley_platform PkgConfig::WEBKIT)
target_precompile_headers(ostley_gtk PRIVATE <gtk/gtk.h> <webkit2/webkit2.h> <string> <vector> <functional>
  <fmt/format.h>)

add_executable(vemra-ostley ${OSTLEY_APP_EXECUTABLE_SOURCES})
target_link_libraries(vemra-ostley PRIVATE ostley_app ostley_gtk ostley_assets)

# What runs inside the web processes: WebKit loads every module of this folder into each of them
# (GtkShell points it there, beside the executable).
pkg_check_modules(WEBKIT_WEB_PROCESS REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(ostley_web_process MODULE ${CMAKE_SOURCE_DIR}/src/platform/gtk/web_process/page_memory.cpp)
target_include_directories(ostley_web_process PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ostley_web_process PRIVATE PkgConfig::WEBKIT_WEB_PROCESS)
set_target_properties(ostley_web_process PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-process
  CXX_VISIBILITY_PRESET hidden)
add_dependencies(vemra-ostley ostley_web_process)

# The demo agent: the protocol's stand-in of the tests, laid beside the program under a name that
# says what it is. The start command points the program at it when no real agent is installed;
# the program itself never looks for it.
file(GLOB OSTLEY_DEMO_AGENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.mjs)
set(ostley_demo_agent ${CMAKE_BINARY_DIR}/demo-agent/nestrel-agent-demo.mjs)
add_custom_command(OUTPUT ${ostley_demo_agent}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo-agent
  COMMAND ${CMAKE_COMMAND} -E copy ${OSTLEY_DEMO_AGENT_SOURCES} ${CMAKE_BINARY_DIR}/demo-agent/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/support/stand_in_agent.mjs ${ostley_demo_agent}
  DEPENDS ${OSTLEY_DEMO_AGENT_SOURCES}
  COMMENT "Laying out the demo agent")
add_custom_target(ostley_demo_agent ALL DEPENDS ${ostley_demo_agent})
