/*
 * Measures, removes, copies and compares folder trees. Each walker holds an open folder and
 * reaches its entries by single names relative to that descriptor, without following symbolic
 * links. The path passed along serves the messages and, when measuring, the keys of the folder
 * totals. Measuring passes over what it cannot read, while the other operations report a failure.
 * Removal finishes the listing it is in and keeps the first failure, whereas copying and comparing
 * stop at once. Copying does not check its result; compare_trees is a separate call for that.
 */
#include "platform/fd_tree.h"

#include "base/path_text.h"
#include "platform/fd.h"
#include "platform/nofollow_fs.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ostley::platform {

namespace {

    // An entry can change between the look at its kind and the opening. With these flags the open
    // fails if a link or a file has taken the folder's place, so a walker cannot be led out of the
    // tree.
    constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

    // Seconds with the fraction kept: 100 s and 500000000 ns give 100.5. Times before 1970 count
    // as 0, which is also where a new maximum starts.
    double seconds_of(struct stat const& info)
    {
        if (info.st_mtim.tv_sec < 0)
            return 0;
        return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    }

    // A listing of an open folder, owning its own duplicate of the descriptor.
    class Listing {
    public:
        explicit Listing(int folder)
        {
            // closedir closes the descriptor it was given, so the listing works on a duplicate and
            // the caller's `folder` stays open for the calls that follow.
            int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
            if (copy >= 0) {
                m_dir = ::fdopendir(copy);
                // A failed fdopendir has not taken the descriptor over, so it must be closed here.
                if (!m_dir)
                    ::close(copy);
                else
                    ::rewinddir(m_dir); // the duplicate shares the offset of an earlier listing
            }
        }
        ~Listing()
        {
            if (m_dir)
                ::closedir(m_dir);
        }
        // A copy would close the same DIR twice.
        Listing(Listing const&) = delete;
        Listing& operator=(Listing const&) = delete;

        bool is_open() const { return m_dir != nullptr; }
        // The next name other than "." and ".."; nothing at the end.
        std::optional<std::string> next()
        {
            // Needs an open listing. The name is copied out because the next readdir may overwrite
            // the entry.
            while (auto* entry = ::readdir(m_dir)) {
                std::string_view name(entry->d_name);
                // Handing out these two would send the recursive walkers into the same folder
                // again or up into its parent.
                if (name != "." && name != "..")
                    return std::string(name);
            }
            return std::nullopt;
        }

    private:
        DIR* m_dir { nullptr };
    };

    // What the walkers of one measurement share: where folder totals go, and how many helper
    // threads may still be started.
    struct MeasureShared {
        // May be null, when no totals are wanted. Helpers insert into it at the same time, so
        // insertions hold `mutex`.
        FolderSizes* sizes { nullptr };
        std::mutex mutex;
        // Can dip below zero for a moment, while a walker that found no slot has yet to put its
        // count back.
        std::atomic<int> helpers { 0 };
    };

    // Measures what the open folder holds (its own length not counted) into `measure`.
    void measure_contents(
        int folder, dev_t device, std::string const& path, MeasureShared& shared, TreeMeasure& measure)
    {
        // The inner folders given to helper threads. They are collected after the block below has
        // closed the listing, and all of them before this function returns, because the helpers
        // use `shared` by reference.
        std::vector<std::pair<std::future<TreeMeasure>, std::string>> helped;
        {
            Listing listing(folder);
            // A folder that cannot be listed adds nothing to its parent and gets no entry in the
            // totals.
            if (!listing.is_open())
                return;
            while (auto name = listing.next()) {
                struct stat info { };
                if (::fstatat(folder, name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Done before the kind is looked at, so the time of a folder counts too, even of
                // one that is not entered below.
                measure.newest_mtime = std::max(measure.newest_mtime, seconds_of(info));
                if (!S_ISDIR(info.st_mode)) {
                    // Adds the length of the entry, not the disk space it takes. A link counts
                    // with its own length, and a file with two names in the tree counts twice.
                    measure.bytes += static_cast<std::uint64_t>(info.st_size);
                    continue;
                }
                // Another device number means something is mounted here; its contents are not part
                // of this tree.
                if (info.st_dev != device)
                    continue;
                Fd inner(::openat(folder, name->c_str(), folder_flags));
                if (!inner)
                    continue;
                auto inner_path = shared.sizes ? joined_path(path, *name) : std::string();
                // Takes the descriptor by value, so it closes when that folder is done, on
                // whichever thread. Each call sums into its own `part`, so the sums need no lock.
                auto measure_inner = [&shared, device, inner_path](Fd inner) {
                    TreeMeasure part;
                    measure_contents(inner.get(), device, inner_path, shared, part);
                    return part;
                };
                // fetch_sub answers the count before the subtraction. With 2 slots, the first two
                // callers see 2 and 1 and start a thread; the third sees 0, puts its count back
                // and measures on its own thread. Walkers racing here may start fewer helpers than
                // allowed, but not more.
                if (shared.helpers.fetch_sub(1) > 0) {
                    helped.emplace_back(std::async(std::launch::async, measure_inner, std::move(inner)), inner_path);
                    continue;
                }
                shared.helpers.fetch_add(1);
                auto part = measure_inner(std::move(inner));
                measure.bytes += part.bytes;
                measure.newest_mtime = std::max(measure.newest_mtime, part.newest_mtime);
            }
        }
        for (auto& [future, inner_path] : helped) {
            auto part = future.get();
            // The slot is free again once the result is collected.
            shared.helpers.fetch_add(1);
            measure.bytes += part.bytes;
            measure.newest_mtime = std::max(measure.newest_mtime, part.newest_mtime);
        }
        // Written after all inner folders are added, so a total covers the whole subtree: a
        // 10-byte file beside a folder holding 5 bytes gives 5 for the inner folder and 15 for
        // this one.
        if (shared.sizes) {
            std::lock_guard lock(shared.mutex);
            shared.sizes->insert_or_assign(path, measure.bytes);
        }
    }

    // Declared ahead because it and remove_listed call each other on the way down the tree.
    void remove_contents(int folder, dev_t device, std::string const& path, std::optional<std::string>& first_failure);

    // One listing of the folder, removing what it lists; answers how many entries went.
    std::size_t remove_listed(
        int folder, dev_t device, std::string const& path, std::optional<std::string>& first_failure)
    {
        // Keeps the first cause only. The loop goes on after a failure, so one stubborn entry does
        // not keep its neighbours from being removed.
        auto note = [&](std::string text) {
            if (!first_failure)
                first_failure = std::move(text);
        };
        std::size_t removed = 0;
        Listing listing(folder);
        if (!listing.is_open()) {
            note(fmt::format("could not list {}: {}", path, system_error_text(errno)));
            return 0;
        }
        while (auto name = listing.next()) {
            auto entry_path = joined_path(path, *name);
            struct stat info { };
            if (::fstatat(folder, name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry that is already gone is what removal wants, so ENOENT is no failure
                // here or below.
                if (errno != ENOENT)
                    note(fmt::format("could not read {}: {}", entry_path, system_error_text(errno)));
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                // A mount is left alone, and the note makes the whole removal answer with a
                // failure, since the folders above it cannot go either.
                if (info.st_dev != device) {
                    note(fmt::format("{} is on another device, so it is kept", entry_path));
                    continue;
                }
                Fd inner(::openat(folder, name->c_str(), folder_flags));
                if (!inner) {
                    if (errno != ENOENT)
                        note(fmt::format("could not open {}: {}", entry_path, system_error_text(errno)));
                    continue;
                }
                remove_contents(inner.get(), device, entry_path, first_failure);
                inner.reset();
                // Fails when something inside was kept, but the cause noted deeper down came first
                // and is the one reported.
                if (::unlinkat(folder, name->c_str(), AT_REMOVEDIR) == 0)
                    ++removed;
                else if (errno != ENOENT)
                    note(fmt::format("could not remove {}: {}", entry_path, system_error_text(errno)));
            } else if (::unlinkat(folder, name->c_str(), 0) == 0) {
                ++removed;
            } else if (errno != ENOENT) {
                note(fmt::format("could not remove {}: {}", entry_path, system_error_text(errno)));
            }
        }
        return removed;
    }

    // Removes everything inside the open folder; `path` names it in texts. A listing that runs while
    // its entries go may skip some, so the folder is listed again until a listing removes nothing.
    void remove_contents(int folder, dev_t device, std::string const& path, std::optional<std::string>& first_failure)
    {
        // With 3 removable entries the first pass answers 3 and the second answers 0, which ends
        // the loop. The failure is shared by the whole tree, so once one is noted, the folders
        // still to come get a single pass each.
        while (remove_listed(folder, device, path, first_failure) > 0 && !first_failure) { }
    }

    // Accepts a non-empty path that does not start at "/" and has no ".." step. Whole names are
    // compared, so "..a" passes while "a/../b" does not. Empty and "." steps pass too, which is
    // why the callers check the last name themselves.
    bool plain_relative(std::string_view relative)
    {
        if (relative.empty() || relative.front() == '/')
            return false;
        std::size_t start = 0;
        while (start <= relative.size()) {
            // Without a further "/", find answers npos and the end becomes the text's length:
            // "a/b" gives "a" from 0 to 1, then "b" from 2 to 3.
            auto end = std::min(relative.find('/', start), relative.size());
            auto name = relative.substr(start, end - start);
            if (name == "..")
                return false;
            start = end + 1;
        }
        return true;
    }

}

TreeMeasure measure_tree(std::filesystem::path const& top, FolderSizes* sizes, int helpers)
{
    TreeMeasure measure;
    struct stat info { };
    // A top that cannot be looked at is answered as not existing. A link as top is measured as the
    // link itself, not as what it points to.
    if (::lstat(top.c_str(), &info) != 0)
        return measure;
    measure.exists = true;
    measure.newest_mtime = seconds_of(info);
    if (!S_ISDIR(info.st_mode)) {
        measure.bytes = static_cast<std::uint64_t>(info.st_size);
        return measure;
    }
    // A folder that cannot be opened still answers that it exists, with its own time and 0 bytes.
    Fd folder(::open(top.c_str(), folder_flags));
    if (!folder)
        return measure;
    MeasureShared shared;
    shared.sizes = sizes;
    // These threads come on top of the calling one; with 0 the whole tree is measured on the
    // caller's thread.
    shared.helpers = helpers;
    TreeMeasure contents;
    measure_contents(folder.get(), info.st_dev, top.string(), shared, contents);
    measure.bytes = contents.bytes;
    measure.newest_mtime = std::max(measure.newest_mtime, contents.newest_mtime);
    return measure;
}

Result<void> remove_tree_beneath(std::string_view root, std::string_view relative)
{
    // "a/b//" becomes "a/b"; otherwise the last name would be empty. A text of slashes alone ends
    // up empty and is refused next.
    while (!relative.empty() && relative.back() == '/')
        relative.remove_suffix(1);
    if (!plain_relative(relative))
        return fail(fmt::format("{} is not a plain path inside {}", relative, root));
    // "a/b/c" splits into the parent "a/b" and the name "c"; a lone "c" has an empty parent part.
    auto cut = relative.rfind('/');
    std::string_view parent_part = cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
    std::string name(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    // "a/." would name the parent folder itself rather than an entry in it.
    if (name.empty() || name == ".")
        return fail(fmt::format("{} is not a plain path inside {}", relative, root));

    auto parent = open_folder_beneath(root, parent_part);
    if (!parent)
        return fail(std::move(parent.error().message));
    return remove_tree_in(parent->get(), name, joined_path(root, relative));
}

// `name` has to be a single entry name, as remove_tree_beneath makes sure before it calls; a name
// with slashes would be resolved through folders that are not checked here. `path` is used in
// texts only.
Result<void> remove_tree_in(int parent, std::string const& name, std::string const& path)
{
    struct stat parent_info { };
    struct stat info { };
    if (::fstat(parent, &parent_info) != 0)
        return fail(fmt::format("could not read the folder of {}: {}", path, system_error_text(errno)));
    // Nothing there counts as removed, so a removal can be repeated after it was cut short.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return fail(fmt::format("could not read {}: {}", path, system_error_text(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
            return fail(fmt::format("could not remove {}: {}", path, system_error_text(errno)));
        return {};
    }
    // The walk below compares entries with the device of this folder, so a mount at the top itself
    // has to be caught against the parent.
    if (info.st_dev != parent_info.st_dev)
        return fail(fmt::format("{} is on another device, so it is kept", path));
    Fd folder(::openat(parent, name.c_str(), folder_flags));
    if (!folder)
        return fail(fmt::format("could not open {}: {}", path, system_error_text(errno)));
    std::optional<std::string> failure;
    remove_contents(folder.get(), info.st_dev, path, failure);
    folder.reset();
    // Answered before the folder itself is tried, so the caller reads the real cause and not
    // merely that the folder is not empty.
    if (failure)
        return fail(std::move(*failure));
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fail(fmt::format("could not remove {}: {}", path, system_error_text(errno)));
    return {};
}

Result<void> remove_file_beneath(std::string_view root, std::string_view relative)
{
    // A trailing slash is refused here, not trimmed as in remove_tree_beneath, because it asks for
    // a folder.
    if (!plain_relative(relative) || relative.ends_with('/'))
        return fail(fmt::format("{} is not a plain path inside {}", relative, root));
    auto cut = relative.rfind('/');
    std::string_view parent_part = cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut);
    std::string name(cut == std::string_view::npos ? relative : relative.substr(cut + 1));
    if (name.empty() || name == "." || name == "..")
        return fail(fmt::format("{} is not a plain path inside {}", relative, root));
    auto parent = open_folder_beneath(root, parent_part);
    if (!parent) {
        struct stat missing { };
        // When the folder that failed to open does not exist, the file cannot exist either, and
        // that is success. A folder that is there but cannot be opened stays a failure.
        if (parent.error().failure == FolderFailure::System && ::lstat(parent.error().path.c_str(), &missing) != 0 && errno == ENOENT)
            return {};
        return fail(std::move(parent.error().message));
    }
    auto path = joined_path(root, relative);
    struct stat info { };
    if (::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return fail(fmt::format("could not read {}: {}", path, system_error_text(errno)));
    }
    if (S_ISDIR(info.st_mode))
        return fail(fmt::format("{} is a folder, not a file, so it is kept", path));
    if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail(fmt::format("could not remove {}: {}", path, system_error_text(errno)));
    return {};
}

}

namespace ostley::platform {

namespace {

    // readdir gives names in no fixed order. Sorting lets compare_contents match two folders by
    // comparing the lists, and makes a copy run in the same order each time.
    std::vector<std::string> sorted_names(int folder)
    {
        std::vector<std::string> names;
        Listing listing(folder);
        if (!listing.is_open())
            return names;
        while (auto name = listing.next())
            names.push_back(std::move(*name));
        std::ranges::sort(names);
        return names;
    }

    Result<std::string> link_target(int folder, std::string const& name, std::string const& path)
    {
        std::string target(4096, '\0');
        auto length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        // readlinkat cuts a long target without saying so, so a result that fills the buffer may
        // be incomplete and is refused; the longest target accepted is 4095 bytes.
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return fail(fmt::format("could not read the link {}: {}", path, system_error_text(errno)));
        target.resize(static_cast<std::size_t>(length));
        return target;
    }

    Result<void> copy_file(
        int from_folder, int to_folder, std::string const& name, struct stat const& info, std::string const& path)
    {
        // If a named pipe has taken the file's place, O_NONBLOCK keeps the open from waiting for a
        // writer.
        Fd source(::openat(from_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!source)
            return fail(fmt::format("could not open {}: {}", path, system_error_text(errno)));
        // O_EXCL makes an existing entry a failure, so nothing is overwritten. The umask cuts the
        // mode given here, which is why fchmod sets it again after the contents.
        Fd target(::openat(
            to_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777));
        if (!target)
            return fail(fmt::format("could not create the copy of {}: {}", path, system_error_text(errno)));
        char buffer[1 << 16];
        while (true) {
            auto got = ::read(source.get(), buffer, sizeof buffer);
            if (got < 0)
                return fail(fmt::format("could not read {}: {}", path, system_error_text(errno)));
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got;) {
                // A write may take less than it was given: if 40000 of 65536 bytes go, the next
                // round writes the other 25536 from offset 40000.
                auto written = ::write(target.get(), buffer + done, static_cast<std::size_t>(got - done));
                if (written < 0)
                    return fail(fmt::format("could not write the copy of {}: {}", path, system_error_text(errno)));
                done += written;
            }
        }
        ::fchmod(target.get(), info.st_mode & 07777);
        // Set after the last write, since each write would move the modification time again.
        timespec times[2] { info.st_atim, info.st_mtim };
        ::futimens(target.get(), times);
        if (::fsync(target.get()) != 0)
            return fail(fmt::format("could not write the copy of {}: {}", path, system_error_text(errno)));
        return {};
    }

    // Copies contents, modes, and access and modification times, but not owners; files that share
    // one inode become separate files. The first failure ends the copy and leaves in place what
    // was already made.
    Result<void> copy_contents(int from, int to, std::string const& path)
    {
        for (auto const& name : sorted_names(from)) {
            auto entry_path = joined_path(path, name);
            struct stat info { };
            if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(fmt::format("could not read {}: {}", entry_path, system_error_text(errno)));
            if (S_ISDIR(info.st_mode)) {
                // Created open to the owner, so that a folder whose original is read-only, such as
                // 0555, can still be filled. It gets its real mode once its contents are in.
                if (::mkdirat(to, name.c_str(), 0700) != 0)
                    return fail(
                        fmt::format("could not create the copy of {}: {}", entry_path, system_error_text(errno)));
                Fd inner_from(::openat(from, name.c_str(), folder_flags));
                Fd inner_to(::openat(to, name.c_str(), folder_flags));
                if (!inner_from || !inner_to)
                    return fail(fmt::format("could not open {}: {}", entry_path, system_error_text(errno)));
                TRY(copy_contents(inner_from.get(), inner_to.get(), entry_path));
                ::fchmod(inner_to.get(), info.st_mode & 07777);
                // Creating entries changes the folder's modification time, so its times can only
                // be set after everything inside is copied.
                timespec times[2] { info.st_atim, info.st_mtim };
                ::futimens(inner_to.get(), times);
            } else if (S_ISREG(info.st_mode)) {
                TRY(copy_file(from, to, name, info, entry_path));
            } else if (S_ISLNK(info.st_mode)) {
                // The link's text is copied as it stands, so a relative link in the copy is
                // resolved from the copy's own place.
                auto target = TRY(link_target(from, name, entry_path));
                if (::symlinkat(target.c_str(), to, name.c_str()) != 0)
                    return fail(
                        fmt::format("could not create the copy of {}: {}", entry_path, system_error_text(errno)));
                timespec times[2] { info.st_atim, info.st_mtim };
                ::utimensat(to, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
            } else {
                return fail(fmt::format("{} is neither a file, a folder nor a link, so it is not copied", entry_path));
            }
        }
        return {};
    }

    Result<void> same_file_bytes(int a_folder, int b_folder, std::string const& name, std::string const& path)
    {
        Fd a(::openat(a_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        Fd b(::openat(b_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!a || !b)
            return fail(fmt::format("could not open {}: {}", path, system_error_text(errno)));
        char left[1 << 16];
        char right[1 << 16];
        while (true) {
            auto got = ::read(a.get(), left, sizeof left);
            if (got < 0)
                return fail(fmt::format("could not read {}: {}", path, system_error_text(errno)));
            std::size_t have = 0;
            // A read of the copy may answer fewer bytes than asked, so it is repeated until it
            // matches the block from `a`. If the copy ends before that, it is shorter and differs.
            while (have < static_cast<std::size_t>(got)) {
                auto more = ::read(b.get(), right + have, static_cast<std::size_t>(got) - have);
                if (more <= 0)
                    return fail(fmt::format("{} differs in its copy", path));
                have += static_cast<std::size_t>(more);
            }
            // At the end of `a` the copy must be at its end too; one more byte there means it is
            // longer.
            if (got == 0)
                return ::read(b.get(), right, 1) == 0 ? Result<void> {}
                                                      : fail(fmt::format("{} differs in its copy", path));
            if (std::memcmp(left, right, static_cast<std::size_t>(got)) != 0)
                return fail(fmt::format("{} differs in its copy", path));
        }
    }

    Result<void> compare_contents(int a, int b, std::string const& path)
    {
        auto names = sorted_names(a);
        if (names != sorted_names(b))
            return fail(fmt::format("{} does not hold the same entries in its copy", path));
        for (auto const& name : names) {
            auto entry_path = joined_path(path, name);
            struct stat left { };
            struct stat right { };
            if (::fstatat(a, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0
                || ::fstatat(b, name.c_str(), &right, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(fmt::format("could not read {}: {}", entry_path, system_error_text(errno)));
            // Looks at the kind of entry only; differing permissions, owners or times do not count
            // as a difference.
            if ((left.st_mode & S_IFMT) != (right.st_mode & S_IFMT))
                return fail(fmt::format("{} is of another kind in its copy", entry_path));
            if (S_ISDIR(left.st_mode)) {
                Fd inner_a(::openat(a, name.c_str(), folder_flags));
                Fd inner_b(::openat(b, name.c_str(), folder_flags));
                if (!inner_a || !inner_b)
                    return fail(fmt::format("could not open {}: {}", entry_path, system_error_text(errno)));
                TRY(compare_contents(inner_a.get(), inner_b.get(), entry_path));
            } else if (S_ISLNK(left.st_mode)) {
                if (TRY(link_target(a, name, entry_path)) != TRY(link_target(b, name, entry_path)))
                    return fail(fmt::format("{} points elsewhere in its copy", entry_path));
            } else if (left.st_size != right.st_size) {
                // Unequal lengths settle the matter without reading either file.
                return fail(fmt::format("{} differs in its copy", entry_path));
            } else {
                TRY(same_file_bytes(a, b, name, entry_path));
            }
        }
        return {};
    }

}

Result<void> copy_tree(std::filesystem::path const& from, std::filesystem::path const& to)
{
    // The top has to be a folder itself; a link to one is refused.
    Fd source(::open(from.c_str(), folder_flags));
    if (!source)
        return fail(fmt::format("could not open {}: {}", from.string(), system_error_text(errno)));
    struct stat info { };
    ::fstat(source.get(), &info);
    // Fails when `to` already exists, so a copy is never mixed into an older folder. If a later
    // step fails, the unfinished copy stays at `to`.
    if (::mkdir(to.c_str(), 0700) != 0)
        return fail(fmt::format("could not create {}: {}", to.string(), system_error_text(errno)));
    Fd target(::open(to.c_str(), folder_flags));
    if (!target)
        return fail(fmt::format("could not open {}: {}", to.string(), system_error_text(errno)));
    TRY(copy_contents(source.get(), target.get(), from.string()));
    ::fchmod(target.get(), info.st_mode & 07777);
    // Comes last for the same reason as in copy_contents: filling the folder changes its times.
    timespec times[2] { info.st_atim, info.st_mtim };
    ::futimens(target.get(), times);
    ::fsync(target.get());
    return {};
}

// Success means the same names, kinds, link texts and file bytes throughout; the first difference
// ends the walk as a failure. Messages name entries by their path under `a`.
Result<void> compare_trees(std::filesystem::path const& a, std::filesystem::path const& b)
{
    Fd left(::open(a.c_str(), folder_flags));
    Fd right(::open(b.c_str(), folder_flags));
    if (!left || !right)
        return fail(fmt::format("could not open {}: {}", (left ? b : a).string(), system_error_text(errno)));
    return compare_contents(left.get(), right.get(), a.string());
}

}
