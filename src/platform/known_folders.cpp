#include "platform/known_folders.h"

#include <glib.h>

namespace ostley::platform {

// HOME decides whenever it is set, as it does for g_get_home_dir(); it is read on every call
// because g_get_home_dir() keeps its first answer for the life of the process, and a HOME changed
// later (tests point it at a temporary folder) would go unseen. An empty HOME means no home
// folder. Only when HOME is unset does GLib answer, from the user database.
std::optional<std::filesystem::path> executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home_folder()
{
    char const* home = g_getenv("HOME");
    if (!home)
        home = g_get_home_dir();
    if (!home || !*home)
        return std::nullopt;
    return std::filesystem::path(home);
}

std::optional<std::filesystem::path> user_config_folder()
{
    // A relative value is to be ignored, as the XDG base directory rules say.
    if (char const* config = g_getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config);
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    return *home / ".config";
}

Result<std::filesystem::path> nestrel_home()
{
    auto home = home_folder();
    if (!home)
        return fail("no home directory");
    return *home / ".nestrel";
}

Result<std::filesystem::path> ostley_home()
{
    return TRY(nestrel_home()) / "ostley";
}

}
