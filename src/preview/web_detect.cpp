/*
 * Proposes the folder, serve command and address for previewing a workspace's web front end.
 * detect_web_app lines up candidate folders and passes them to examine, and the first proposal
 * wins. If none comes, other_stack checks the workspace root for Rails, a manage.py project or a
 * static page. In examine, package.json must first pass is_web_app and then supplies the script to
 * run and the port.
 */
#include "preview/web_detect.h"

#include "json/reader.h"
#include "preview/http_url.h"
#include "preview/package_manager.h"
#include "preview/project_files.h"
#include "preview/static_server.h"
#include "preview/web_workspace.h"
#include "tools/node_discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::preview {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view framework_packages[] = { "vite", "next", "react-scripts", "@vue/cli-service", "@angular/cli", "nuxt",
        "@sveltejs/kit", "astro", "parcel", "webpack-dev-server", "@remix-run/dev", "gatsby" };
    constexpr std::string_view dev_server_words[]
        = { "ng", "vite", "next", "nuxt", "nuxi", "astro", "remix", "parcel", "gatsby", "webpack", "react-scripts", "vue-cli-service" };
    // Weaker evidence than the framework packages: a UI library can also sit in a component
    // library or a terminal program, so is_web_app weighs it against the two lists below.
    constexpr std::string_view ui_libraries[] = { "react", "vue", "svelte", "solid-js", "preact", "@builder.io/qwik" };
    constexpr std::string_view non_web_packages[] = { "ink", "react-native", "expo" };
    constexpr std::string_view tool_only_words[] = { "tsc", "tsx", "tsup", "expo", "babel", "rollup", "ts-node", "react-native" };
    constexpr std::string_view orchestrators[] = { "nx", "turbo", "lerna" };

    template<typename Words>
    bool one_of(std::string_view word, Words const& words)
    {
        return std::ranges::find(words, word) != std::ranges::end(words);
    }
    // Needed beside the template because a braced list gives a template parameter nothing to
    // deduce its type from.
    bool one_of(std::string_view word, std::initializer_list<std::string_view> words) { return std::ranges::find(words, word) != words.end(); }

    // The words are views into the given text, which must outlive them. Blank text gives no words,
    // so callers check for that before they read words[0].
    std::vector<std::string_view> split_words(std::string_view text)
    {
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (at < text.size()) {
            at = text.find_first_not_of(" \t\r\n\v\f", at);
            if (at == std::string_view::npos)
                break;
            auto end = text.find_first_of(" \t\r\n\v\f", at);
            if (end == std::string_view::npos)
                end = text.size();
            words.push_back(text.substr(at, end - at));
            at = end;
        }
        return words;
    }

    // Only the presence of a name counts, whatever version it is given. A section that is missing
    // or not an object is passed over.
    template<typename Words>
    bool depends_on_any(json::Value const& package, Words const& names)
    {
        for (auto const* section : { "dependencies", "devDependencies" }) {
            auto const* deps = package.find(section);
            if (!deps || !deps->is_object())
                continue;
            for (auto name : names)
                if (deps->find(name))
                    return true;
        }
        return false;
    }

    // True for a script that builds and then ends, leaving nothing to preview. "vite build" and
    // "tsc -w" qualify; plain "vite" does not.
    bool is_build_only(std::string_view script)
    {
        // A chained command may start a server in a later part, as "tsc && vite" does, so it is
        // never ruled out by its first word.
        if (script.find_first_of("&;|") != std::string_view::npos)
            return false;
        auto words = split_words(script);
        if (words.empty())
            return false;
        if (one_of(words[0], { "tsc", "tsup", "babel", "rollup" }))
            return true;
        return one_of(words[0], { "ng", "vite", "next", "nuxt", "nuxi", "astro" }) && words.size() > 1 && words[1] == "build";
    }

    // The order of the tests decides. Scripts that only build rule a package out even if it
    // depends on vite; after that a framework package or a dev server command is enough. A UI
    // library alone comes last and must get past the terminal and mobile packages, the tool-only
    // scripts and a "bin" entry.
    bool is_web_app(json::Value const& package)
    {
        std::vector<std::string_view> scripts;
        std::vector<std::string_view> first_words;
        if (auto const* section = package.find("scripts"); section && section->is_object()) {
            for (auto const* name : { "dev", "start", "serve" }) {
                auto const* script = section->find(name);
                if (!script || !script->is_string())
                    continue;
                scripts.push_back(script->as_string());
                if (auto words = split_words(script->as_string()); !words.empty())
                    first_words.push_back(words[0]);
            }
        }
        // all_of is true for an empty list, so without the first condition a package with none of
        // the three scripts would be turned away here. The test on first_words below needs its
        // guard for the same reason.
        if (!scripts.empty() && std::ranges::all_of(scripts, is_build_only))
            return false;
        if (depends_on_any(package, framework_packages))
            return true;
        if (std::ranges::any_of(first_words, [](auto word) { return one_of(word, dev_server_words); }))
            return true;
        if (!depends_on_any(package, ui_libraries))
            return false;
        if (depends_on_any(package, non_web_packages))
            return false;
        if (!first_words.empty() && std::ranges::all_of(first_words, [](auto word) { return one_of(word, tool_only_words); }))
            return false;
        if (package.is_object() && package.find("bin"))
            return false;
        return true;
    }

    // Cuts the command at quotes, '&', ';' and '|' and reads a port only from a piece that starts
    // with a dev server. For concurrently "node api.js -p 9000" "vite --port 4000" the node piece
    // is skipped and the answer is 4000.
    std::optional<std::uint16_t> script_port(std::string_view command)
    {
        std::size_t at = 0;
        // A piece that runs to the end sets at to size + 1, which ends the loop. The two signs of
        // "&&" enclose an empty piece, which has no words and is skipped.
        while (at <= command.size()) {
            auto end = command.find_first_of("\"&';|", at);
            if (end == std::string_view::npos)
                end = command.size();
            auto words = split_words(command.substr(at, end - at));
            if (!words.empty() && one_of(words[0], dev_server_words)) {
                for (std::size_t i = 0; i < words.size(); ++i) {
                    std::optional<std::uint16_t> port;
                    // The flag needs a word after it; a trailing "--port" is ignored, and a value
                    // that gives no port lets the search go on.
                    if ((words[i] == "-p" || words[i] == "--port") && i + 1 < words.size())
                        port = parse_port_number(words[i + 1]);
                    else if (words[i].starts_with("--port="))
                        port = parse_port_number(words[i].substr(7));
                    if (port)
                        return port;
                }
            }
            at = end + 1;
        }
        return std::nullopt;
    }

    // The port assumed when the script names none. The tests run in order, so a text that mentions
    // both next and vue-cli-service gets 3000; anything unmatched gets 5173.
    std::uint16_t default_port(std::string_view text)
    {
        if (text.find("next") != std::string_view::npos || text.find("react-scripts") != std::string_view::npos)
            return 3000;
        if (text.find("vue-cli-service") != std::string_view::npos)
            return 8080;
        return 5173;
    }

    std::optional<WebDetect> examine(std::string const& candidate, std::string_view workspace, std::size_t package_count)
    {
        auto text = read_utf8_file(fs::path(candidate) / "package.json");
        if (!text)
            return std::nullopt;
        auto command = dev_script_command(*text);
        // In a workspace with packages, a root script such as "turbo run dev" only passes the work
        // on. The root is skipped so that the packages, which come later in the candidate list,
        // can be proposed themselves.
        if (package_count > 0 && same_components(candidate, std::string(workspace)) && command) {
            auto words = split_words(*command);
            if (!words.empty() && one_of(words[0], orchestrators))
                return std::nullopt;
        }
        auto package = json::parse(*text);
        if (!package || !is_web_app(*package))
            return std::nullopt;
        // Being a web app is not enough: a package whose only script is "serve" passes is_web_app
        // but is dropped here.
        if (text->find("\"dev\"") == std::string::npos && text->find("\"start\"") == std::string::npos)
            return std::nullopt;
        std::uint16_t port = default_port(*text);
        // A port in the script wins over the assumed one: "vite --port 4000" gives 4000, and plain
        // "vite" keeps 5173.
        if (command)
            port = script_port(*command).value_or(port);
        auto script = dev_script_name(*text);
        std::string serve = script ? fmt::format("{} run {}", detect_package_manager(candidate), *script) : "npm run dev";
        return WebDetect { candidate, std::move(serve), fmt::format("http://localhost:{}", port) };
    }

    std::optional<WebDetect> other_stack(std::string_view workspace)
    {
        fs::path base = std::string(workspace);
        std::string dir(workspace);
        if (is_regular_file_at(base / "bin/rails") && is_regular_file_at(base / "Gemfile"))
            return WebDetect { dir, "bin/rails server -b 127.0.0.1 -p 3000", "http://127.0.0.1:3000" };
        if (is_regular_file_at(base / "manage.py"))
            return WebDetect { dir, fmt::format("{} manage.py runserver 127.0.0.1:8000", tools::venv_python(workspace)), "http://127.0.0.1:8000" };
        // A static site is served by the program's own server, which keeps the folder's dot-files to
        // itself; without a home folder to keep that server in there is nothing to propose.
        if (is_regular_file_at(base / "index.html") && !exists_at(base / "package.json")) {
            auto serve = static_server_command(tools::venv_python(workspace));
            if (!serve)
                return std::nullopt;
            return WebDetect { dir, std::move(*serve), fmt::format("http://127.0.0.1:{}", static_server_port) };
        }
        return std::nullopt;
    }

}

std::optional<std::string> dev_script_command(std::string_view package_json)
{
    auto name = dev_script_name(package_json);
    if (!name)
        return std::nullopt;
    auto parsed = json::parse(package_json);
    // Nothing is checked on this path: a name from dev_script_name is taken to mean that the text
    // parses and that "scripts" holds a string under that name. That function has to keep to this.
    return std::string(parsed->find("scripts")->find(*name)->as_string());
}

std::optional<WebDetect> detect_web_app(std::string_view workspace)
{
    auto packages = workspace_packages(workspace);
    // The order is the preference: the root, then the usual front-end folder names, then the
    // declared packages, then the remaining folders. A workspace with web apps in both "frontend"
    // and "web" gets "frontend". A folder may be listed twice, which only repeats an examination
    // that already found nothing.
    std::vector<std::string> candidates { std::string(workspace) };
    for (auto const* name : { "frontend", "web", "client", "app", "ui" })
        candidates.push_back((fs::path(std::string(workspace)) / name).string());
    for (auto const& package : packages)
        candidates.push_back(package);
    for (auto& folder : tools::read_dir_sorted(workspace))
        candidates.push_back(std::move(folder));
    for (auto const& candidate : candidates)
        if (auto found = examine(candidate, workspace, packages.size()))
            return found;
    return other_stack(workspace);
}

}
