/*
 * Checks the shell's rules on plain strings and on real files: which window names hold grants,
 * which links the opener takes, and what the page policy says. The scope check is given just the
 * URL, while the target check also looks at the file behind it, so its fixture builds a fresh
 * folder for each test and removes it afterwards.
 */
#include "platform/shell_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ostley::platform;

TEST(ShellPolicy, GrantsGoToTheMainAndTaskWindows)
{
    EXPECT_TRUE(window_has_grants("main"));
    EXPECT_TRUE(window_has_grants("task-abc_1"));
    // The prefix alone is enough, even with nothing after the dash.
    EXPECT_TRUE(window_has_grants("task-"));
    EXPECT_FALSE(window_has_grants("Main"));
    EXPECT_FALSE(window_has_grants("preview"));
    EXPECT_FALSE(window_has_grants(""));
}

TEST(ShellPolicy, OpenerScope)
{
    for (char const* url : { "https://example.com/", "http://x", "mailto:a@b", "tel:+1555", "file:///tmp/a.pdf" })
        EXPECT_TRUE(opener_scope_allows(url)) << url;
    for (char const* url : { "ftp://example.com/", "javascript:alert(1)", "/etc/passwd", "data:text/html,x", "" })
        EXPECT_FALSE(opener_scope_allows(url)) << url;
}

class OpenerTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char name[] = "/tmp/opener-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        m_dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string make_file(std::string const& name, std::filesystem::perms perms)
    {
        auto path = m_dir / name;
        // The unnamed stream closes at the end of this statement, so the text is written before
        // the mode is narrowed.
        std::ofstream(path) << "#!/bin/sh\necho hi\n";
        std::filesystem::permissions(path, perms);
        return path.string();
    }
    std::filesystem::path m_dir;
};

TEST_F(OpenerTargets, RefusesExecutablesAndDesktopEntries)
{
    using std::filesystem::perms;
    auto document = make_file("notes.txt", perms::owner_read | perms::owner_write);
    auto program = make_file("run.sh", perms::owner_all);
    // No execute bit here: the refusal comes from the name, whose capital D shows that case does
    // not matter.
    auto entry = make_file("app.Desktop", perms::owner_read);
    // The link is named like a document, but the check follows it to the program.
    std::filesystem::create_symlink(program, m_dir / "innocent.pdf");

    EXPECT_TRUE(check_opener_target("file://" + document));
    EXPECT_TRUE(check_opener_target("file://" + m_dir.string())); // a folder opens in the file manager
    EXPECT_TRUE(check_opener_target("https://example.com/run.sh"));

    auto refused = check_opener_target("file://" + program);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("executable"), std::string::npos);
    EXPECT_FALSE(check_opener_target("file://" + entry));
    EXPECT_FALSE(check_opener_target("file://" + (m_dir / "innocent.pdf").string()));
}

TEST(ShellPolicy, PagePolicyLimitsScriptsPluginsAndFrames)
{
    std::string policy = app_content_security_policy();
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("frame-src vemra-preview: http://localhost:*"), std::string::npos);
}
