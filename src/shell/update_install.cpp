/*
 * Replaces the running install with a newer release, and finds the executable a restart should
 * start afterwards. install_update passes its gates in a fixed order: the install must be
 * replaceable, the key readable, the release acceptable and the lock free before download fetches
 * the archive into memory, and the signature must verify before the archive is decompressed or
 * parsed. switch_to then does the disk work below one open root folder. What outlives the process
 * is kept on disk as version folders and the link, which install_layout reads afresh on each call.
 */
#include "shell/update_install.h"

#include "json/writer.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/http.h"
#include "platform/install_links.h"
#include "shell/update_archive.h"
#include "shell/update_check.h"
#include "shell/update_signature.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace ostley::shell {

namespace fs = std::filesystem;

namespace {

    constexpr std::uint64_t download_limit = 1024ull * 1024 * 1024;
    constexpr std::size_t unpacked_limit = 2048ull * 1024 * 1024;
    constexpr std::string_view next_link_name = ".current-next";
    // switch_to builds its folder name from this prefix and clear_old_versions recognises
    // leftovers by it. folder_name_for refuses a leading dot, so a version cannot collide with
    // this or the other dotted names here.
    constexpr std::string_view staging_prefix = ".incoming-";
    constexpr std::string_view lock_name = ".update.lock";
    constexpr std::string_view nothing_installed = " Nothing was installed.";

    std::unexpected<Error> refused(std::string message)
    {
        return fail(message + std::string(nothing_installed));
    }

    // A version names a folder: letters, digits and . + - _, not starting with a dot.
    bool folder_name_for(std::string_view version)
    {
        return !version.empty() && version.size() <= 64 && version.front() != '.'
            && std::ranges::all_of(version, [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-'
                       || c == '_';
               });
    }

    // Guards what the "current" link names: a slash, "." or ".." could lead out of the install
    // root or back to the root itself.
    bool single_name(std::string_view name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
    }

    bool installed_for_the_system(fs::path const& executable)
    {
        // The closing slash in each prefix keeps a folder such as /optional from matching /opt.
        auto text = executable.string();
        return (text.starts_with("/usr/") && !text.starts_with("/usr/local/")) || text.starts_with("/opt/") || text.starts_with("/snap/")
            || text.starts_with("/nix/") || text.starts_with("/app/");
    }

    std::string progress_payload(std::string_view version, std::string_view stage, std::optional<std::uint64_t> downloaded,
        std::optional<std::uint64_t> total)
    {
        auto payload = json::Value::object();
        payload.set("version", version);
        payload.set("stage", stage);
        // Without a byte count both members are left out, as in the "install" stage; with a count
        // but no known total, "total" is still set, to a default json::Value.
        if (downloaded) {
            payload.set("downloaded", *downloaded);
            payload.set("total", total ? json::Value(*total) : json::Value());
        }
        return json::write_compact(payload);
    }

    std::string hex(std::string_view bytes)
    {
        std::string out;
        for (unsigned char c : bytes)
            out += fmt::format("{:02x}", c);
        return out;
    }

    Result<std::string> download(InstallRequest const& request, ReleaseRecord const& release)
    {
        auto report = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            if (request.progress)
                request.progress(progress_payload(release.version, "download", received, total));
        };
        std::uint64_t last_reported = 0;
        // The limit leaves room for one byte more than the record's size: for a size of 1000 it is
        // 1001, so a body that is too long can be told from one that fits.
        platform::http::Request get {
            .method = "GET",
            .url = release.url,
            .headers = { { "Accept", "application/octet-stream" } },
            .timeout = std::chrono::minutes(30),
            .connect_timeout = std::chrono::seconds(30),
            .max_response_bytes = std::size_t(release.size ? std::min(*release.size + 1, download_limit) : download_limit),
            .accept_gzip = false,
            .on_progress =
                [&](std::uint64_t received, std::optional<std::uint64_t> announced) {
                    // The record's size goes before the one the server announces. A total of
                    // 50,000,000 gives steps of 500,000 bytes; a total of 40 gives 40 / 100 = 0,
                    // raised to 1.
                    auto total = release.size ? release.size : announced;
                    // A step of a hundredth (or of 256 KiB while the size is unknown) is enough for a bar.
                    auto step = std::max<std::uint64_t>(total ? *total / 100 : 0, total ? 1 : 256 * 1024);
                    // The second test sends the last report even when less than a step has arrived
                    // since the one before, so that the bar reaches its end.
                    if (received - last_reported >= step || (total && received == *total)) {
                        last_reported = received;
                        report(received, total);
                    }
                },
        };
        report(0, release.size);
        auto response = platform::http::send(get);
        if (!response)
            return refused(fmt::format("The update could not be downloaded: {}.", response.error().message));
        if (response->status != 200)
            return refused(fmt::format("The update's download was answered with status {}.", response->status));
        std::uint64_t received = response->body.size();
        auto announced = response->header("content-length");
        std::optional<std::uint64_t> announced_size;
        if (announced) {
            std::uint64_t value = 0;
            // The number must fill the whole header: "120 bytes" leaves announced_size empty,
            // which the comparison with `received` below counts as a mismatch.
            if (auto [end, error] = std::from_chars(announced->data(), announced->data() + announced->size(), value);
                error == std::errc() && end == announced->data() + announced->size())
                announced_size = value;
        }
        // A download larger than the record's size ends as soon as it passes it.
        if (release.size && (received > *release.size || (announced_size && *announced_size > *release.size)))
            return refused(fmt::format("The update's download is larger than the {} bytes its release record gives.", *release.size));
        // Comes after the size test, so a body that ran past the record's size is reported as too
        // large, not as cut short. Without a content-length header, body_error alone can show a
        // cut here.
        if (response->body_error || (announced && announced_size != received))
            return refused(fmt::format("The update's download was cut short after {} bytes{}.", received,
                announced ? fmt::format(" of {}", *announced) : std::string()));
        if (release.size && received != *release.size)
            return refused(fmt::format("The update's download has {} bytes where its release record gives {}.", received, *release.size));
        return std::move(response->body);
    }

    // Removes the version folders neither in use nor running, and what an interrupted install left.
    void clear_old_versions(platform::Folder const& root, InstallLayout const& layout, std::string_view installed)
    {
        auto entries = root.list();
        if (!entries)
            return;
        for (auto const& entry : *entries) {
            if (entry.kind != platform::EntryKind::Folder || entry.name == installed || entry.name == layout.running)
                continue;
            // A folder with neither the staging prefix nor the program inside is left alone. With
            // 1.1.0, 1.2.0 (running) and 1.3.0 (just installed), 1.1.0 goes, while 1.2.0 stays for
            // the process still using it.
            bool leftover = entry.name.starts_with(staging_prefix);
            bool version_folder = root.status(entry.name + "/" + std::string(update_executable_name)).has_value();
            if (leftover || version_folder)
                (void)root.remove_tree(entry.name);
        }
    }

    // The caller has checked that request.version equals the release's version and can name a
    // folder, so it serves here as both folder name and link text.
    Result<void> switch_to(platform::Folder const& root, InstallLayout const& layout, InstallRequest const& request,
        std::vector<ArchiveEntry> const& entries)
    {
        // Six random bytes become 12 hex digits, as in ".incoming-1.4.0-0a1b2c3d4e5f", so a
        // leftover of the same version does not block a new try.
        auto random = TRY(platform::random_bytes(6));
        auto staging = std::string(staging_prefix) + request.version + "-" + hex(random);
        if (auto made = root.make_folder(staging, 0755); !made)
            return refused(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(made.error())));
        // The result is dropped because clear_old_versions finds whatever is left by its prefix
        // after a later successful install.
        auto drop_staging = [&] { (void)root.remove_tree(staging); };
        auto staged = root.open_folder(staging);
        if (!staged) {
            drop_staging();
            return refused(fmt::format("The update could not be unpacked: {}.", platform::file_error_text(staged.error())));
        }
        bool first = true;
        auto laid = lay_out_archive(*staged, entries, [&](ArchiveEntry const&) {
            if (first && request.at_step)
                request.at_step("unpacking");
            first = false;
        });
        if (!laid) {
            drop_staging();
            return std::unexpected(laid.error());
        }
        (void)platform::sync_file(staged->fd());
        if (request.at_step)
            request.at_step("unpacked");

        // A folder of this version left by an install that ended before its switch is not in use.
        if (root.status(request.version))
            (void)root.remove_tree(request.version);
        // The folder gets its version's name only after every entry has been laid out. With
        // Replace::No the rename fails if an old folder of that name could not be removed above.
        if (auto moved = root.rename(staging, root, request.version, platform::Replace::No); !moved) {
            drop_staging();
            return refused(fmt::format("The new version folder could not be made: {}.", platform::file_error_text(moved.error())));
        }
        (void)platform::sync_file(root.fd());

        (void)root.remove_file(next_link_name);
        // The link is made under a second name because a rename can then put it over the old one
        // with no moment without a "current". Its text is the bare version, the single name
        // install_layout accepts. If this fails, the new folder stays unused until a later install
        // replaces or clears it.
        if (auto linked = platform::make_link(root, next_link_name, request.version); !linked)
            return refused(fmt::format("The switch to the new version could not be prepared: {}.", platform::file_error_text(linked.error())));
        if (request.at_step)
            request.at_step("switching");
        // The one step that changes which version starts: a rename over the old link.
        if (auto switched = root.rename(next_link_name, root, current_link_name, platform::Replace::Yes); !switched) {
            (void)root.remove_file(next_link_name);
            return refused(fmt::format("The switch to the new version failed: {}.", platform::file_error_text(switched.error())));
        }
        (void)platform::sync_file(root.fd());
        // Runs after the switch, so older versions are kept while the install can still fail;
        // trouble in the clearing does not turn a finished switch into an error.
        clear_old_versions(root, layout, request.version);
        return {};
    }

}

std::optional<InstallLayout> install_layout(fs::path const& executable)
{
    if (executable.filename() != update_executable_name)
        return std::nullopt;
    auto version_folder = executable.parent_path();
    auto root_path = version_folder.parent_path();
    // A program directly under "/" has "/" as its version folder, whose parent is "/" again, and a
    // bare file name has no parent at all; neither has a root beside it to hold "current".
    if (version_folder.empty() || root_path.empty() || root_path == version_folder)
        return std::nullopt;
    auto root = platform::Folder::open(root_path);
    if (!root)
        return std::nullopt;
    auto current = platform::link_target(*root, current_link_name);
    if (!current || !single_name(*current))
        return std::nullopt;
    return InstallLayout { root_path, version_folder.filename().string(), *current };
}

Result<InstallLayout> replaceable_install(fs::path const& executable)
{
    if (executable.empty())
        return fail("The program's own path is unknown, so the updater cannot replace it.");
    auto layout = install_layout(executable);
    // Tested before the missing layout, so a program in /usr/bin gets the package manager's advice
    // and not the one for build folders. An install elsewhere that fails the ownership test counts
    // as the system's too.
    if (installed_for_the_system(executable) || (layout && !platform::owned_and_writable(layout->root)))
        return fail(fmt::format("Vemra Ostley at {} was installed for the whole system, not in a folder of yours, so the updater does not "
                                "replace it. Update it with the system's package manager.",
            executable.string()));
    if (!layout)
        return fail(fmt::format("Vemra Ostley runs from {}, a build folder, which the updater does not replace. Build the new version there, "
                                "or install it with cmake --install to receive updates.",
            executable.parent_path().string()));
    return *layout;
}

Result<void> install_update(InstallRequest const& request)
{
    auto layout = TRY(replaceable_install(request.executable));
    // An earlier update has switched the link while this process kept running. With 1.3.0 running
    // and 1.4.0 current, a request for 1.4.0 succeeds without a download, and one for 1.5.0 asks
    // for a restart.
    if (layout.current != layout.running) {
        if (layout.current == request.version)
            return {};
        return fail(fmt::format("The install was switched to v{} meanwhile; restart Vemra Ostley before updating it.", layout.current));
    }
    // Read before the release is fetched, so a build without a usable key stops without asking the
    // service.
    auto key = TRY(read_minisign_key(request.settings.public_key));
    auto release = TRY(fetch_newer_release(request.settings, request.current_version));
    if (!release)
        return refused("The update service offers no newer release now.");
    // The service may have moved on since the page was offered its version. The equality also lets
    // the folder name check below stand for request.version, which switch_to uses.
    if (release->version != request.version)
        return refused(fmt::format("The update service now offers v{} instead of v{}; check for updates again.", release->version, request.version));
    if (!folder_name_for(release->version))
        return refused(fmt::format("The release record's version {} cannot name a folder.", release->version));
    if (release->signature.empty())
        return refused(fmt::format("The release record of v{} carries no signature.", release->version));
    if (auto address = check_update_address(release->url, "update's download address"); !address)
        return refused(address.error().message);

    auto root = platform::Folder::open(layout.root);
    if (!root)
        return fail(fmt::format("The install folder cannot be opened: {}.", platform::file_error_text(root.error())));
    auto lock = root->open_append(lock_name, 0600);
    // A lock file that could not be opened counts as not held. `lock` stays in scope until the
    // function returns, so it spans the download, the unpacking and the switch.
    auto held = lock ? platform::lock_file(*lock, platform::LockWait::No) : platform::FileResult<bool>(false);
    if (!lock || !held || !*held)
        return fail("Another update of this install is under way.");

    auto archive = TRY(download(request, *release));
    if (auto verified = verify_minisign(archive, release->signature, key); !verified)
        return refused(verified.error().message);
    if (request.progress)
        request.progress(progress_payload(release->version, "install", std::nullopt, std::nullopt));

    auto tar = platform::http::gzip_decompress(archive, unpacked_limit);
    if (!tar)
        return refused(fmt::format("The update's archive cannot be unpacked ({}).", tar.error().message));
    auto entries = TRY(read_tar_archive(*tar));
    // The path must equal the program's name exactly, so a copy in a subfolder does not count:
    // relaunch_target looks for the program directly in the version folder.
    bool has_program = std::ranges::any_of(entries, [](ArchiveEntry const& entry) {
        return !entry.folder && entry.executable && entry.path == update_executable_name;
    });
    if (!has_program)
        return refused(fmt::format("The update's archive holds no {} program.", update_executable_name));
    return switch_to(*root, layout, request, entries);
}

std::optional<fs::path> relaunch_target(fs::path const& executable)
{
    auto layout = install_layout(executable);
    if (!layout || layout->current == layout->running)
        return std::nullopt;
    auto target = layout->root / layout->current / update_executable_name;
    // The link may name a folder whose program is missing or not executable; the caller then gets
    // nothing instead of a path that cannot start.
    if (!platform::is_executable_file(target))
        return std::nullopt;
    return target;
}

}
