/*
 * Picks a reducer by exact base name and turns one manifest into a reduced text of names, versions
 * and constraints. JSON manifests are parsed by reduce_json, rebuilt as a fresh json::Value by one
 * of the reduce functions and written compactly; the other formats go to the condense functions,
 * which call back into the name and version checks defined here. The reducers copy chosen members
 * into a new value instead of deleting from the old one, so a member that is not asked for cannot
 * reach the output.
 */
#include "analysis/arch_manifest.h"

#include "analysis/arch_manifest_text.h"
#include "analysis/text_rules.h"
#include "json/reader.h"
#include "json/writer.h"
#include "base/unicode_text.h"

#include <algorithm>
#include <array>

namespace ostley::analysis {

namespace {

    constexpr std::size_t longest_name = 214;

    bool is_ascii_alnum(unsigned char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // Lets the reducers look up keys without testing the shape first: an array, string or number
    // gives null here just as a missing key does. A document such as `[1, 2]` therefore passes
    // through a reducer without failing and comes out with its sections empty or absent.
    json::Value const* member(json::Value const& value, std::string_view key)
    {
        return value.is_object() ? value.find(key) : nullptr;
    }

    std::string version_of(json::Value const& value)
    {
        // A missing or non-string version becomes an empty text, so callers can write a version
        // into each entry whatever the input held.
        auto const* version = member(value, "version");
        return clean_version_spec(version && version->is_string() ? std::string_view(version->as_string()) : std::string_view());
    }

    // The dependency sections copied whole, then the project's own name when it is a package name.
    json::Value reduce_dependency_manifest(json::Value const& document, std::initializer_list<std::string_view> sections)
    {
        json::Value reduced = json::Value::object();
        for (auto section : sections)
            if (auto const* found = member(document, section); found && found->is_object())
                reduced.set(section, *found);
        if (auto const* name = member(document, "name"); name && name->is_string() && is_package_name(name->as_string()))
            reduced.set("name", *name);
        return reduced;
    }

    json::Value reduce_package_lock(json::Value const& document)
    {
        json::Value packages = json::Value::object();
        if (auto const* found = member(document, "packages"); found && found->is_object()) {
            for (auto const& entry : found->as_object()) {
                std::string_view key(entry.key);
                constexpr std::string_view folder = "node_modules/";
                // `node_modules/react` leaves `react` and is kept, while the bare `node_modules/`
                // leaves an empty name, which is_package_name refuses. A nested
                // `node_modules/a/node_modules/b` passes too, because slash and underscore are
                // allowed in names; writing the full key keeps it apart from a top-level `b`.
                if (key.size() <= 12 || !key.starts_with(folder) || !is_package_name(key.substr(folder.size())))
                    continue;
                json::Value version = json::Value::object();
                version.set("version", version_of(entry.value));
                packages.set(key, std::move(version));
            }
        }
        json::Value reduced = json::Value::object();
        reduced.set("packages", std::move(packages));
        return reduced;
    }

    json::Value reduce_composer_lock(json::Value const& document)
    {
        json::Value reduced = json::Value::object();
        // Both sections are written even when the input lacks them, as empty arrays, so the output
        // has the same shape for each lock file.
        for (auto section : { "packages", "packages-dev" }) {
            json::Value kept = json::Value::array();
            if (auto const* list = member(document, section); list && list->is_array()) {
                for (auto const& element : list->as_array()) {
                    auto const* name = member(element, "name");
                    if (!name || !name->is_string() || !is_package_name(name->as_string()))
                        continue;
                    json::Value package = json::Value::object();
                    package.set("name", *name);
                    package.set("version", version_of(element));
                    kept.push_back(std::move(package));
                }
            }
            reduced.set(section, std::move(kept));
        }
        return reduced;
    }

    json::Value reduce_tauri_config(json::Value const& document)
    {
        json::Value windows = json::Value::array();
        auto const* app = member(document, "app");
        auto const* list = app ? member(*app, "windows") : nullptr;
        if (list && list->is_array()) {
            for (auto const& element : list->as_array()) {
                // A window whose label is missing or refused is dropped whole, so the array can be
                // shorter than the configured list.
                if (auto label = sanitize_identifier(element, "label")) {
                    json::Value window = json::Value::object();
                    window.set("label", std::move(*label));
                    windows.push_back(std::move(window));
                }
            }
        }
        json::Value app_part = json::Value::object();
        app_part.set("windows", std::move(windows));
        json::Value reduced = json::Value::object();
        reduced.set("app", std::move(app_part));
        // Left out when refused, unlike `app.windows`, which is present even when empty.
        if (auto product = sanitize_identifier(document, "productName"))
            reduced.set("productName", std::move(*product));
        return reduced;
    }

    bool is_requirements_file(std::string_view name)
    {
        // Sixteen is the length of `requirements.txt` itself, the shortest name accepted.
        // `requirements-dev.txt` passes, `dev-requirements.txt` does not.
        return name.size() >= 16 && name.starts_with("requirements") && name.ends_with(".txt");
    }

    // The reducer is a plain function pointer, so a lambda passed here must have no captures or it
    // will not convert.
    std::optional<std::string> reduce_json(std::string_view text, json::Value (*reduce)(json::Value const&))
    {
        auto document = json::parse(text);
        if (!document)
            return std::string(unparseable_manifest);
        return json::write_compact(reduce(*document));
    }

}

std::string json_quote(std::string_view text)
{
    std::string quoted;
    json::append_escaped(quoted, text);
    return quoted;
}

std::string clean_version_spec(std::string_view text)
{
    constexpr std::string_view allowed = " !*+,-.<=>^_|~";
    // Length is tested before trimming, so padding counts towards the 64 bytes. One foreign byte
    // refuses the whole text instead of being cut out: `^1.2.3` is kept, `file:../lib` gives an
    // empty text because of its colon and slash.
    if (text.size() > 64)
        return {};
    for (unsigned char c : text)
        if (!is_ascii_alnum(c) && allowed.find(static_cast<char>(c)) == std::string_view::npos)
            return {};
    auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    // Once a non-space was found, the search from the end cannot fail. In `  >=1.0 ` the start is
    // 2 and the last is 6, so 6 - 2 + 1 = 5 characters are copied.
    return std::string(text.substr(start, text.find_last_not_of(' ') - start + 1));
}

bool is_package_name(std::string_view text)
{
    if (text.empty() || text.size() > longest_name)
        return false;
    // The length was checked with the `@` still in place, so it counts towards the limit. Only a
    // leading one is set aside: `@scope/pkg` passes, `pkg@1` is refused.
    if (text.front() == '@')
        text.remove_prefix(1);
    return std::ranges::all_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return is_ascii_alnum(byte) || c == '-' || c == '.' || c == '/' || c == '_';
    });
}

std::optional<std::string> sanitize_identifier(json::Value const& value, std::string_view key)
{
    auto const* found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    auto const& text = found->as_string();
    if (text.empty() || text.size() > longest_name)
        return std::nullopt;
    // The limit above counts bytes, but characters are judged as code points, so text that does
    // not decode as UTF-8 is refused. `Café 2` passes and is returned unchanged; `a/b` fails on
    // the slash.
    auto scalars = decode_utf8(text);
    if (!scalars)
        return std::nullopt;
    for (char32_t c : *scalars)
        if (!(c == ' ' || c == '.' || c == '_' || c == '-' || is_unicode_alnum(c)))
            return std::nullopt;
    return text;
}

std::optional<std::string> build_arch_manifest(std::string_view base_name, std::string_view text)
{
    if (base_name == "package.json")
        return reduce_json(text, [](json::Value const& d) {
            return reduce_dependency_manifest(d, { "dependencies", "devDependencies", "peerDependencies", "optionalDependencies" });
        });
    if (base_name == "package-lock.json")
        return reduce_json(text, reduce_package_lock);
    if (base_name == "composer.json")
        return reduce_json(text, [](json::Value const& d) { return reduce_dependency_manifest(d, { "require", "require-dev" }); });
    if (base_name == "composer.lock")
        return reduce_json(text, reduce_composer_lock);
    if (base_name == "tauri.conf.json")
        return reduce_json(text, reduce_tauri_config);
    // Of the formats that are not JSON, only the TOML ones can fail to parse, so only they need
    // the marker put in. The Gemfile and requirements condensers keep the lines they recognise and
    // may return an empty or nearly empty text.
    if (base_name == "pyproject.toml")
        return condense_pyproject(text).value_or(std::string(unparseable_manifest));
    if (base_name == "uv.lock" || base_name == "poetry.lock")
        return condense_lock_packages(text).value_or(std::string(unparseable_manifest));
    if (base_name == "Gemfile")
        return condense_gemfile(text);
    if (base_name == "Gemfile.lock")
        return condense_gemfile_lock(text);
    if (is_requirements_file(base_name))
        return condense_requirements(text);
    return std::nullopt;
}

}
