/*
 * Puts files into the freedesktop trash by two routes: one hands the path to GIO, the other writes
 * the trash record itself so that it can name a different origin. The second route claims a name
 * by creating its record, then renames the file to that same name, and takes the record away again
 * if the rename fails. It falls back to GIO when the trash folders or the record cannot be made,
 * or when the rename would cross file systems.
 */
#include "platform/recycle_bin.h"

#include "platform/fd.h"
#include "platform/system_error.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    // The Path key of a .trashinfo: the absolute path with every byte but unreserved ones and "/"
    // percent-encoded.
    std::string escaped_path(std::string_view path)
    {
        std::string text;
        // Bytes are taken as unsigned so that each one outside ASCII formats as two hex digits: a
        // space becomes %20 and "é" becomes %C3%A9.
        for (unsigned char c : path) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
                || c == '_' || c == '.' || c == '~';
            text += plain ? std::string(1, char(c)) : fmt::format("%{:02X}", c);
        }
        return text;
    }

    std::string deletion_date()
    {
        std::time_t now = std::time(nullptr);
        std::tm local { };
        ::localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        return text;
    }

    bool make_private_folder(std::filesystem::path const& folder)
    {
        struct stat info { };
        // An entry that already exists is accepted only if it is itself a folder; lstat does not
        // follow a link standing there. The mode applies only to a folder created here.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

}

Result<void> move_to_recycle_bin(std::filesystem::path const& path)
{
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "could not move to the trash";
    if (error)
        g_error_free(error);
    return fail(std::move(text));
}

Result<void> move_to_recycle_bin_as(std::filesystem::path const& path, std::filesystem::path const& origin)
{
    std::filesystem::path bin = std::filesystem::path(g_get_user_data_dir()) / "Trash";
    auto files = bin / "files";
    auto info = bin / "info";
    if (!make_private_folder(g_get_user_data_dir()) || !make_private_folder(bin) || !make_private_folder(files)
        || !make_private_folder(info))
        return move_to_recycle_bin(path);
    auto base = origin.filename().string();
    auto record = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", escaped_path(origin.string()), deletion_date());
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        // For "notes.txt" the names tried are "notes.txt", "notes.txt.2", "notes.txt.3" and so on.
        auto name = attempt == 1 ? base : fmt::format("{}.{}", base, attempt);
        auto info_path = info / (name + ".trashinfo");
        // O_EXCL makes creating the record the claim on the name, so two processes cannot both
        // take it.
        Fd file(::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) {
            if (errno == EEXIST)
                continue;
            return move_to_recycle_bin(path);
        }
        bool written = ::write(file.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size());
        file.reset();
        if (!written) {
            ::unlink(info_path.c_str());
            return move_to_recycle_bin(path);
        }
        // A file may lie in the trash without a record; RENAME_NOREPLACE then fails with EEXIST
        // instead of overwriting it, and the next name is tried.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (files / name).c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // Kept before unlink, which may change errno.
        int error = errno;
        ::unlink(info_path.c_str());
        if (error == EEXIST)
            continue;
        if (error == EXDEV)
            return move_to_recycle_bin(path);
        return fail(fmt::format("could not move {} to the trash: {}", path.string(), system_error_text(error)));
    }
    return fail(fmt::format("could not find a free name in the trash for {}", path.string()));
}

}
