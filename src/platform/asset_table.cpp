/*
 * Finds embedded files by URL path and unpacks them on each request. set_asset_table checks the
 * rows and publishes the span under a mutex; find_asset copies that span under the same mutex,
 * then searches and decompresses without holding it. Until a table is set the span is empty and
 * every lookup finds nothing. The content type served is the one stored in the row.
 */
#include "platform/asset_table.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <utility>

namespace ostley::platform {

namespace {

    std::mutex g_table_lock;
    std::span<EmbeddedAsset const> g_table;

    // Searched linearly, so the order is free, but keys must be lower case and without the dot to
    // match.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 20> content_types { {
        { "css", "text/css" },
        { "gif", "image/gif" },
        { "htm", "text/html" },
        { "html", "text/html" },
        { "ico", "image/x-icon" },
        { "jpeg", "image/jpeg" },
        { "jpg", "image/jpeg" },
        { "js", "text/javascript" },
        { "json", "application/json" },
        { "map", "application/json" },
        { "mjs", "text/javascript" },
        { "otf", "font/otf" },
        { "png", "image/png" },
        { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },
        { "txt", "text/plain" },
        { "wasm", "application/wasm" },
        { "webp", "image/webp" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    } };

    std::string lower_ascii(std::string_view text)
    {
        std::string lower(text);
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }

}

std::string_view content_type_for(std::string_view path)
{
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. Cutting folders off
    // first keeps the dot in "/v1.2/readme" from counting as an extension.
    auto name = path.substr(path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    // A leading dot alone marks a hidden name, so ".html" has no extension, while "a.min.JS" gives
    // "js".
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    auto extension = lower_ascii(name.substr(dot + 1));
    auto found = std::ranges::find_if(content_types, [&](auto const& entry) { return entry.first == extension; });
    return found == content_types.end() ? "application/octet-stream" : found->second;
}

Result<void> set_asset_table(std::span<EmbeddedAsset const> table)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i].path.starts_with('/'))
            return fail(fmt::format("asset path does not begin with \"/\": {}", table[i].path));
        // Strictly less, so duplicates are refused too; the binary search in find_asset relies on
        // this order. A refusal leaves the earlier table in place.
        if (i > 0 && !(table[i - 1].path < table[i].path))
            return fail(fmt::format("asset table is not sorted by path at {}", table[i].path));
    }
    std::lock_guard lock(g_table_lock);
    g_table = table;
    return {};
}

std::optional<Asset> find_asset(std::string_view path)
{
    std::span<EmbeddedAsset const> rows;
    {
        std::lock_guard lock(g_table_lock);
        rows = g_table;
    }

    std::string key;
    if (path.empty() || path == "/")
        key = "/index.html";
    else if (!path.starts_with('/'))
        key = fmt::format("/{}", path);
    else
        key = path;

    // Gives the first row not below the key, which may be a neighbour: "/b.js" lands on "/c.js"
    // when absent, hence the equality test.
    auto row = std::ranges::lower_bound(rows, std::string_view(key), {}, &EmbeddedAsset::path);
    if (row == rows.end() || row->path != key)
        return std::nullopt;

    // The recorded size is the decoder's capacity, and `decoded` comes back as the bytes written.
    // A longer stream fails in the decoder; a shorter one, say 90 bytes of 100, is caught by the
    // comparison.
    Asset asset { std::string(row->size, '\0'), row->content_type };
    std::size_t decoded = asset.bytes.size();
    auto status
        = BrotliDecoderDecompress(row->compressed.size(), reinterpret_cast<uint8_t const*>(row->compressed.data()),
            &decoded, reinterpret_cast<uint8_t*>(asset.bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != row->size)
        return std::nullopt;
    return asset;
}

}
