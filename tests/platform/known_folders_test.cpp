/*
 * Points HOME at made-up folders and checks the paths derived from it, none of which has to exist.
 * The variable belongs to the whole process, so each change is held by a scoped object that undoes
 * it.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace ostley::platform;

namespace {

// Sets HOME for one test and puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(char const* value)
    {
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        if (char const* old = std::getenv("HOME"))
            m_old = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeOverride()
    {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> m_old;
};

}

TEST(KnownFolders, HomeComesFromHomeEvenAfterAnEarlierAnswer)
{
    {
        // The inner scope puts HOME back before the second override, so a home folder remembered
        // from this first call would show up below.
        HomeOverride home("/first/home");
        EXPECT_EQ(home_folder(), std::filesystem::path("/first/home"));
    }
    HomeOverride home("/srv/someone");
    EXPECT_EQ(home_folder(), std::filesystem::path("/srv/someone"));
    EXPECT_EQ(nestrel_home(), std::filesystem::path("/srv/someone/.nestrel"));
    EXPECT_EQ(ostley_home(), std::filesystem::path("/srv/someone/.nestrel/ostley"));
}

TEST(KnownFolders, EmptyHomeMeansNoHomeFolder)
{
    // HOME is set but empty here, which is a different state from unset.
    HomeOverride home("");
    EXPECT_EQ(home_folder(), std::nullopt);
    ASSERT_FALSE(ostley_home());
    EXPECT_EQ(ostley_home().error().message, "no home directory");
    ASSERT_FALSE(nestrel_home());
    EXPECT_EQ(nestrel_home().error().message, "no home directory");
}
