/*
 * Turns an image file into a base64 data URL under one of two sets of rules. A workspace image
 * must lie inside its workspace and is accepted by its name; a screenshot may lie anywhere, but
 * its first bytes must fit the type its extension claims. Both ways open the file once and then
 * ask kind, size and content of that opened file, not of its path. Size is tested before reading
 * and again on the bytes read.
 */
#include "analysis/image_reading.h"

#include "analysis/task_images.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/root_reads.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace ostley::analysis {

namespace {

    constexpr std::string_view outside_workspace = "image is outside the task workspace";

    std::string make_data_url(std::string_view mime, std::string_view bytes)
    {
        return fmt::format("data:{};base64,{}", mime, platform::base64_encode(bytes));
    }

    std::string file_name_of(std::string_view path)
    {
        auto slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }

    // Reads up to one byte past `limit`, so a file that grew past the limit after its size was
    // checked shows by its length.
    Result<std::string> read_capped(int fd, std::uint64_t limit)
    {
        auto bytes = platform::read_up_to(fd, limit + 1);
        if (!bytes)
            return fail(platform::system_error_text(bytes.error()));
        return std::move(*bytes);
    }

    std::optional<std::filesystem::path> resolved(std::string_view path)
    {
        auto canonical = platform::real_path(std::filesystem::path(path));
        if (!canonical)
            return std::nullopt;
        return std::move(*canonical);
    }

    // A type without a branch here gives false, so `read_image_file` refuses any extension beyond
    // these four even if the extension table knows it.
    bool has_signature(std::string_view mime, std::string_view bytes)
    {
        if (mime == "image/png")
            return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
        if (mime == "image/gif")
            return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
        if (mime == "image/jpeg")
            return bytes.starts_with("\xff\xd8\xff");
        // The type word sits in bytes 8 to 11, after "RIFF" and a four-byte size. The length test
        // comes first because `substr` throws when it starts past the end.
        if (mime == "image/webp")
            return bytes.size() > 11 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
        return false;
    }

}

Result<std::string> image_data_url(std::string_view workspace, std::string_view path)
{
    auto root = resolved(workspace);
    auto image = resolved(path);
    // A path that cannot be resolved gets the same words as one outside, so the answer does not
    // tell whether a file exists.
    if (!root || !image)
        return fail(std::string(outside_workspace));
    // Compares whole components. With the workspace "/w/t", the image "/w/tx/a.png" gives
    // "../tx/a.png" and is refused, where a plain prefix test would let it through.
    auto relative = image->lexically_relative(*root);
    if (relative.empty() || *relative.begin() == "..")
        return fail(std::string(outside_workspace));

    // The name that counts is the one of the file really read, not of a link to it.
    auto mime = image_mime_type(image->filename().string());
    if (!mime)
        return fail("not an image file");

    std::vector<std::string> components;
    // A path equal to the workspace itself gives ".", which is not a component to walk.
    for (auto const& part : relative)
        if (part != ".")
            components.push_back(part.string());
    auto opened = platform::join_no_symlink(root->string(), components);
    // Depends on the exact error text "symlink" from the walk; any other error is passed on in its
    // own words.
    if (!opened)
        return fail(opened.error().text == "symlink" ? std::string(outside_workspace) : opened.error().text);
    auto status = platform::status_of(opened->get());
    if (!status)
        return fail(platform::system_error_text(errno));
    if (status->kind != platform::EntryKind::File)
        return fail("not an image file");
    if (status->size > workspace_image_limit)
        return fail("image too large");
    auto bytes = TRY(read_capped(opened->get(), workspace_image_limit));
    if (bytes.size() > workspace_image_limit)
        return fail("image too large");
    return make_data_url(*mime, bytes);
}

Result<std::string> read_image_file(std::string_view path)
{
    // The type comes from the name as given, even for a link; the signature test at the end holds
    // the content to that type. SVG has no signature there and is turned away before the file is
    // opened.
    auto mime = image_mime_type(file_name_of(path));
    if (!mime || *mime == "image/svg+xml")
        return fail(fmt::format("not an image file: {}", path));
    auto cannot_read = [&](int error) { return fail(fmt::format("cannot read {}: {}", path, platform::system_error_text(error))); };

    // Non-blocking, so a FIFO given an image's name cannot stall the open; it is refused below.
    auto file = platform::open_path(std::string(path));
    if (!file)
        return fail(fmt::format("cannot read {}: {}", path, file.error().text));
    auto status = platform::status_of(file->get());
    if (!status)
        return cannot_read(errno);
    if (status->kind != platform::EntryKind::File)
        return fail(fmt::format("not an image file: {}", path));
    auto too_large = [&](std::uint64_t size) { return fail(fmt::format("image too large ({} bytes, max 8 MB)", size)); };
    // Exactly 8,000,000 bytes still pass. A file that grew after this test is reported below as
    // 8,000,001 bytes, because reading stops there.
    if (status->size > screenshot_limit)
        return too_large(status->size);
    auto bytes = read_capped(file->get(), screenshot_limit);
    if (!bytes)
        return fail(fmt::format("cannot read {}: {}", path, bytes.error().message));
    if (bytes->size() > screenshot_limit)
        return too_large(bytes->size());
    if (!has_signature(*mime, *bytes))
        return fail(fmt::format("{} is not a valid {} image", path, *mime));
    return make_data_url(*mime, *bytes);
}

Result<std::string> read_screenshot(std::string const& path)
{
    // A relative path would be read against the process's current folder.
    if (!path.starts_with('/'))
        return fail(fmt::format("not an absolute image path: {}", path));
    return read_image_file(path);
}

}
