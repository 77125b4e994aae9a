#include "analysis/ignore_rules.h"

#include "analysis/tree_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

FsGuard guard_of(std::string const& ignore_text)
{
    return FsGuard { "/nowhere", compile_ignore_text(ignore_text) };
}

}

TEST(IgnoreRules, LinesThatGiveNoRule)
{
    for (auto const* line : { "", "   ", "# comment", "!", "/", "!/", "//" })
        EXPECT_FALSE(compile_ignore_line(line).has_value()) << "'" << line << "'";
    auto rule = compile_ignore_line("!build/");
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->negate);
    EXPECT_TRUE(rule->dir_only);
    EXPECT_FALSE(rule->anchored);
    EXPECT_TRUE(compile_ignore_line("/secret")->anchored);
}

TEST(IgnoreRules, TableOfPatterns)
{
    struct Case {
        char const* rules;
        char const* path;
        bool is_folder;
        bool hidden;
    };
    Case const cases[] = {
        // folder-only patterns: every folder of that name at any depth, and what lies below it
        { "build/", "build", true, true },
        { "build/", "src/build", true, true },
        { "build/", "src/build/out.js", false, true },
        { "build/", "build", false, false },
        // last-component patterns are case-insensitive
        { "*.log", "a.log", false, true },
        { "*.log", "x/y/A.LOG", false, true },
        // anchored patterns match the whole path
        { "logs/*.log", "logs/a.log", false, true },
        { "logs/*.log", "x/logs/a.log", false, false },
        { "logs/*.log", "logs/sub/a.log", false, false },
        { "/secret", "secret", false, true },
        { "/secret", "a/secret", false, false },
        { "**/secret", "secret", false, true },
        { "**/secret", "a/b/secret", false, true },
        { "docs/**", "docs/a/b.md", false, true },
        { "docs/**", "docs", true, false },
        // negation: the last matching rule decides, but never inside an ignored folder
        { "*.md\n!README.md", "README.md", false, false },
        { "*.md\n!README.md", "guide.md", false, true },
        { "!README.md\n*.md", "README.md", false, true },
        { "dist/\n!dist/keep.txt", "dist/keep.txt", false, true },
        // white space: leading kept, trailing (CR included) dropped
        { " a.txt", "a.txt", false, false },
        { " a.txt", " a.txt", false, true },
        { "a.txt  \r", "a.txt", false, true },
        // no character classes: brackets are literal
        { "file[1].txt", "file[1].txt", false, true },
        { "file[1].txt", "file1.txt", false, false },
        { "?.txt", "a.txt", false, true },
        { "?.txt", "ab.txt", false, false },
    };
    for (auto const& c : cases) {
        auto refusal = secret_deny_check(guard_of(c.rules), c.path, c.is_folder);
        EXPECT_EQ(refusal.has_value(), c.hidden) << "rules '" << c.rules << "' path '" << c.path << "'";
        if (c.hidden) {
            EXPECT_EQ(*refusal, std::string("denied by .nestrelignore: ") + c.path);
        }
    }
}

TEST(IgnoreRules, BuiltInDenyList)
{
    struct Case {
        char const* path;
        bool is_folder;
        char const* text; // nullptr: shown
    };
    std::string const internals = " is version-control or credential internals";
    std::string const secret = " matches the built-in secret deny list (.env*, keys, pem)";
    Case const cases[] = {
        { ".Git/config", false, "internals" },
        { "src/.SSH/known_hosts", false, "internals" },
        { ".gnupg", true, "internals" },
        { ".aws", false, "internals" },
        { ".env.production", false, "secret" },
        { ".envrc", false, "secret" },
        { ".env-example", false, "secret" },
        { "server.PEM", false, "secret" },
        { "ID_RSA.pub", false, "secret" },
        { "prod.keystore", false, "secret" },
        { "credentials.json", false, "secret" },
        { "a/.netrc", false, "secret" },
        { ".env", true, nullptr },
        { "keys.pem", true, nullptr },
        { "credentials.yaml", false, nullptr },
        { "src/main.rs", false, nullptr },
    };
    FsGuard guard { "/nowhere", {} };
    for (auto const& c : cases) {
        auto refusal = secret_deny_check(guard, c.path, c.is_folder);
        if (!c.text) {
            EXPECT_FALSE(refusal) << c.path;
            continue;
        }
        ASSERT_TRUE(refusal) << c.path;
        EXPECT_EQ(*refusal, "denied: " + std::string(c.path) + (std::string(c.text) == "internals" ? internals : secret));
    }
}

TEST(IgnoreRules, ReadsOnlyARegularFileAtTheRoot)
{
    TempFolder root;
    fixture::write_file(root.path(), ".nestrelignore", "# generated\nnode_modules/\r\n*.log\n");
    auto guard = read_nestrelignore(root.path().string());
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->rules.size(), 2u);
    EXPECT_EQ(guard->root, root.path().string());

    TempFolder linked;
    fixture::write_file(linked.path(), "rules", "*.md\n");
    fixture::make_link(linked.path(), ".nestrelignore", linked.path() / "rules");
    EXPECT_TRUE(read_nestrelignore(linked.path().string())->rules.empty());

    TempFolder fifo;
    fixture::make_fifo(fifo.path(), ".nestrelignore"); // must not hang the request
    EXPECT_TRUE(read_nestrelignore(fifo.path().string())->rules.empty());

    TempFolder latin;
    fixture::write_file(latin.path(), ".nestrelignore", "caf\xe9\n");
    EXPECT_TRUE(read_nestrelignore(latin.path().string())->rules.empty());

    auto missing = read_nestrelignore((root.path() / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("cannot open the workspace: No such file or directory"));
}
