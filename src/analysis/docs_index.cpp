/*
 * Collects a project's documents into a snapshot and keeps account of what was left out and why.
 * collect_docs_snapshot reads the root's ignore file, then DocsWalker descends through open folder
 * handles and check_candidate admits or rejects each document that remains. Ignored, denied and
 * non-document files pass silently; other rejected documents are recorded under a reason, which
 * docs_snapshot_stats turns into counts. docs_consent_denied stands apart: the collector does not
 * call it, so a caller that needs the answer has to ask.
 */
#include "analysis/docs_index.h"

#include "analysis/text_rules.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/regular_files.h"
#include "base/unicode_text.h"
#include "tools/text.h"
#include "worktrees/secret_paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ostley::analysis {

namespace {

    constexpr int deepest_folder = 24;
    constexpr std::size_t longest_path = 512;
    constexpr std::array doc_endings = { ".md", ".markdown", ".mdx", ".txt", ".rst" };

    constexpr std::uint64_t settings_file_limit = 1'048'576;

    // A regular file's text (a FIFO or device under its name never read); nothing otherwise.
    std::optional<std::string> read_small_text(std::filesystem::path const& path)
    {
        auto file = platform::open_regular_file(path);
        if (!file)
            return std::nullopt;
        auto text = platform::read_rest(*file, settings_file_limit);
        if (!text || !is_utf8(*text))
            return std::nullopt;
        return std::move(*text);
    }

    bool has_control(std::string_view text)
    {
        // Text that is not UTF-8 counts as having one, so is_bad_path rejects it.
        auto scalars = decode_utf8(text);
        if (!scalars)
            return true;
        return std::ranges::any_of(*scalars, [](char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); });
    }

    bool is_bad_path(std::string_view rel)
    {
        if (rel.empty() || scalar_count(rel) > longest_path)
            return true;
        if (rel.find_first_of("\\:") != std::string_view::npos || rel.front() == '/' || has_control(rel))
            return true;
        std::size_t start = 0;
        while (true) {
            auto slash = rel.find('/', start);
            // An empty segment covers both a//b and a trailing slash: for "a/" the last round
            // takes the text from position 2, which is empty.
            auto segment = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (segment.empty() || segment == "." || segment == "..")
                return true;
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return !is_doc_path(last_component(rel));
    }

    struct DocsWalker {
        // A reference, so the caller's list must outlive the walker.
        std::vector<std::string> const& skip_folders;
        std::vector<std::string> patterns;
        // Must be set before visit, as each descent hands it to enter_subfolder.
        dev_t device;
        DocsSnapshot snapshot;

        void record_docs_skip(std::string const& reason, std::string const& rel)
        {
            ++snapshot.skip_counts[reason];
            snapshot.skip_paths[reason].push_back(rel);
        }

        // Secret files and credential folders: never sent, whatever the ignore file says.
        static bool denied(std::string const& rel, worktrees::EntryKind kind)
        {
            return worktrees::builtin_deny_reason(rel, kind).has_value();
        }

        bool ignored(std::string_view rel) const
        {
            // "*.txt" compares endings without regard to case, anywhere in the tree. Another
            // pattern is a path from the root, matched exactly: docs/api covers docs/api and
            // docs/api/x.md, but neither docs/apix.md nor src/docs/api.
            for (auto const& pattern : patterns) {
                if (pattern.starts_with("*.")) {
                    if (lower_unicode(rel).ends_with(lower_unicode(std::string_view(pattern).substr(1))))
                        return true;
                } else if (rel == pattern || (rel.starts_with(pattern) && rel.size() > pattern.size() && rel[pattern.size()] == '/')) {
                    return true;
                }
            }
            return false;
        }

        void check_candidate(int folder, std::string const& name, std::string const& rel)
        {
            if (is_bad_path(rel))
                return record_docs_skip("bad_path", rel);
            auto file = platform::open_file_at(folder, name);
            if (!file)
                return record_docs_skip("unreadable", rel);
            auto status = platform::status_of(file->get());
            if (!status || status->kind != platform::EntryKind::File)
                return record_docs_skip("unreadable", rel);
            if (status->size > docs_document_limit)
                return record_docs_skip("too_large", rel);
            // Four extra bytes: three for a byte order mark taken off below and one to notice a
            // file that grew after its size was checked. Without them such a file would be cut and
            // pass as complete.
            auto bytes = platform::read_up_to(file->get(), docs_document_limit + 4);
            if (!bytes)
                return record_docs_skip("unreadable", rel);
            std::string_view text(*bytes);
            if (text.find('\0') != std::string_view::npos)
                return record_docs_skip("binary", rel);
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3);
            if (!is_utf8(text))
                return record_docs_skip("binary", rel);
            if (text.size() > docs_document_limit)
                return record_docs_skip("too_large", rel);
            // The walk goes on after this, so when only the byte total stands in the way a smaller
            // document further on may still fit.
            if (snapshot.documents.size() >= docs_snapshot_doc_limit || snapshot.total + text.size() > docs_snapshot_byte_limit)
                return record_docs_skip("cap", rel);
            snapshot.total += text.size();
            snapshot.documents.push_back(DocsDocument { rel, std::string(text) });
        }

        void visit(int folder, std::string const& prefix, int depth)
        {
            // The root is depth 0, so folders down to 24 levels below it are read and deeper ones
            // are passed over without a record. The bound also limits the open handles, as each
            // level holds its own while those below are visited.
            if (depth > deepest_folder)
                return;
            auto entries = platform::read_folder_entries(folder);
            if (!entries)
                return;
            // Sorted so that an unchanged tree gives the same snapshot each time, also when the
            // caps leave documents out.
            std::ranges::sort(*entries, {}, &platform::FolderEntry::name);
            for (auto const& entry : *entries) {
                // The decoded name serves paths and rules; opening uses entry.name, since decoding
                // may have replaced bytes.
                auto name = tools::decode_utf8_lossy(entry.name);
                auto rel = prefix.empty() ? name : prefix + "/" + name;
                // Tested first, so an ignored folder is not entered and nothing in it is recorded
                // as skipped.
                if (ignored(rel))
                    continue;
                if (entry.kind == platform::EntryKind::Folder) {
                    // The dot rule is for folders alone; a document such as .notes.md goes on to
                    // the checks below.
                    if (name.starts_with('.') || std::ranges::find(skip_folders, name) != skip_folders.end())
                        continue;
                    if (denied(rel, worktrees::EntryKind::Folder))
                        continue;
                    if (auto sub = platform::enter_subfolder(folder, entry.name, device))
                        visit(sub->get(), rel, depth + 1);
                    continue;
                }
                bool document = is_doc_path(name);
                if (entry.kind == platform::EntryKind::Link) {
                    if (document)
                        record_docs_skip("symlink", rel);
                    else if (links_to_visible_folder(folder, entry.name, name))
                        record_docs_skip("symlink", rel);
                    continue;
                }
                // Secret files and credential folders are never sent, whatever their ending.
                if (!document || denied(rel, worktrees::EntryKind::File))
                    continue;
                check_candidate(folder, entry.name, rel);
            }
        }

        // A link to a folder is named (it may hide documents), one to a file or to a hidden folder is not.
        static bool links_to_visible_folder(int folder, std::string const& raw_name, std::string const& name)
        {
            // Follows the link only to learn what it points to; the walk does not enter it. A
            // dangling link counts as no folder.
            auto target = platform::status_at(folder, raw_name, platform::Links::Follow);
            if (!target || target->kind != platform::EntryKind::Folder)
                return false;
            return !name.starts_with('.');
        }
    };

}

// README.MD passes, as case is ignored for ASCII letters. Only the end of the text matters, so a
// whole path may be given.
bool is_doc_path(std::string_view path)
{
    auto lowered = lower_ascii(path);
    return std::ranges::any_of(doc_endings, [&](char const* ending) { return std::string_view(lowered).ends_with(ending); });
}

std::optional<std::string> parse_ignore_line(std::string_view line)
{
    // For " /docs/api/ # old" the comment goes first, then the white space, then the slashes,
    // leaving docs/api. Trimming has to come before the slashes are taken off, as they would not
    // yet be at the ends. A line of "/" or "#" alone gives nothing.
    if (auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim_white(line);
    while (line.starts_with("./"))
        line.remove_prefix(2);
    while (line.starts_with('/'))
        line.remove_prefix(1);
    while (line.ends_with('/'))
        line.remove_suffix(1);
    if (line.empty())
        return std::nullopt;
    return std::string(line);
}

// True only for the exact text "denied" found under projects, the project's id and consent. A
// missing or unreadable file, bad JSON or another value gives false, which therefore means that no
// refusal was found, not that consent was given.
bool docs_consent_denied(std::string_view project_id)
{
    std::filesystem::path home;
    if (char const* value = std::getenv("NESTREL_HOME"); value && *value) {
        home = value;
    } else {
        auto product_home = platform::nestrel_home();
        if (!product_home)
            return false;
        home = *product_home;
    }
    // The consent file may be a link kept by the user's own dotfiles: followed, but only to a regular file.
    auto consent_file = platform::real_path(home / "tessik.json");
    if (!consent_file)
        return false;
    auto text = read_small_text(*consent_file);
    if (!text)
        return false;
    auto document = json::parse(*text);
    if (!document)
        return false;
    auto const* projects = document->find("projects");
    auto const* project = projects ? projects->find(project_id) : nullptr;
    auto const* consent = project ? project->find("consent") : nullptr;
    return consent && consent->is_string() && consent->as_string() == "denied";
}

DocsSnapshot collect_docs_snapshot(std::string_view root, std::vector<std::string> const& skip_folders)
{
    std::string root_text(root);
    auto resolved = platform::real_path(root_text);
    // A root that cannot be resolved is tried as given; if it cannot be opened either, the
    // snapshot returned holds no documents.
    std::string canonical = resolved ? resolved->string() : root_text;

    // The root's ignore file alone, read once with the walk's own patterns: a folder below the root
    // has none of its own.
    std::vector<std::string> patterns;
    if (auto text = read_small_text(std::filesystem::path(root_text) / ".nestrelignore"))
        for (auto line : tools::split_lines(*text))
            if (auto pattern = parse_ignore_line(line))
                patterns.push_back(std::move(*pattern));

    DocsWalker walker { skip_folders, std::move(patterns), 0, {} };
    // Each reason starts at zero, so the statistics name them all even when nothing was skipped.
    for (auto const* reason : docs_skip_reasons) {
        walker.snapshot.skip_counts[reason] = 0;
        walker.snapshot.skip_paths[reason] = {};
    }
    auto start = platform::open_walk_root(canonical);
    if (!start)
        return std::move(walker.snapshot);
    walker.device = start->device;
    walker.visit(start->folder.get(), "", 0);
    return std::move(walker.snapshot);
}

// Gives counts alone; the skipped paths stay in the snapshot.
json::Value docs_snapshot_stats(DocsSnapshot const& snapshot)
{
    json::Value skipped = json::Value::object();
    for (auto const& [reason, count] : snapshot.skip_counts)
        skipped.set(reason, json::Value(static_cast<std::uint64_t>(count)));
    json::Value stats = json::Value::object();
    stats.set("collected", json::Value(static_cast<std::uint64_t>(snapshot.documents.size())));
    stats.set("skipped", std::move(skipped));
    return stats;
}

}
