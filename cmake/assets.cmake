# The embedded asset table.
#
# - ostley_asset_gen: a host tool that brotli-compresses every file of a folder into a C++ source
#   defining ostley::platform::embedded_assets() (see src/platform/asset_table.h).
# - With OSTLEY_BUILD_SHELL: the front end's Vite build (web/ -> dist/), run only when its sources
#   change, and the static library ostley_assets holding the page's table, for the executable.
# - With OSTLEY_BUILD_TESTS: a table generated from tests/assets/fixture/, linked into assets_tests.
include_guard(GLOBAL)

add_executable(ostley_asset_gen
  ${CMAKE_SOURCE_DIR}/buildtools/asset_gen/asset_gen.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/asset_table.cpp)
target_include_directories(ostley_asset_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ostley_asset_gen PRIVATE PkgConfig::BROTLI fmt::fmt Threads::Threads)

# Every build folder shares dist/ at the repository root; the lock keeps one folder's Vite build
# from emptying dist/ while another one's generator reads it.
find_program(OSTLEY_FLOCK flock)
set(OSTLEY_WEB_LOCK ${CMAKE_SOURCE_DIR}/web/node_modules/.ostley-build.lock)
if(OSTLEY_FLOCK)
  set(OSTLEY_WITH_WEB_LOCK ${OSTLEY_FLOCK} ${OSTLEY_WEB_LOCK})
else()
  set(OSTLEY_WITH_WEB_LOCK)
endif()

# ostley_generate_asset_table(<output .cpp> <folder> [DEPENDS files...] [LOCKED])
function(ostley_generate_asset_table output folder)
  cmake_parse_arguments(ARG "LOCKED" "" "DEPENDS" ${ARGN})
  set(lock)
  if(ARG_LOCKED)
    set(lock ${OSTLEY_WITH_WEB_LOCK})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${lock} $<TARGET_FILE:ostley_asset_gen> ${folder} ${output}
    DEPENDS ostley_asset_gen ${ARG_DEPENDS}
    COMMENT "Packing ${folder} into the asset table"
    VERBATIM)
endfunction()

if(OSTLEY_BUILD_SHELL)
  find_program(OSTLEY_NPM npm REQUIRED)
  set(ostley_web_dir ${CMAKE_SOURCE_DIR}/web)
  if(NOT EXISTS ${ostley_web_dir}/node_modules/.package-lock.json)
    message(STATUS "Installing the front end's npm packages")
    execute_process(COMMAND ${OSTLEY_NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${ostley_web_dir}
      RESULT_VARIABLE npm_status)
    if(NOT npm_status EQUAL 0)
      message(FATAL_ERROR "npm ci failed in ${ostley_web_dir}; run scripts/install-deps.sh")
    endif()
  endif()

  file(GLOB_RECURSE ostley_web_sources CONFIGURE_DEPENDS ${ostley_web_dir}/src/* ${ostley_web_dir}/public/*)
  # Tests of the page are not part of it: changing one rebuilds nothing.
  list(FILTER ostley_web_sources EXCLUDE REGEX "\\.test\\.[jt]sx?$|/fakeShell\\.js$")
  set(ostley_web_stamp ${CMAKE_BINARY_DIR}/generated/web-build.stamp)
  add_custom_command(
    OUTPUT ${ostley_web_stamp}
    COMMAND ${OSTLEY_WITH_WEB_LOCK} ${OSTLEY_NPM} run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${ostley_web_stamp}
    WORKING_DIRECTORY ${ostley_web_dir}
    DEPENDS ${ostley_web_sources} ${ostley_web_dir}/index.html ${ostley_web_dir}/vite.config.js ${ostley_web_dir}/package.json ${ostley_web_dir}/package-lock.json
    COMMENT "Building the front end into dist/"
    VERBATIM)

  set(OSTLEY_ASSET_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
  ostley_generate_asset_table(${OSTLEY_ASSET_TABLE_SOURCE} ${CMAKE_SOURCE_DIR}/dist DEPENDS ${ostley_web_stamp} LOCKED)
  # Link this into the executable and hand embedded_assets() to set_asset_table() at start-up.
  add_library(ostley_assets STATIC ${OSTLEY_ASSET_TABLE_SOURCE})
  target_link_libraries(ostley_assets PUBLIC ostley_platform)
endif()

if(OSTLEY_BUILD_TESTS)
  set(ostley_asset_fixture ${CMAKE_SOURCE_DIR}/tests/assets/fixture)
  file(GLOB_RECURSE ostley_asset_fixture_files CONFIGURE_DEPENDS ${ostley_asset_fixture}/*)
  set(OSTLEY_TEST_ASSET_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/test_asset_table.cpp)
  ostley_generate_asset_table(${OSTLEY_TEST_ASSET_TABLE_SOURCE} ${ostley_asset_fixture} DEPENDS ${ostley_asset_fixture_files})
  add_custom_target(ostley_test_asset_table DEPENDS ${OSTLEY_TEST_ASSET_TABLE_SOURCE})

  # assets_tests is made by tests/CMakeLists.txt, after this file has run.
  function(ostley_attach_test_asset_table)
    if(TARGET assets_tests)
      target_sources(assets_tests PRIVATE
        ${OSTLEY_TEST_ASSET_TABLE_SOURCE}
        ${CMAKE_SOURCE_DIR}/tests/assets/generated_table_check.cpp)
      add_dependencies(assets_tests ostley_test_asset_table)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ostley_attach_test_asset_table)
endif()
