#include "tasks/attachments.h"
#include "base/ascii.h"

#include "base/utf8.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/nofollow_fs.h"
#include "platform/regular_files.h"

#include "tasks/task_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace ostley::tasks {

namespace {

    constexpr std::size_t max_items = 20;
    constexpr std::uint64_t mb = 1'048'576;
    constexpr std::uint64_t max_total_mb = 1024;
    constexpr std::size_t sample_size = 8192;
    constexpr std::size_t name_limit = 100;
    constexpr std::size_t kept_extension = 10;

    // UTF-8 text as code points and back; the names come from JSON text, so they are valid.
    std::vector<char32_t> code_points(std::string_view text)
    {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < text.size();) {
            auto c = static_cast<unsigned char>(text[i]);
            std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
            char32_t code = n == 1 ? c : c & (0x7F >> n);
            for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            out.push_back(code);
            i += n;
        }
        return out;
    }

    std::string utf8(std::vector<char32_t> const& points, std::size_t from = 0, std::size_t count = std::string::npos)
    {
        std::string out;
        auto end = count == std::string::npos ? points.size() : std::min(points.size(), from + count);
        for (auto i = from; i < end; ++i) {
            auto c = points[i];
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    bool dropped_from_names(char32_t c)
    {
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    }

    bool is_white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
            || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    }



    bool engine_data_text(std::string_view path)
    {
        std::vector<std::string> parts;
        std::string part;
        auto flush = [&] {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        };
        for (char c : path) {
            if (c == '/' || c == '\\')
                flush();
            else
                part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        flush();
        if (!parts.empty() && parts.back() == "engine_plan.json")
            return true;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i] == ".nestrel" && parts[i + 1] == "engine")
                return true;
        }
        return false;
    }

    Result<void> write_whole(platform::Fd const& fd, std::string_view bytes)
    {
        if (auto written = platform::write_all(fd, bytes); !written)
            return fail(written.error().text);
        return {};
    }

    StagedAttachment record_for(std::string_view task_id, std::string name, AttachmentKind kind)
    {
        auto path = fmt::format(".nestrel/attachments/{}/{}", task_id, name);
        return StagedAttachment { std::move(name), std::move(path), std::move(kind.attachment_class), std::move(kind.mime) };
    }

    struct Staged {
        StagedAttachment record;
        std::uint64_t size { 0 };
    };

    Result<Staged> stage_file(platform::Folder const& folder, std::string_view task_id, std::string const& path)
    {
        if (is_engine_data_path(path))
            return fail(fmt::format("{}: not attached (Vemra engine data stays on this machine)", path));
        auto link_info = platform::path_status(path, platform::Links::NoFollow);
        if (!link_info)
            return fail(fmt::format("{}: file not found", path));
        if (link_info->kind == platform::EntryKind::Link)
            return fail(fmt::format("{}: symlinks are refused", path));
        // Not blocking: a FIFO or device is refused below instead of waited on. What was opened must
        // be what was looked at: a link swapped in meanwhile is refused, not followed.
        auto source = platform::open_path(path);
        if (!source)
            return fail(fmt::format("{}: cannot open ({})", path, source.error().text));
        auto info = platform::status_of(source->get());
        if (!info)
            return fail(fmt::format("{}: cannot open (its status could not be read)", path));
        if (info->device != link_info->device || info->inode != link_info->inode)
            return fail(fmt::format("{}: cannot open (refusing to follow a symlink or junction: {})", path, path));
        if (info->kind != platform::EntryKind::File)
            return fail(fmt::format("{}: not a regular file", path));
        auto size = info->size;
        std::string sample(static_cast<std::size_t>(std::min<std::uint64_t>(size, sample_size)), '\0');
        std::size_t got = 0;
        while (got < sample.size()) {
            auto n = TRY(platform::read_some(*source, sample.data() + got, sample.size() - got));
            if (n == 0)
                return fail("the file became shorter while it was read");
            got += n;
        }
        auto last = std::filesystem::path(path).filename().string();
        auto name = sanitize_attachment_name(is_utf8(last) ? last : "attachment");
        auto kind = sniff_attachment(sample);
        if (!kind)
            return fail(fmt::format("{}: {}", name, kind.error().message));
        TRY(check_attachment_size(name, kind->attachment_class, size));
        auto [out, final_name] = TRY(create_unique_attachment(folder, name));
        Staged staged { record_for(task_id, final_name, std::move(*kind)), size };
        auto written = [&]() -> Result<void> {
            TRY(write_whole(out, sample));
            std::array<char, 65536> buffer;
            for (;;) {
                auto n = TRY(platform::read_some(*source, buffer.data(), buffer.size()));
                if (n == 0)
                    return {};
                TRY(write_whole(out, std::string_view(buffer.data(), n)));
            }
        }();
        if (!written) {
            (void)folder.remove_file(final_name);
            return std::unexpected(written.error());
        }
        return staged;
    }

    Result<Staged> stage_pasted(platform::Folder const& folder, std::string_view task_id, AttachIn const& item)
    {
        if (!item.data_b64)
            return fail("an attachment needs a path or pasted data");
        std::string given = item.name.value_or("pasted");
        auto bytes = platform::base64_decode(trim_ascii(*item.data_b64));
        if (!bytes)
            return fail(fmt::format("{}: the pasted data is not valid", given));
        auto name = sanitize_attachment_name(given);
        auto kind = sniff_attachment(std::string_view(*bytes).substr(0, sample_size));
        if (!kind)
            return fail(fmt::format("{}: {}", name, kind.error().message));
        TRY(check_attachment_size(name, kind->attachment_class, bytes->size()));
        auto [out, final_name] = TRY(create_unique_attachment(folder, name));
        if (auto written = write_whole(out, *bytes); !written) {
            (void)folder.remove_file(final_name);
            return std::unexpected(written.error());
        }
        return Staged { record_for(task_id, final_name, std::move(*kind)), bytes->size() };
    }

}

std::string sanitize_attachment_name(std::string_view name)
{
    std::vector<char32_t> kept;
    for (auto c : code_points(name)) {
        if (dropped_from_names(c))
            continue;
        kept.push_back(c == '/' || c == '\\' ? U'_' : c);
    }
    auto first = std::ranges::find_if_not(kept, is_white_space);
    kept.erase(kept.begin(), first);
    while (!kept.empty() && is_white_space(kept.back()))
        kept.pop_back();
    auto text = utf8(kept);
    if (text.empty() || text == "." || text == "..")
        return "attachment";
    if (kept.size() <= name_limit)
        return text;
    std::vector<char32_t> tail;
    auto dot = std::find(kept.rbegin(), kept.rend(), U'.');
    if (dot != kept.rend() && dot.base() - 1 != kept.begin()) {
        tail.push_back(U'.');
        auto ext = dot.base();
        for (std::size_t k = 0; ext != kept.end() && k < kept_extension; ++ext, ++k)
            tail.push_back(*ext);
    }
    std::vector<char32_t> result(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(name_limit - tail.size()));
    result.insert(result.end(), tail.begin(), tail.end());
    return utf8(result);
}

Result<AttachmentKind> sniff_attachment(std::string_view s)
{
    auto starts = [&](std::string_view prefix) { return s.starts_with(prefix); };
    using namespace std::string_view_literals;
    if ((s.size() >= 4
            && (starts("\x7F" "ELF"sv) || starts("\xFE\xED\xFA\xCE"sv) || starts("\xFE\xED\xFA\xCF"sv) || starts("\xCE\xFA\xED\xFE"sv)
                || starts("\xCF\xFA\xED\xFE"sv) || starts("\xCA\xFE\xBA\xBE"sv)))
        || starts("MZ"))
        return fail("executable files are refused");
    auto kind = [](char const* c, char const* m) { return AttachmentKind { c, m }; };
    if (starts("\x89PNG"sv))
        return kind("image", "image/png");
    if (starts("\xFF\xD8\xFF"sv))
        return kind("image", "image/jpeg");
    if (starts("GIF8"))
        return kind("image", "image/gif");
    if (s.size() >= 12 && starts("RIFF") && s.substr(8, 4) == "WAVE")
        return kind("audio", "audio/wav");
    if (s.size() >= 12 && starts("RIFF") && s.substr(8, 4) == "WEBP")
        return kind("image", "image/webp");
    if (s.size() >= 8 && s.substr(4, 4) == "ftyp") {
        if (s.size() < 12)
            return kind("video", "video/mp4");
        auto brand = s.substr(8, 4);
        if (brand == "M4A " || brand == "M4B ")
            return kind("audio", "audio/mp4");
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "mif1" || brand == "msf1")
            return kind("image", "image/heic");
        if (brand == "qt  ")
            return kind("video", "video/quicktime");
        return kind("video", "video/mp4");
    }
    if (starts("\x1A\x45\xDF\xA3"sv))
        return kind("video", "video/webm");
    if (starts("ID3") || starts("OggS") || starts("fLaC"))
        return kind("audio", "audio/mpeg");
    if (auto at = s.find("%PDF-"); at != std::string_view::npos && at <= 1023)
        return kind("document", "application/pdf");
    if (starts("PK\x03\x04"sv))
        return kind("document", "application/zip");
    if (s.empty() || s.find('\0') != std::string_view::npos)
        return kind("file", "application/octet-stream");
    if (is_utf8(s.size() < 3 ? std::string_view() : s.substr(0, s.size() - 3)))
        return kind("document", "text/plain");
    return kind("file", "application/octet-stream");
}

Result<void> check_attachment_size(std::string_view name, std::string_view attachment_class, std::uint64_t size)
{
    std::uint64_t limit = attachment_class == "document" ? 50 : attachment_class == "image" ? 10 : attachment_class == "video" ? 500 : 100;
    if (size > limit * mb)
        return fail(fmt::format("{}: {} limit {} MB exceeded", name, attachment_class, limit));
    return {};
}

Result<std::pair<platform::Fd, std::string>> create_unique_attachment(platform::Folder const& folder, std::string_view name)
{
    std::string stem(name);
    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0 && name != "..") {
        stem = std::string(name.substr(0, dot));
        extension = fmt::format(".{}", name.substr(dot + 1));
    }
    for (int n = 1; n <= 999; ++n) {
        auto tried = n == 1 ? std::string(name) : fmt::format("{}-{}{}", stem, n, extension);
        auto file = folder.create_file(tried, 0600);
        if (file)
            return std::pair { std::move(*file), std::move(tried) };
        if (file.error().failure != platform::FileFailure::Exists)
            return fail(fmt::format("cannot write {}: {}", tried, file.error().text));
    }
    return fail(fmt::format("too many attachments named {}", name));
}

bool is_engine_data_path(std::string_view path)
{
    if (engine_data_text(path))
        return true;
    std::filesystem::path given(path);
    if (!given.has_parent_path() || !given.has_filename())
        return false;
    auto parent = platform::real_path(given.parent_path());
    if (!parent)
        return false;
    return engine_data_text((*parent / given.filename()).string());
}

Result<std::vector<StagedAttachment>> stage_attachments(
    std::filesystem::path const& workspace, std::string_view task_id, std::vector<AttachIn> const& items)
{
    if (items.size() > max_items)
        return fail(fmt::format("At most {} files per message", max_items));
    if (!valid_task_id(task_id))
        return fail("invalid task id");
    // The workspace is the user's own folder; what lies under its .nestrel/ may come from the
    // repository (a committed link), so that part is made and opened without following links.
    if (auto made = platform::make_folders(workspace); !made)
        return fail(fmt::format("cannot create the attachments folder: {}", made.error().text));
    auto relative = fmt::format(".nestrel/attachments/{}", task_id);
    auto opened = platform::open_folder_beneath(workspace.native(), relative, platform::CreateMissing::Yes);
    if (!opened)
        return fail(fmt::format("cannot create the attachments folder: {}", opened.error().message));
    auto adopted = platform::Folder::adopt(std::move(*opened), (workspace / relative).string());
    if (!adopted)
        return fail(fmt::format("cannot create the attachments folder: {}", adopted.error().text));
    auto const& folder = *adopted;
    std::vector<StagedAttachment> staged;
    std::uint64_t total = 0;
    auto undo = [&](Error failure) -> Result<std::vector<StagedAttachment>> {
        for (auto const& record : staged)
            (void)folder.remove_file(record.name);
        return std::unexpected(std::move(failure));
    };
    for (auto const& item : items) {
        auto one = item.path ? stage_file(folder, task_id, *item.path) : stage_pasted(folder, task_id, item);
        if (!one)
            return undo(std::move(one.error()));
        staged.push_back(std::move(one->record));
        total += one->size;
        if (total > max_total_mb * mb)
            return undo(Error(fmt::format("At most {} MB per message", max_total_mb)));
    }
    return staged;
}

}
