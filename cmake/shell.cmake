# The window system (GTK 3 + WebKitGTK 4.1, src/platform/gtk/) and the executable vemra-ostley.
# Only the executable links the window system; everything below it stays free of GTK and WebKit.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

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
