/*
 * Collects a project's source texts in memory within limits on depth, file count and bytes.
 * walk_source_files opens the root and starts a Walker, whose visit recurses through folders and
 * hands each accepted name to take_file. All levels add to one SourceWalk, so the limits hold for
 * the whole walk and the order of the listing decides which files get in.
 */
#include "analysis/source_walk.h"

#include "analysis/languages.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "tools/text.h"

#include <algorithm>
#include <array>

namespace ostley::analysis {

namespace {

    // The root has depth 0, so a file can sit below at most twelve nested folders.
    constexpr int deepest_listed = 12;

    constexpr std::array skipped_folders = { "tmp", "log", ".git", "dist", "venv", "build", ".venv", "target", "vendor",
        ".bundle", "storage", "__pycache__", ".mypy_cache", "node_modules" };

    // Names match exactly and with case: `build` is skipped, `Build` is walked.
    bool is_skipped_folder(std::string_view name)
    {
        return name.starts_with('.') || std::ranges::find(skipped_folders, name) != skipped_folders.end();
    }

    bool is_full(SourceWalk const& walk)
    {
        return walk.files.size() > source_file_limit - 1 || walk.total > source_byte_limit - 1;
    }

    struct Walker {
        FsGuard const& guard;
        dev_t device;
        SourceWalk walk;

        // Reads the candidate only when its size can still fit: a file larger than what is left of
        // the budget would be dropped after the read anyway, and may be gigabytes of generated text.
        void take_file(int folder, std::string const& name, std::string rel)
        {
            auto file = platform::open_file_at(folder, name);
            // The file is opened first and its status taken from the descriptor, so the kind and
            // size checked belong to the very file that is read.
            if (!file) {
                ++walk.unreadable;
                return;
            }
            auto status = platform::status_of(file->get());
            if (!status) {
                ++walk.unreadable;
                return;
            }
            if (status->kind != platform::EntryKind::File)
                return; // a FIFO or a device given a source name is never opened for reading
            auto size = status->size;
            // Files that do not fit are not counted as unreadable, and the walk goes on: with
            // 7,999,000 bytes held, a file of 2,000 is passed over but a later one of 500 is
            // taken.
            if (walk.files.size() > source_file_limit - 1 || walk.total + size > source_byte_limit)
                return;
            // One byte more than the known size is enough to notice growth, and keeps the read
            // bounded however fast the file grows.
            auto text = platform::read_up_to(file->get(), size + 1);
            if (!text || !is_utf8(*text)) {
                ++walk.unreadable;
                return;
            }
            if (walk.total + text->size() > source_byte_limit)
                return; // it grew since its size was read
            walk.total += text->size();
            walk.files.push_back(SourceFile { std::move(rel), std::move(*text) });
        }

        void visit(int folder, std::string const& prefix, int depth)
        {
            if (depth > deepest_listed || is_full(walk))
                return;
            auto entries = platform::read_folder_entries(folder);
            if (!entries)
                return;
            for (auto const& entry : *entries) {
                if (entry.kind == platform::EntryKind::Link)
                    continue;
                // The decoded name serves the rules and the reported path. Opening uses the raw
                // entry.name, because decoding may have replaced bytes.
                auto name = tools::decode_utf8_lossy(entry.name);
                auto rel = prefix.empty() ? name : prefix + "/" + name;
                if (entry.kind == platform::EntryKind::Folder) {
                    // Refusing a folder here prunes everything beneath it, so no file inside is
                    // checked or opened.
                    if (is_skipped_folder(name) || secret_deny_check(guard, rel, true))
                        continue;
                    if (auto sub = platform::enter_subfolder(folder, entry.name, device))
                        visit(sub->get(), rel, depth + 1);
                    continue;
                }
                if (!language_of_extension(name) || secret_deny_check(guard, rel, false))
                    continue;
                take_file(folder, entry.name, std::move(rel));
            }
        }
    };

}

SourceWalk walk_source_files(FsGuard const& guard)
{
    auto root = platform::open_walk_root(guard.root);
    // A root that cannot be opened gives the same empty result as a project without source files.
    if (!root)
        return {};
    Walker walker { guard, root->device, {} };
    walker.visit(root->folder.get(), "", 0);
    return std::move(walker.walk);
}

}
