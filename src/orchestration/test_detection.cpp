/*
 * Works out from marker files which command runs the tests of a folder, and which folders of a
 * project have tests; it runs none of these commands. detect_project_tests first asks
 * detect_test_command about the root, and a hit there ends the search with that one target.
 * Otherwise it walks the child folders, and the grandchildren below a child that gave no command,
 * putting each through the stricter is_test_project. A file that cannot be read counts as empty
 * text.
 */
#include "orchestration/test_detection.h"

#include "platform/folder.h"
#include "platform/read_file.h"
#include "tools/text.h"
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace ostley::orchestration {

namespace fs = std::filesystem;

namespace {

    // The files that make a subfolder worth asking about. "package.json" is left out because it
    // counts only with a real test script. Some names here, such as "setup.py", are unknown to
    // detect_test_command, so a folder with nothing else gets a command only if it also has a
    // "tests" folder.
    constexpr std::array marker_files = { "Cargo.toml", "go.mod", "pyproject.toml", "pytest.ini", "setup.cfg",
        "setup.py", "requirements.txt", "Pipfile", "conftest.py", "composer.json", "Gemfile" };

    // Entries must be in lower case, because walk_keeps lowers the folder's name before it
    // compares: "Docs" is skipped through "docs".
    constexpr std::array skipped_folders = { "node_modules", "dist", "build", "vendor", "target", "venv", "env", "tmp",
        "log", "logs", "coverage", "__pycache__", "public", "storage", "docs", "screenshots", "test", "tests", "spec",
        "fixtures", "examples", "e2e", "cypress", "scripts", "playwright", "tools", "infra" };

    bool exists_under(fs::path const& folder, fs::path const& name)
    {
        return platform::path_status(folder / name).has_value();
    }

    bool is_folder(fs::path const& path) { return platform::is_folder(path); }

    bool is_file(fs::path const& path) { return platform::is_file(path); }

    std::string read_text(fs::path const& path)
    {
        return platform::read_whole_file(path).value_or(std::string());
    }

    std::string ascii_lower(std::string text)
    {
        for (auto& c : text) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return text;
    }

    bool walk_keeps(std::string const& name)
    {
        auto lower = ascii_lower(name);
        if (lower.starts_with('.'))
            return false;
        return std::ranges::find(skipped_folders, lower) == skipped_folders.end();
    }

    std::optional<std::string> lock_file_manager(fs::path const& folder)
    {
        // The order decides when several lock files lie side by side: with both "yarn.lock" and
        // "package-lock.json" the answer is yarn.
        if (exists_under(folder, "pnpm-lock.yaml"))
            return "pnpm";
        if (exists_under(folder, "yarn.lock"))
            return "yarn";
        if (exists_under(folder, "bun.lockb") || exists_under(folder, "bun.lock"))
            return "bun";
        if (exists_under(folder, "package-lock.json"))
            return "npm";
        return std::nullopt;
    }

}

TestCommand python_test_command(fs::path const& folder)
{
    std::string interpreter = "python";
    // ".venv" wins over "venv". Without either, the bare name "python" is left for the command
    // search path to resolve.
    for (auto const* venv : { ".venv", "venv" }) {
        auto candidate = folder / venv / "bin" / "python";
        if (is_file(candidate)) {
            interpreter = tools::decode_utf8_lossy(candidate.string());
            break;
        }
    }
    return { interpreter, "-m", "pytest", "-q" };
}

TestCommand ruby_test_command(fs::path const& folder)
{
    auto gemfile = read_text(folder / "Gemfile");
    // The Gemfile is searched as plain text, so "rspec-rails" matches too. Either sign of RSpec
    // wins over a "test" folder.
    if (is_folder(folder / "spec") || gemfile.find("rspec") != std::string::npos)
        return { "bundle", "exec", "rspec" };
    if (is_folder(folder / "test") && is_file(folder / "bin" / "rails"))
        return { "ruby", "bin/rails", "test" };
    if (is_folder(folder / "test"))
        return { "bundle", "exec", "rake", "test" };
    // A Gemfile with neither folder and no mention of RSpec still gets a command.
    return { "bundle", "exec", "rspec" };
}

bool has_real_test_script(fs::path const& folder)
{
    // A missing manifest reads as empty text, which is not valid JSON, so it ends here as "no test
    // script".
    auto manifest = json::parse(read_text(folder / "package.json"));
    if (!manifest)
        return false;
    auto const* scripts = manifest->find("scripts");
    auto const* test = scripts ? scripts->find("test") : nullptr;
    if (!test)
        return false;
    std::string_view script = test->is_string() ? std::string_view(test->as_string()) : std::string_view();
    // These words come from the placeholder script that "npm init" writes, which only prints an
    // error and fails.
    return script.find("no test specified") == std::string_view::npos;
}

std::string detect_package_manager(fs::path const& folder)
{
    if (auto manager = lock_file_manager(folder))
        return *manager;
    // A package of a workspace: its lock file lies in the workspace's root, above it.
    for (auto parent = folder.parent_path(); !parent.empty() && parent != parent.parent_path();
         parent = parent.parent_path()) {
        if (!exists_under(parent, "package.json") && !exists_under(parent, "pnpm-workspace.yaml"))
            break;
        if (auto manager = lock_file_manager(parent))
            return *manager;
    }
    return "npm";
}

std::optional<TestCommand> detect_test_command(fs::path const& folder)
{
    // The order settles mixed projects: a folder with both "Cargo.toml" and "package.json" gives
    // "cargo test". A bare "tests" folder comes last, as it is the weakest sign and is taken to
    // mean pytest.
    if (exists_under(folder, "Cargo.toml"))
        return TestCommand { "cargo", "test" };
    if (exists_under(folder, "go.mod"))
        return TestCommand { "go", "test", "./..." };
    for (auto const* python_marker : { "pyproject.toml", "pytest.ini", "setup.cfg" }) {
        if (exists_under(folder, python_marker))
            return python_test_command(folder);
    }
    if (exists_under(folder, "composer.json"))
        return TestCommand { "./vendor/bin/phpunit" };
    if (exists_under(folder, "Gemfile"))
        return ruby_test_command(folder);
    if (exists_under(folder, "package.json") && has_real_test_script(folder)) {
        auto manager = detect_package_manager(folder);
        if (manager == "npm")
            return TestCommand { "npm", "test", "--silent" };
        return TestCommand { manager, "run", "test" };
    }
    if (is_folder(folder / "tests"))
        return python_test_command(folder);
    return std::nullopt;
}

std::optional<TestCommand> is_test_project(fs::path const& folder)
{
    for (auto const* marker : marker_files) {
        // Once a marker is found the answer of detect_test_command is final, even when it is
        // empty. A subfolder with only a "tests" folder has no marker and is no project, whereas
        // the root would get pytest for it.
        if (exists_under(folder, marker))
            return detect_test_command(folder);
    }
    if (exists_under(folder, "package.json") && has_real_test_script(folder))
        return detect_test_command(folder);
    return std::nullopt;
}

std::vector<fs::path> list_dir_sorted(fs::path const& folder)
{
    std::vector<fs::path> kept;
    auto listing = platform::Folder::open(folder);
    if (!listing)
        return kept;
    for (auto const& entry : listing->list().value_or(std::vector<platform::FolderEntry> {})) {
        if (entry.kind == platform::EntryKind::Folder && walk_keeps(entry.name))
            kept.push_back(folder / entry.name);
    }
    // Sorting by name keeps the order of the targets, and which of them survive the limit,
    // independent of the folder listing.
    std::sort(kept.begin(), kept.end(),
        [](fs::path const& a, fs::path const& b) { return a.filename().string() < b.filename().string(); });
    return kept;
}

std::vector<TestTarget> detect_project_tests(fs::path const& root)
{
    if (auto command = detect_test_command(root))
        return { TestTarget { root, std::move(*command) } };
    std::vector<TestTarget> targets;
    for (auto const& child : list_dir_sorted(root)) {
        if (auto command = is_test_project(child)) {
            targets.push_back(TestTarget { child, std::move(*command) });
            if (targets.size() == test_target_limit)
                break;
            // A child with a command of its own is not searched further, so its grandchildren give
            // no extra targets.
            continue;
        }
        for (auto const& grandchild : list_dir_sorted(child)) {
            if (auto command = is_test_project(grandchild))
                targets.push_back(TestTarget { grandchild, std::move(*command) });
        }
        // The inner loop adds grandchildren without looking at the limit, so the list can
        // overshoot within one child. The walk stops here once the limit is reached, and the
        // resize below cuts off the excess.
        if (targets.size() > test_target_limit - 1)
            break;
    }
    if (targets.size() > test_target_limit)
        targets.resize(test_target_limit);
    return targets;
}

}
