/*
 * Checks the table of compressed assets that is looked up by request path. Setting a table
 * validates its rows, and lookups then search the table that was set last, so each lookup test
 * installs its own first. The rows are compressed here with the brotli encoder, and what comes
 * back is compared with the plain text. The mapping from file name to content type is checked
 * separately and needs no table.
 */
#include "platform/asset_table.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ostley::platform;

namespace {

std::string brotli(std::string_view bytes)
{
    // The buffer starts at the largest size the compressed data can take. The variable size goes
    // in as that capacity and comes back as the number of bytes written, to which the string is
    // then cut.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<uint8_t const*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A small table the way the generator lays one out: sorted by path, sizes of the plain bytes.
struct SmallTable {
    // Members are initialised in the order they are declared, so the plain texts have to come
    // before their packed forms, and both before the rows that use them.
    std::string index { "<!doctype html><title>Vemra Ostley</title>" };
    // The format pads an empty string to 5000 letters x. With the 17 characters that follow, the
    // script is 5017 bytes long.
    std::string script { fmt::format("{:x>5000}export default 1;", "") };
    std::string index_packed { brotli(index) };
    std::string script_packed { brotli(script) };
    std::string corrupt { "\xff\xff\xff\xff" };
    // The rows have to stay sorted by path, or the constructor's call is refused. Two rows share
    // the same packed script and differ in the stored size, 5017 against 5016.
    std::vector<EmbeddedAsset> rows {
        { "/assets/broken.js", "text/javascript", corrupt, 10 },
        { "/assets/index-1a2b.js", "text/javascript", script_packed, script.size() },
        { "/assets/short.js", "text/javascript", script_packed, script.size() - 1 },
        { "/index.html", "text/html", index_packed, index.size() },
    };
    SmallTable() { EXPECT_TRUE(set_asset_table(rows).has_value()); }
};

}

TEST(AssetTable, ServesDecompressedBytesWithTheirContentType)
{
    SmallTable table;
    auto script = find_asset("/assets/index-1a2b.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->bytes, table.script);
    EXPECT_EQ(script->content_type, "text/javascript");
}

TEST(AssetTable, RootAndEmptyPathServeThePage)
{
    SmallTable table;
    // An empty path and "/" both stand for the page, and the leading slash may be missing.
    for (auto path : { "/", "", "/index.html", "index.html" }) {
        auto page = find_asset(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->bytes, table.index) << path;
        EXPECT_EQ(page->content_type, "text/html") << path;
    }
}

TEST(AssetTable, PathsOutsideTheTableAreNotFound)
{
    SmallTable table;
    // Apart from those forms a path has to match exactly: case counts, a query isn't cut off, and
    // doubled slashes and ".." are not resolved.
    for (auto path : { "/index.htm", "/index.html/", "/assets/", "/assets", "/INDEX.HTML", "//index.html",
             "/assets/index-1a2b.js?v=1", "/../index.html" })
        EXPECT_FALSE(find_asset(path)) << path;
}

TEST(AssetTable, BytesThatDoNotDecompressWholeAreNotServed)
{
    SmallTable table;
    // The path is in the table, so it is the decompression that fails here and not the lookup.
    EXPECT_FALSE(find_asset("/assets/broken.js"));
    // The stored size is one byte short of what the stream holds.
    EXPECT_FALSE(find_asset("/assets/short.js"));
}

TEST(AssetTable, RefusesATableItCannotSearch)
{
    std::string packed = brotli("x");
    struct Case {
        char const* name;
        std::vector<EmbeddedAsset> rows;
        char const* error;
    };
    // Paths have to rise strictly, so a duplicate fails with the same message as a wrong order,
    // and the message names the second row of the pair. The relative path stands alone in its
    // table, so order can't be what refuses it.
    std::vector<Case> cases {
        { "unsorted", { { "/b.js", "text/javascript", packed, 1 }, { "/a.js", "text/javascript", packed, 1 } },
            "asset table is not sorted by path at /a.js" },
        { "duplicate", { { "/a.js", "text/javascript", packed, 1 }, { "/a.js", "text/javascript", packed, 1 } },
            "asset table is not sorted by path at /a.js" },
        { "relative", { { "a.js", "text/javascript", packed, 1 } }, "asset path does not begin with \"/\": a.js" },
    };
    for (auto const& c : cases) {
        auto set = set_asset_table(c.rows);
        ASSERT_FALSE(set) << c.name;
        EXPECT_EQ(set.error().message, c.error) << c.name;
    }
}

TEST(AssetTable, AnEmptyTableServesNothing)
{
    // An empty table is accepted, and then even "/" finds no page.
    ASSERT_TRUE(set_asset_table({}));
    EXPECT_FALSE(find_asset("/"));
}

TEST(AssetTable, ContentTypesFollowTheExtension)
{
    struct Case {
        char const* path;
        char const* type;
    };
    // The last extension decides, in either case, so "x.js.map" is JSON. A dot in a folder name or
    // at the start of the file name doesn't begin an extension, and whatever is unknown falls back
    // to application/octet-stream.
    for (auto [path, type] : std::vector<Case> {
             { "/index.html", "text/html" },
             { "/assets/index-Ab12.js", "text/javascript" },
             { "/assets/chunk.mjs", "text/javascript" },
             { "/assets/index-Ab12.css", "text/css" },
             { "/vemra.svg", "image/svg+xml" },
             { "/assets/KaTeX_Main-Regular.woff2", "font/woff2" },
             { "/assets/KaTeX_Main-Regular.woff", "font/woff" },
             { "/assets/KaTeX_Main-Regular.ttf", "font/ttf" },
             { "/icons/32x32.PNG", "image/png" },
             { "/assets/x.json", "application/json" },
             { "/assets/x.wasm", "application/wasm" },
             { "/assets/x.js.map", "application/json" },
             { "/LICENSE", "application/octet-stream" },
             { "/.hidden", "application/octet-stream" },
             { "/assets.d/file", "application/octet-stream" },
             { "/file.unknown", "application/octet-stream" },
         })
        EXPECT_EQ(content_type_for(path), type) << path;
}
