/*
 * Checks how project manifests are boiled down to short, predictable text. Most cases go through
 * build_arch_manifest, which picks a condenser by file name; the TOML, Ruby and requirements
 * condensers are also called directly. Expected values are compared byte for byte, so key order,
 * spacing and the final newline are part of the contract. Input that breaks the name or version
 * rules is dropped or blanked, while a manifest that cannot be parsed at all becomes a fixed
 * marker text.
 */
#include "analysis/arch_manifest.h"
#include "analysis/arch_manifest_text.h"
#include "json/reader.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

TEST(ArchManifest, JsonManifests)
{
    struct Case {
        char const* name;
        char const* text;
        // A null here means the file name is not handled, which differs from a handled file that
        // condenses to "{}".
        char const* condensed; // nullptr: no entry
    };
    // File names match by exact case, so "Package.json" gives no entry. Object keys come out
    // sorted whatever their input order, and a refused name removes just its own entry: "bad name"
    // contains a space. For package-lock.json the root entry "" and the bare "node_modules/"
    // vanish, while a package without a version keeps its place with "". Both composer.lock lists
    // appear even when the input has neither.
    Case const cases[] = {
        { "package.json", "", "UNPARSEABLE: the client could not parse this manifest\n" },
        { "package.json", R"({"name":"bad name","scripts":{}})", "{}" },
        { "package.json", R"({"scripts":{"x":"y"},"name":"@scope/pkg","dependencies":{"zeta":"1","alpha":"^2"}})",
            R"({"dependencies":{"alpha":"^2","zeta":"1"},"name":"@scope/pkg"})" },
        { "Package.json", "{}", nullptr },
        { "package-lock.json", R"({"packages":{"":{"version":"1"},"node_modules/":{},"node_modules/a":{"version":"1.0.0"},"node_modules/a/node_modules/b":{}}})",
            R"({"packages":{"node_modules/a":{"version":"1.0.0"},"node_modules/a/node_modules/b":{"version":""}}})" },
        { "package-lock.json", R"({"dependencies":{"a":{}}})", R"({"packages":{}})" },
        { "composer.json", R"({"name":"vendor/pkg","require":{"php":">=8"},"autoload":{}})", R"({"name":"vendor/pkg","require":{"php":">=8"}})" },
        { "composer.lock", "{}", R"({"packages":[],"packages-dev":[]})" },
        { "composer.lock", R"({"packages":[{"name":"a/b","version":"v1.2"},{"name":"bad name"}]})",
            R"({"packages":[{"name":"a/b","version":"v1.2"}],"packages-dev":[]})" },
        { "tauri.conf.json", "{}", R"({"app":{"windows":[]}})" },
        { "tauri.conf.json", R"({"productName":"Café 2","app":{"windows":[{"label":"main window"},{"label":"a/b"}]}})",
            R"({"app":{"windows":[{"label":"main window"}]},"productName":"Café 2"})" },
        { "requirements-dev.txt", "pytest>=7\n", "pytest>=7\n" },
        { "requirements.in", "pytest", nullptr },
    };
    for (auto const& c : cases) {
        auto condensed = build_arch_manifest(c.name, c.text);
        if (!c.condensed) {
            EXPECT_FALSE(condensed) << c.name;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the result.
            ASSERT_TRUE(condensed) << c.name;
            EXPECT_EQ(*condensed, c.condensed) << c.name << " " << c.text;
        }
    }
    // The count includes the closing newline: 53 visible characters and spaces plus one.
    EXPECT_EQ(unparseable_manifest.size(), 54u);
}

TEST(ArchManifest, ValueRules)
{
    // A lone "@" passes, so the name rule looks at characters and length and not at the scope/name
    // shape.
    EXPECT_TRUE(is_package_name("@"));
    EXPECT_TRUE(is_package_name(std::string(214, 'a')));
    EXPECT_FALSE(is_package_name(std::string(215, 'a')));
    EXPECT_FALSE(is_package_name(""));
    EXPECT_EQ(clean_version_spec("^1.2 || >=2.0"), "^1.2 || >=2.0");
    EXPECT_EQ(clean_version_spec("  1.0.0  "), "1.0.0");
    // A spec that is too long is blanked as a whole, not cut to fit.
    EXPECT_EQ(clean_version_spec(std::string(65, '1')), "");
    // Outer spaces are trimmed, as in "  1.0.0  ", but a trailing tab is not: it makes the whole
    // spec empty.
    EXPECT_EQ(clean_version_spec("1.0\t"), "");
    EXPECT_EQ(clean_version_spec("1.0é"), "");
    // One key for each way to fail: "b" has a slash, "c" is a number, "d" is empty, and "e" is
    // looked up below without existing.
    auto value = json::parse(R"({"a":"ok name","b":"x/y","c":5,"d":""})").value();
    EXPECT_EQ(sanitize_identifier(value, "a").value_or("-"), "ok name");
    EXPECT_FALSE(sanitize_identifier(value, "b"));
    EXPECT_FALSE(sanitize_identifier(value, "c"));
    EXPECT_FALSE(sanitize_identifier(value, "d"));
    EXPECT_FALSE(sanitize_identifier(value, "e"));
}

TEST(ArchManifest, RequirementLines)
{
    struct Case {
        char const* line;
        char const* normalised; // nullptr: nothing
    };
    std::string long_name(250, 'n');
    Case const cases[] = {
        { "# only a comment", nullptr },
        { "", nullptr },
        { "requests[security, socks] >= 2.0 , < 3 ; python_version > '3.8'", "requests>=2.0,<3" },
        { "pkg @ https://example.invalid/pkg.tar.gz", "pkg" },
        { "pkg 1.0", "pkg" },
        { "Django==4.2  # pinned", "Django==4.2" },
    };
    for (auto const& c : cases) {
        auto normalised = normalize_requirement_line(c.line);
        if (!c.normalised) {
            EXPECT_FALSE(normalised) << c.line;
        } else {
            EXPECT_EQ(normalised.value_or("-"), c.normalised) << c.line;
        }
    }
    // The output is limited to 201 characters, so of the 250 letters 201 remain and ">=1" is lost.
    EXPECT_EQ(normalize_requirement_line(long_name + ">=1").value_or("-"), std::string(201, 'n'));
    // Option lines starting with a dash and indented comments are left out, and the carriage
    // return after flask does not reach the output.
    EXPECT_EQ(condense_requirements("-e .\n--index-url https://x\nflask\r\n  # c\nrich>=13\n"), "flask\nrich>=13\n");
}

TEST(ArchManifest, TomlAndRubyManifests)
{
    // Valid TOML without a project table still yields the bare header, so an empty result is kept
    // for text that does not parse.
    EXPECT_EQ(condense_pyproject("[tool.black]\nline-length = 88\n").value_or("-"), "[project]\n");
    EXPECT_FALSE(condense_pyproject("[project\nname ="));
    EXPECT_EQ(build_arch_manifest("pyproject.toml", "[project").value_or("-"), unparseable_manifest);
    // A dependencies value of the wrong type counts as an empty list and does not fail the
    // manifest.
    EXPECT_EQ(condense_pyproject(R"([project]
name = "demo"
dependencies = "not a list"
)").value_or("-"), "[project]\nname = \"demo\"\ndependencies = []\n");
    // Extras are removed, so "uvicorn[standard]" becomes "uvicorn". The key "bad key" is refused
    // for its space. A Poetry dependency given as a table is written as "*", even though it holds
    // a version. The dev group and build-system tables do not appear in the output.
    EXPECT_EQ(condense_pyproject(R"([project]
name = "demo"
dependencies = ["fastapi>=0.100", "uvicorn[standard]"]
[project.optional-dependencies]
dev = ["pytest"]
"bad key" = ["x"]
[tool.poetry.dependencies]
python = "^3.11"
requests = { version = "^2" }
[tool.poetry.group.dev.dependencies]
black = "*"
[build-system]
requires = ["hatchling"]
)").value_or("-"),
        "[project]\nname = \"demo\"\ndependencies = [\"fastapi>=0.100\", \"uvicorn\"]\n[project.optional-dependencies]\n\"dev\" = [\"pytest\"]\n"
        "[tool.poetry.dependencies]\n\"python\" = \"^3.11\"\n\"requests\" = \"*\"\n");
    EXPECT_EQ(condense_lock_packages(R"([[package]]
name = "a"
version = "1.0"
[[package]]
name = "b"
[[package]]
name = "bad name"
version = "1"
)").value_or("-"), "[[package]]\nname = \"a\"\nversion = \"1.0\"\n[[package]]\nname = \"b\"\nversion = \"\"\n");
    // Only the gem name is kept, without its version. Indentation, a tab after the keyword and
    // either quote style are accepted.
    EXPECT_EQ(condense_gemfile("source 'x'\n# gem 'no'\n  gem 'rails', '7.1'\ngem\t\"pg\"\ngroup :test do\n"), "gem \"rails\"\ngem \"pg\"\n");
    // Four spaces of indent mark a resolved gem; the six-space line beneath it is a dependency of
    // that gem and is dropped.
    EXPECT_EQ(condense_gemfile_lock("GEM\n  specs:\n    rails (7.1.0)\n      actionpack (= 7.1.0)\n    bad (1.0\t)\n"),
        "GEM\n  specs:\n    rails (7.1.0)\n");
    // With CRLF line ends the two headers come out with plain newlines, but the rails line is not
    // recognised.
    EXPECT_EQ(condense_gemfile_lock("GEM\r\n  specs:\r\n    rails (7.1.0)\r\n"), "GEM\n  specs:\n");
}
