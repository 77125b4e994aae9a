#include "platform/recycle_bin.h"

#include <gio/gio.h>

#include <memory>

namespace ostley::platform {

Result<void> move_to_recycle_bin(std::filesystem::path const& path)
{
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "could not move to the trash";
    if (error)
        g_error_free(error);
    return fail(std::move(text));
}

}
