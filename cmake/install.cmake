# The updater's settings and the layout `cmake --install` gives the program in a folder of the user's.
include_guard(GLOBAL)

# The release record's address (its three placeholders are filled by the program) and the public half
# of the release-signing key: a minisign public key file (comment line and key line) in base64. A
# build for another update service names its own; without a key the updater refuses every release.
set(OSTLEY_UPDATE_ENDPOINT
  "${OSTLEY_VERSION_SERVICE_ORIGIN}/ostley/latest.json?target={{target}}&arch={{arch}}&current_version={{current_version}}"
  CACHE STRING "Address of the updater's release record")
set(OSTLEY_UPDATE_PUBLIC_KEY "UNSET" CACHE STRING "minisign public key of releases, the key file's text in base64")
set(ostley_update_definitions
  OSTLEY_UPDATE_ENDPOINT="${OSTLEY_UPDATE_ENDPOINT}" OSTLEY_UPDATE_PUBLIC_KEY="${OSTLEY_UPDATE_PUBLIC_KEY}")
# A build with its tests lets a window test point the updater at a loopback stand-in (see
# src/shell/update_settings.h); a build without tests has no such setting.
if(OSTLEY_BUILD_TESTS)
  list(APPEND ostley_update_definitions OSTLEY_UPDATER_TEST_DOOR)
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/shell/update_settings.cpp APPEND PROPERTY COMPILE_DEFINITIONS ${ostley_update_definitions})

if(NOT TARGET vemra-ostley)
  return()
endif()

# Installed for the user alone unless a prefix is given: ~/.local, whose share/ is the XDG data folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

# The running version names its folder; it is the one the application's context gives.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/app/app_context.cpp ostley_version_line REGEX "context\\.package = ")
string(REGEX MATCH "\"([0-9][0-9A-Za-z.+_-]*)\" *}" ostley_version_match "${ostley_version_line}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "the application's version was not found in src/app/app_context.cpp")
endif()
set(OSTLEY_APP_VERSION ${CMAKE_MATCH_1})

#   lib/vemra-ostley/<version>/vemra-ostley and web-process/   one folder per version
#   lib/vemra-ostley/current -> <version>                     the version that starts
#   bin/vemra-ostley -> ../lib/vemra-ostley/current/vemra-ostley
#   share/applications/ai.nestrel.ostley.desktop, share/icons/hicolor/scalable/apps/ai.nestrel.ostley.svg
set(ostley_version_dir lib/vemra-ostley/${OSTLEY_APP_VERSION})
install(TARGETS vemra-ostley RUNTIME DESTINATION ${ostley_version_dir})
install(TARGETS ostley_web_process LIBRARY DESTINATION ${ostley_version_dir}/web-process)
install(FILES ${CMAKE_SOURCE_DIR}/web/public/vemra.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ai.nestrel.ostley.svg)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\$ENV{DESTDIR}\${prefix}/lib/vemra-ostley\")
  # The switch is one rename of a new link over the old, as the updater makes it.
  file(REMOVE \"\${root}/.current-next\")
  file(CREATE_LINK \"${OSTLEY_APP_VERSION}\" \"\${root}/.current-next\" SYMBOLIC)
  file(RENAME \"\${root}/.current-next\" \"\${root}/current\")
  message(STATUS \"Current: \${root}/current -> ${OSTLEY_APP_VERSION}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${prefix}/bin\")
  file(REMOVE \"\$ENV{DESTDIR}\${prefix}/bin/vemra-ostley\")
  file(CREATE_LINK \"../lib/vemra-ostley/current/vemra-ostley\" \"\$ENV{DESTDIR}\${prefix}/bin/vemra-ostley\" SYMBOLIC)
  file(WRITE \"\$ENV{DESTDIR}\${prefix}/share/applications/ai.nestrel.ostley.desktop\" \"[Desktop Entry]
Type=Application
Name=Vemra Ostley
Comment=A workbench for an AI coding agent on your projects
Exec=\${prefix}/bin/vemra-ostley
Icon=ai.nestrel.ostley
Terminal=false
Categories=Development;
StartupWMClass=ai.nestrel.ostley
\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/share/applications/ai.nestrel.ostley.desktop\")
")
