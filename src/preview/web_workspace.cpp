/*
 * Turns the package lists of a JavaScript workspace into existing folders that hold a
 * package.json, ordered by how likely each is to be the front end. workspace_packages gathers
 * globs from both manifests through workspace_globs, expands each one segment by segment against
 * the file system, then sorts and removes repeats. workspace_root goes the other way, climbing
 * from a package to the folder that declares the workspace. The functions share no state and pass
 * paths as strings with '/' between components; an unreadable manifest gives an empty list, which
 * callers treat like a manifest with no globs.
 */
#include "preview/web_workspace.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "preview/project_files.h"
#include "tools/node_discovery.h"

#include <algorithm>
#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    // Adds a slash only where one is needed: "a" and "a/" with "b" both give "a/b". An empty
    // folder gives the bare name, a relative path, and not "/b" at the file system's root.
    std::string join(std::string_view folder, std::string_view name)
    {
        std::string path(folder);
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += name;
        return path;
    }

    // Trailing slashes are dropped first, so "apps/web//" gives "web" and not an empty name. The
    // result is a view into the caller's string and must not outlive it.
    std::string_view last_component(std::string_view path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }

    std::string_view trim_start(std::string_view text)
    {
        auto start = text.find_first_not_of(" \t\r\n\v\f");
        return start == std::string_view::npos ? std::string_view {} : text.substr(start);
    }

    std::string_view trim_end(std::string_view text)
    {
        auto end = text.find_last_not_of(" \t\r\n\v\f");
        return end == std::string_view::npos ? std::string_view {} : text.substr(0, end + 1);
    }

    // A lower rank means a likelier front end: "packages/www" gives 5, "packages/admin" gives 7.
    // The 7 is also the length of `ranked`, so the loop bound and both fallback returns must
    // change together with the list.
    int package_rank(std::string_view folder)
    {
        static constexpr std::string_view ranked[] = { "web", "frontend", "app", "client", "site", "www", "dashboard" };
        std::string_view name = last_component(folder);
        if (!is_utf8(name))
            return 7;
        for (int rank = 0; rank < 7; ++rank)
            if (ranked[rank] == name)
                return rank;
        return 7;
    }

    // Compares whole components, so "apps" is a prefix of "apps/web" but not of "apps2/web". Empty
    // components, such as the one a trailing slash leaves, are skipped on both sides.
    bool component_prefix(fs::path const& prefix, fs::path const& path)
    {
        auto p = path.begin();
        for (auto const& part : prefix) {
            if (part.empty())
                continue;
            while (p != path.end() && p->empty())
                ++p;
            if (p == path.end() || *p != part)
                return false;
            ++p;
        }
        return true;
    }

    // Orders component by component, so a folder's contents stay together: "a/b" sorts before
    // "a-b", although '-' comes before '/' in a plain string comparison.
    bool path_less(std::string const& a, std::string const& b)
    {
        fs::path pa(a), pb(b);
        return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
    }

}

std::vector<std::string> package_json_workspaces(std::string_view folder)
{
    std::vector<std::string> globs;
    auto text = read_utf8_file(join(folder, "package.json"));
    if (!text)
        return globs;
    auto parsed = json::parse(*text);
    if (!parsed)
        return globs;
    // `workspaces` may be the array itself or an object that holds the array under `packages`;
    // both end up in `list`, which is null when neither is there.
    json::Value const* list = parsed->find("workspaces");
    if (list && list->is_object())
        list = list->find("packages");
    if (!list || !list->is_array())
        return globs;
    for (auto const& item : list->as_array())
        if (item.is_string())
            globs.push_back(item.as_string());
    return globs;
}

std::string clean_yaml_item(std::string_view text)
{
    text = text.substr(0, text.find(" #"));
    return std::string(trim_ascii(strip_quote_marks(trim_ascii(text))));
}

// Reads line by line just the part of YAML that this list needs: dashed items under a top-level
// `packages:` key, or a bracketed list on the key's own line.
std::vector<std::string> pnpm_workspace_packages(std::string_view folder)
{
    std::vector<std::string> globs;
    std::string path = join(folder, "pnpm-workspace.yaml");
    if (!is_regular_file_at(path))
        return globs;
    auto text = read_utf8_file(path);
    if (!text)
        return globs;
    bool in_packages = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view {} : rest.substr(newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::string_view piece = line.substr(0, line.find(" #"));
        // Blank and comment lines are passed over before the key test below, so that one standing
        // in the middle of the list does not end it.
        if (trim_ascii(piece).empty() || trim_start(piece).starts_with('#'))
            continue;
        // An indented line or one starting with a dash never opens or closes the list. A dash in
        // the first column counts too, since YAML lets a sequence stand level with its key.
        if (line.starts_with(' ') || line.starts_with('\t') || line.starts_with('-')) {
            std::string_view item = trim_ascii(piece);
            if (item.starts_with('-') && in_packages) {
                std::string cleaned = clean_yaml_item(item.substr(1));
                if (!cleaned.empty())
                    globs.push_back(std::move(cleaned));
            }
            continue;
        }
        std::string_view key = trim_end(piece);
        // Any other unindented line is a new top-level key, so dashed items after it belong to
        // that key and are ignored.
        if (!key.starts_with("packages:")) {
            in_packages = false;
            continue;
        }
        in_packages = true;
        std::string_view inline_list = trim_ascii(key.substr(9));
        if (inline_list.size() >= 2 && inline_list.front() == '[' && inline_list.back() == ']') {
            std::string_view inner = inline_list.substr(1, inline_list.size() - 2);
            while (true) {
                auto comma = inner.find(',');
                std::string cleaned = clean_yaml_item(inner.substr(0, comma));
                if (!cleaned.empty())
                    globs.push_back(std::move(cleaned));
                if (comma == std::string_view::npos)
                    break;
                inner.remove_prefix(comma + 1);
            }
        }
    }
    return globs;
}

// A glob named in both manifests appears twice here; workspace_packages removes the repeated
// folders later.
std::vector<std::string> workspace_globs(std::string_view folder)
{
    auto globs = package_json_workspaces(folder);
    for (auto& glob : pnpm_workspace_packages(folder))
        globs.push_back(std::move(glob));
    return globs;
}

// Matches one path component, with '*' standing for any run of bytes, even none. The text before
// the first star and after the last is fixed to the ends; the pieces between must follow in order.
// For "app-*-web-*" and "app-x-web-2", the middle is "x-web-2", "-web-" is found at 1, and "2" is
// left for the last star.
bool name_matches_glob(std::string_view name, std::string_view segment)
{
    if (!is_utf8(name))
        return false;
    std::vector<std::string_view> pieces;
    while (true) {
        auto star = segment.find('*');
        pieces.push_back(segment.substr(0, star));
        if (star == std::string_view::npos)
            break;
        segment.remove_prefix(star + 1);
    }
    std::string_view first = pieces.front();
    std::string_view last = pieces.back();
    if (pieces.size() == 1)
        return name == first;
    // The length test keeps prefix and suffix from sharing bytes: "ab*ba" must not match "aba",
    // which has 3 bytes where 4 are needed. It also keeps the subtraction below from wrapping.
    if (name.size() < first.size() + last.size() || !name.starts_with(first) || !name.ends_with(last))
        return false;
    std::string_view middle = name.substr(first.size(), name.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        auto at = middle.find(pieces[i]);
        if (at == std::string_view::npos)
            return false;
        middle.remove_prefix(at + pieces[i].size());
    }
    return true;
}

// Lists the folder itself first, then each child followed by its own descendants, down to `depth`
// levels. The depth bounds the recursion; at 0 only the folder is returned.
std::vector<std::string> dir_with_descendants(std::string_view folder, int depth)
{
    std::vector<std::string> found { std::string(folder) };
    if (depth <= 0)
        return found;
    for (auto const& child : tools::read_dir_sorted(folder))
        for (auto& below : dir_with_descendants(child, depth - 1))
            found.push_back(std::move(below));
    return found;
}

std::vector<std::string> expand_workspace_glob(std::string_view root, std::string_view glob)
{
    if (glob.starts_with('!') || glob.starts_with('/'))
        return {};
    std::vector<std::string_view> segments;
    std::string_view rest = glob;
    while (true) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        // Empty and "." segments add nothing to a path, so "./apps//web/" is read as "apps" and
        // "web".
        if (!segment.empty() && segment != ".")
            segments.push_back(segment);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (segments.empty())
        return {};
    // A ".." segment would climb above the root. The whole glob is dropped, not just the segment.
    for (auto segment : segments)
        if (segment == ".." || segment == "node_modules" || segment.find('\\') != std::string_view::npos)
            return {};
    std::vector<std::string> folders { std::string(root) };
    for (auto segment : segments) {
        std::vector<std::string> next;
        for (auto const& folder : folders) {
            if (segment == "**") {
                for (auto& found : dir_with_descendants(folder, 3))
                    next.push_back(std::move(found));
            } else if (segment.find('*') != std::string_view::npos) {
                for (auto& child : tools::read_dir_sorted(folder))
                    if (name_matches_glob(last_component(child), segment))
                        next.push_back(std::move(child));
            } else {
                std::string joined = join(folder, segment);
                if (is_folder_at(joined))
                    next.push_back(std::move(joined));
            }
        }
        folders = std::move(next);
    }
    return folders;
}

std::vector<std::string> workspace_packages(std::string_view root)
{
    std::vector<std::string> packages;
    for (auto const& glob : workspace_globs(root))
        for (auto& folder : expand_workspace_glob(root, glob))
            if (is_regular_file_at(join(folder, "package.json")))
                packages.push_back(std::move(folder));
    // The name's rank decides first, then being under apps, as false sorts before true: apps/web
    // (0, false), packages/web (0, true), apps/admin (7, false). The path settles ties.
    fs::path apps = fs::path(std::string(root)) / "apps";
    auto key = [&](std::string const& folder) { return std::pair { package_rank(folder), !component_prefix(apps, folder) }; };
    std::stable_sort(packages.begin(), packages.end(), [&](std::string const& a, std::string const& b) {
        auto ka = key(a), kb = key(b);
        if (ka != kb)
            return ka < kb;
        return path_less(a, b);
    });
    // std::unique only drops neighbours, so it has to run after the sort, which brings equal paths
    // from different globs together.
    auto duplicate = std::unique(packages.begin(), packages.end(),
        [](std::string const& a, std::string const& b) { return same_components(a, b); });
    packages.erase(duplicate, packages.end());
    return packages;
}

// Looks at the folder and at most three parents: from /a/b/c/d/e it tries e, d, c and b. A
// pnpm-workspace.yaml counts by existing, while a package.json counts only if it lists at least
// one glob.
std::optional<std::string> workspace_root(std::string_view folder)
{
    // With the trailing slash kept, the first parent_path of "/a/b/" would be "/a/b" again and
    // waste one of the four levels.
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    fs::path current = std::string(folder);
    for (int level = 0; level < 4; ++level) {
        std::string text = current.string();
        if (is_regular_file_at(current / "pnpm-workspace.yaml") || !package_json_workspaces(text).empty())
            return text;
        fs::path parent = current.parent_path();
        if (parent == current || parent.empty())
            break;
        current = parent;
    }
    return std::nullopt;
}

}
