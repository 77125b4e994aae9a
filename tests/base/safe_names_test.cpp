#include "base/safe_names.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;

TEST(SafeNames, AcceptsPlainComponentsOnly)
{
    struct Case {
        std::string name;
        bool safe;
    };
    Case const cases[] = {
        { "a.b", true },
        { "build-2_x", true },
        { "A_B-C", true },
        { "flow.second", true },
        { std::string(128, 'a'), true },
        { std::string(129, 'a'), false },
        { "", false },
        { ".env", false },
        { ".hidden", false },
        { "..", false },
        { "-x", false },
        { "a..b", false },
        { "a/b", false },
        { "caf\xc3\xa9", false },
        { "a b", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_safe_name(c.name), c.safe) << c.name;
}

TEST(SafeNames, FolderEntriesAreRealFoldersWithSafeNames)
{
    TempFolder temp;
    auto const& root = temp.path();
    std::filesystem::create_directory(root / "run-1");
    std::filesystem::create_directory(root / "with space");
    std::filesystem::create_directory(root / "target");
    std::filesystem::create_directory_symlink(root / "target", root / "link");
    std::ofstream(root / "file.txt") << "x";

    std::vector<std::string> named;
    for (auto const& entry : std::filesystem::directory_iterator(root))
        if (auto pair = named_folder_entry(entry))
            named.push_back(pair->second);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string> { "run-1", "target" }));
}
