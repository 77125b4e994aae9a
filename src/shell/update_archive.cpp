/*
 * Turns an uncompressed tar held in memory into a list of entries, then writes such a list beneath
 * a folder. read_tar_archive checks the whole archive before it returns, so a refusal comes before
 * lay_out_archive has anything to write. The entries hold views into the tar's bytes, so that
 * buffer has to outlive them until the layout is done. Long-name headers are not entries of their
 * own; they carry over to the entry that follows.
 */
#include "shell/update_archive.h"

#include <fmt/format.h>

#include <optional>

namespace ostley::shell {

namespace {

    constexpr std::size_t block = 512;

    // A name that fills its field has no terminating NUL; the search then finds nothing and the
    // full `length` is kept.
    std::string_view field(std::string_view header, std::size_t offset, std::size_t length)
    {
        auto text = header.substr(offset, length);
        return text.substr(0, text.find('\0'));
    }

    // Reads a numeric header field: leading spaces and NULs are skipped, and the first one after a
    // digit ends the number, so "0000644" and a NUL give 420. Another character, or no digit at
    // all, gives nothing.
    std::optional<std::uint64_t> octal(std::string_view text)
    {
        std::uint64_t value = 0;
        bool digits = false;
        for (char c : text) {
            if (c == ' ' || c == '\0') {
                if (digits)
                    break;
                continue;
            }
            // Tested before the multiplication: up to UINT64_MAX >> 3, value * 8 + 7 still fits.
            if (c < '0' || c > '7' || value > (UINT64_MAX >> 3))
                return std::nullopt;
            value = value * 8 + std::uint64_t(c - '0');
            digits = true;
        }
        if (!digits)
            return std::nullopt;
        return value;
    }

    bool checksum_holds(std::string_view header)
    {
        auto stored = octal(header.substr(148, 8));
        if (!stored)
            return false;
        std::uint64_t sum = 0;
        // The sum was made before the checksum was known, so its own eight bytes count as spaces.
        // The other bytes are added as unsigned; a signed char would lower the sum for names
        // outside ASCII.
        for (std::size_t i = 0; i < block; ++i)
            sum += (i >= 148 && i < 156) ? std::uint64_t(' ') : static_cast<unsigned char>(header[i]);
        return sum == *stored;
    }

    // The name as a relative path of plain components, nothing when it leaves the folder.
    std::optional<std::string> clean_path(std::string_view name)
    {
        if (name.starts_with('/') || name.find('\0') != std::string_view::npos)
            return std::nullopt;
        std::string path;
        while (!name.empty()) {
            auto slash = name.find('/');
            auto part = name.substr(0, slash);
            name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
            // Empty and "." components vanish, so "./a//b/" becomes "a/b" and "./" becomes an
            // empty path, which the caller has to handle.
            if (part.empty() || part == ".")
                continue;
            // Refused wherever it stands, so "a/../b" is turned down although it would stay inside
            // the folder.
            if (part == "..")
                return std::nullopt;
            if (!path.empty())
                path += '/';
            path += part;
        }
        return path;
    }

    // The "path" record of a pax extended header, when it has one.
    std::optional<std::string> pax_path(std::string_view records)
    {
        std::optional<std::string> path;
        // A record is its length, a space, key=value and a newline, and the length counts the
        // whole record with its own digits. In "17 path=dir/file" and a newline, the space is at
        // 2, the 14 bytes after it are the record, and "dir/file" remains. The last path record
        // wins.
        while (!records.empty()) {
            auto space = records.find(' ');
            if (space == std::string_view::npos)
                return std::nullopt;
            std::uint64_t length = 0;
            for (char c : records.substr(0, space)) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                length = length * 10 + std::uint64_t(c - '0');
            }
            // A length that does not reach past its own space would make the subtraction below
            // wrap.
            if (length <= space + 1 || length > records.size())
                return std::nullopt;
            auto record = records.substr(space + 1, length - space - 1);
            if (record.ends_with('\n'))
                record.remove_suffix(1);
            if (record.starts_with("path="))
                path = std::string(record.substr(5));
            records.remove_prefix(length);
        }
        return path;
    }

    // `why` continues the sentence after "The update's archive", so it has to start with a verb.
    std::unexpected<Error> refused(std::string_view why)
    {
        return fail(fmt::format("The update's archive {}. Nothing was installed.", why));
    }

}

Result<std::vector<ArchiveEntry>> read_tar_archive(std::string_view tar)
{
    std::vector<ArchiveEntry> entries;
    std::optional<std::string> long_name;
    std::size_t at = 0;
    while (true) {
        // Reaching the end of the data is an error, since a complete archive ends with a zero
        // block. An archive cut exactly between two entries is therefore refused too.
        if (at + block > tar.size())
            return refused("ends in the middle of an entry");
        auto header = tar.substr(at, block);
        if (header.find_first_not_of('\0') == std::string_view::npos)
            break;
        if (!checksum_holds(header))
            return refused("is damaged (a header's checksum does not hold)");
        auto size = octal(header.substr(124, 12));
        // Bounding the size by the archive's length first keeps the addition below from wrapping.
        if (!size || *size > tar.size())
            return refused("is damaged (an entry's size cannot be read)");
        std::size_t data_at = at + block;
        if (data_at + *size > tar.size())
            return refused("ends in the middle of an entry");
        auto data = tar.substr(data_at, *size);
        // Content is padded to whole blocks: 513 bytes take 1024, 512 take 512 and 0 take none.
        // The position moves on before the type is looked at, so each `continue` below lands on
        // the next header.
        at = data_at + (*size + block - 1) / block * block;

        char type = header[156];
        if (type == 'x') {
            long_name = pax_path(data);
            continue;
        }
        if (type == 'L') {
            long_name = std::string(data.substr(0, data.find('\0')));
            continue;
        }
        if (type == 'g')
            continue;

        std::string name;
        if (long_name) {
            name = std::move(*long_name);
            // Moving the string out leaves the optional engaged, so without the reset the
            // following entry would get this name too.
            long_name.reset();
        } else {
            name = std::string(field(header, 0, 100));
            // The prefix field exists only in the POSIX form, whose magic ends in a NUL; the
            // explicit length 6 keeps that NUL in the comparison. Prefix "a/b" and name "c" give
            // "a/b/c".
            if (header.substr(257, 6) == std::string_view("ustar\0", 6) && !field(header, 345, 155).empty())
                name = std::string(field(header, 345, 155)) + "/" + name;
        }
        auto path = clean_path(name);
        if (!path)
            return refused(fmt::format("names {}, outside its folder", name));
        bool is_folder = type == '5';
        bool is_file = type == '0' || type == '\0' || type == '7';
        if (!is_folder && !is_file)
            return refused(fmt::format("holds {}, which is neither a file nor a folder", name));
        // An archive made from "." starts with an entry for the folder itself, which already
        // exists, so it is passed over.
        if (path->empty()) {
            if (is_folder)
                continue;
            return refused("holds a file without a name");
        }
        // An unreadable mode counts as 0644, not executable. One execute bit, whether for owner,
        // group or others, is enough.
        auto mode = octal(header.substr(100, 8)).value_or(0644);
        entries.push_back({ std::move(*path), is_folder, is_file && (mode & 0111) != 0, is_file ? data : std::string_view() });
    }
    return entries;
}

Result<void> lay_out_archive(platform::Folder const& folder, std::vector<ArchiveEntry> const& entries,
    std::function<void(ArchiveEntry const&)> const& after_file)
{
    for (auto const& entry : entries) {
        auto slash = entry.path.rfind('/');
        std::string parent = slash == std::string::npos ? std::string() : entry.path.substr(0, slash);
        std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        // Parents are made on demand, so the archive need not list a folder before its files. For
        // "bin/tool" the parent is "bin" and the name "tool"; a top-level entry has an empty
        // parent.
        auto place = folder.open_folder(parent, platform::CreateMissing::Yes);
        if (!place)
            return fail(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(place.error())));
        if (entry.folder) {
            auto made = place->open_folder(name, platform::CreateMissing::Yes);
            if (!made)
                return fail(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(made.error())));
            continue;
        }
        auto file = place->create_file(name, entry.executable ? 0755 : 0644);
        // An existing file is taken to mean a repeated entry, which holds only when `folder`
        // starts out empty.
        if (!file && file.error().failure == platform::FileFailure::Exists)
            return refused(fmt::format("holds {} twice", entry.path));
        if (!file)
            return fail(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(file.error())));
        auto written = platform::write_all(*file, entry.bytes);
        // Flushed only if the write succeeded, so `written` keeps the first error.
        if (written)
            written = platform::sync_file(*file);
        if (!written)
            return fail(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(written.error())));
        // Called once the file's bytes are flushed; folders are not reported, and an empty
        // function is allowed.
        if (after_file)
            after_file(entry);
    }
    return {};
}

}
