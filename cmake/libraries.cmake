# Libraries beyond the base set, each linked by the layer that calls it (and so by every layer above
# it). Each subsystem that needs one appends its lines here.

# brotli: the embedded asset table is compressed at build time and decompressed when served.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
target_link_libraries(ostley_platform PUBLIC PkgConfig::BROTLI)
# The asset table's build steps: its generator and the round-trip test in every build, the front
# end's build and the table of the page when the shell is built. Guarded against a second include.
include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

# libcurl and zlib: the HTTP client (TLS with the system CA store) and its gzip request bodies. The
# program is built against curl's header but does not link the library: it loads libcurl.so.4 when it
# first sends a request, so that curl and the libraries it needs are not loaded at every start.
pkg_check_modules(CURL REQUIRED libcurl)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_include_directories(ostley_platform PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(ostley_platform PUBLIC PkgConfig::ZLIB ${CMAKE_DL_LIBS})
# libsecret: the credential store over the Secret Service.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(ostley_platform PUBLIC PkgConfig::LIBSECRET)
# OpenSSL 3: SHA-256, Ed25519 verification, base64 and the secure random source.
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
target_link_libraries(ostley_platform PUBLIC PkgConfig::OPENSSL)
# The maker's version service and the public half of the key its manifests are signed with. Both are
# build settings so that a build for another service (or a test) names its own; the program reads them
# through shell/version_service.h and never spells them out elsewhere.
set(OSTLEY_VERSION_SERVICE_ORIGIN "https://api.nestrel.ai" CACHE STRING "HTTPS origin of the version service")
set(OSTLEY_MANIFEST_PUBLIC_KEY "UNSET" CACHE STRING "Ed25519 public key of signed version manifests, 44 characters of base64")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/shell/version_service.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  OSTLEY_VERSION_SERVICE_ORIGIN="${OSTLEY_VERSION_SERVICE_ORIGIN}" OSTLEY_MANIFEST_PUBLIC_KEY="${OSTLEY_MANIFEST_PUBLIC_KEY}")
# PCRE2: regular expressions in UTF and Unicode-property mode (platform/regex.h).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(ostley_platform PUBLIC PkgConfig::PCRE2)
# toml++: the TOML manifests of the project analysis (pyproject.toml, uv.lock, poetry.lock).
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
target_link_libraries(ostley_analysis PUBLIC PkgConfig::TOMLPP)
