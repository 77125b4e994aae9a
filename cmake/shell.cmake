# The webview shell (GTK 3 + WebKitGTK 4.1) and the executable vemra-ostley.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

file(GLOB OSTLEY_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_library(ostley_shell STATIC ${OSTLEY_SHELL_SOURCES})
target_include_directories(ostley_shell PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ostley_shell PUBLIC ostley_core PkgConfig::WEBKIT)
target_precompile_headers(ostley_shell PRIVATE <gtk/gtk.h> <webkit2/webkit2.h> <string> <vector> <functional>
  <fmt/format.h>)

file(GLOB OSTLEY_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
add_executable(vemra-ostley ${OSTLEY_APP_SOURCES})
target_link_libraries(vemra-ostley PRIVATE ostley_shell ostley_assets ostley_core)
