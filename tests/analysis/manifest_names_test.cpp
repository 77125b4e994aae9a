/*
 * Checks how package names are taken out of manifests and brought to one spelling. The first test
 * covers the string helpers, the second hands the text of different manifest formats to their
 * readers and compares own names and dependency names, and the third writes real files to see
 * which of them are read from disk. The readers take text, so the file system matters in the third
 * test alone.
 */
#include "analysis/manifest_names.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

using Names = std::vector<std::string>;

TEST(ManifestNames, NameUtilities)
{
    EXPECT_EQ(normalize_package_name("  My_Package.Name  "), "my-package.name");
    // Lower case reaches beyond ASCII, and two underscores give two hyphens: a run is not
    // collapsed.
    EXPECT_EQ(normalize_package_name("ÉCOLE__x"), "école--x");
    // The result keeps one entry per requirement, so an input with no leading name, such as "<1",
    // leaves an empty string in its place.
    EXPECT_EQ(requirement_names({ "Django (>=4)", "requests[security]>=2", "Flask_Login", "<1", "" }),
        (Names { "django", "requests", "flask-login", "", "" }));
    // A quote that is not closed yields nothing.
    EXPECT_EQ(quoted_strings(R"(gem "rails", '7.1' "open)"), (Names { "rails", "7.1" }));
    EXPECT_EQ(quoted_strings(R"(a "" b)"), (Names { "" }));
    Names merged { "a" };
    // Empty names are dropped here, and so is a name already in the list, even one added in the
    // same call.
    merge_names(merged, { "", "a", "b", "b" });
    EXPECT_EQ(merged, (Names { "a", "b" }));
    EXPECT_TRUE(is_gemspec("x.gemspec"));
    EXPECT_TRUE(is_gemspec(".gemspec"));
    EXPECT_FALSE(is_gemspec("gemspec"));
    EXPECT_FALSE(is_gemspec("x.Gemspec"));
}

TEST(ManifestNames, EachManifestKind)
{
    // A devDependencies that is an array instead of an object adds nothing and does not spoil the
    // other groups.
    auto package = read_package_json(R"({"name":"@Scope/Web_App","dependencies":{"Shared_UI":"1","left-pad":"1"},"devDependencies":[],"peerDependencies":{"react":"18"}})");
    EXPECT_EQ(package.own, (Names { "@scope/web-app" }));
    EXPECT_EQ(package.deps, (Names { "shared-ui", "left-pad", "react" })); // the keys in byte order
    EXPECT_TRUE(read_package_json("{nope").own.empty());

    auto composer = read_composer_json(R"({"name":"Vendor/Pkg","require":{"php":">=8","ext-json":"*","monolog/monolog":"^3"}})");
    EXPECT_EQ(composer.own, (Names { "vendor/pkg" }));
    EXPECT_EQ(composer.deps, (Names { "monolog/monolog" }));

    // A line counts when it begins, after its indentation, with gem and a space, so the comment,
    // gems and the tabbed line give nothing.
    auto gemfile = read_gemfile("source 'https://rubygems.org'\n  gem 'Rails', '~> 7.1'\n# gem 'commented'\ngems 'x'\ngem\t'tabbed'\ngroup :test do\n  gem \"rspec\"\nend\n");
    EXPECT_EQ(gemfile.deps, (Names { "rails", "rspec" }));
    EXPECT_EQ(gemspec_names("Gem::Specification.new do |s|\n  s.name = 'My_Gem'\n  s.name = unquoted\nend\n"), (Names { "my-gem" }));

    auto pyproject = read_pyproject(R"([project]
name = "Demo_App"
dependencies = [
  "FastAPI[all]>=0.100",
  "uvicorn ; python_version > '3.8'",
  "[not a section]",
]
[tool.poetry]
name = "poetry-name"
[tool.poetry.dependencies]
python = "^3.11"
Django = "^4"
[tool.poetry.group.dev.dependencies]
black = "*"
)");
    EXPECT_EQ(pyproject.own, (Names { "demo-app", "poetry-name" }));
    // The bracketed line stays an item of the array and does not end [project]; having no name, it
    // gives the empty string. The python entry is left out.
    EXPECT_EQ(pyproject.deps, (Names { "fastapi", "uvicorn", "", "django", "black" }));
}

TEST(ManifestNames, ReadsOnlyRegularFilesInTheFolder)
{
    TempFolder root;
    // Small enough to be read, but its text is cut to 200'000 bytes; the 2'000'001 bytes of the
    // next file are refused outright.
    fixture::write_file(root.path(), "package.json", std::string(250'000, 'x'));
    fixture::write_file(root.path(), "big.json", std::string(2'000'001, 'x'));
    fixture::write_file(root.path(), "latin.json", "caf\xe9");
    TempFolder outside;
    fixture::write_file(outside.path(), "secret.json", "{}");
    fixture::make_link(root.path(), "linked.json", outside.path() / "secret.json");
    // Opening a pipe for reading normally waits for a writer, so a reader that did not check the
    // file type would hang here.
    fixture::make_fifo(root.path(), "pipe.json");
    EXPECT_EQ(read_manifest_text(root.path().string(), "package.json").value_or("").size(), 200'000u);
    for (auto const* name : { "big.json", "latin.json", "linked.json", "pipe.json", "missing.json" })
        EXPECT_FALSE(read_manifest_text(root.path().string(), name)) << name;
}
