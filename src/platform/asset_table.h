#pragma once

// The embedded asset table: every file of the built front end, brotli-compressed at build time into
// a generated source, served decompressed. Nothing of the page is read from disk at run time.

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostley::platform {

// One row of the table as the generator writes it.
struct EmbeddedAsset {
    std::string_view path; // URL path, beginning with "/": "/index.html", "/assets/index-<hash>.js"
    std::string_view content_type; // chosen by the file's extension
    std::string_view compressed; // the file's bytes, brotli-compressed
    std::size_t size { 0 }; // the file's size once decompressed
};

// A file of the table, ready to serve.
struct Asset {
    std::string bytes;
    std::string_view content_type;
};

// The table compiled into the program, rows sorted by path. Defined by the generated source that is
// linked into the executable (and into the tests that use a generated table), not by the core.
std::span<EmbeddedAsset const> embedded_assets();

// Makes `table` the one find_asset serves from; called once at start-up, before any page is served.
// The rows must be sorted by path, without duplicates; the memory must outlive every lookup.
Result<void> set_asset_table(std::span<EmbeddedAsset const> table);

// The file at a URL path ("/" or "" mean "/index.html"; a path without its leading "/" is accepted),
// decompressed. Nothing when the path is not in the table or its bytes do not decompress whole.
std::optional<Asset> find_asset(std::string_view path);

// The content type served for a file name, by its extension (letter case ignored).
std::string_view content_type_for(std::string_view path);

}
