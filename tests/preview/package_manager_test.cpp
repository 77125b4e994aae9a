/*
 * Checks how a package manager's name becomes a word of a shell command: a bare name stays bare,
 * while a path is put in single quotes.
 */
#include "orchestration/validation.h"
#include "preview/package_manager.h"
#include "tools/shell_function_alias.h"
#include "tools/search_path.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;

TEST(PackageManager, APlainNameResolvesToItselfAndGetsNoAlias)
{
    auto empty = std::filesystem::path(testing::TempDir()) / "no-such-search-folder";
    EXPECT_EQ(tools::shell_function_alias(empty.string(), "npm", preview::resolve_node_or_report, tools::is_executable_file), std::nullopt);
    EXPECT_EQ(preview::resolve_node_or_report("npm"), "npm");
    EXPECT_EQ(preview::resolve_node_or_report("./bin/npm"), "'./bin/npm'");
}

TEST(PackageManager, AWordIsQuotedForTheShellWithItsOwnQuotesKept)
{
    // The inner quote closes the quoting, adds an escaped quote and opens it again.
    EXPECT_EQ(orchestration::quote_shell_word("/tmp/it's here/pnpm"), "'/tmp/it'\\''s here/pnpm'");
}
