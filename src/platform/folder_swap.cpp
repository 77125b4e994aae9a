/*
 * Moves a path to a free name, or swaps two paths, each with one renameat2 call whose flag makes
 * the kernel do the check and the change in a single step. Both go through one helper that sorts
 * errno into a failure kind and adds the system's text.
 */
#include "platform/folder_swap.h"

#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace ostley::platform {

namespace {

    std::expected<void, PlaceError> rename_with(std::filesystem::path const& from, std::filesystem::path const& to, unsigned flags)
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0)
            return {};
        // Kept at once, since later calls may overwrite errno.
        int error = errno;
        auto failure = error == EEXIST ? PlaceFailure::Exists : error == ENOENT ? PlaceFailure::Missing : PlaceFailure::System;
        return std::unexpected(PlaceError { failure, system_error_text(error) });
    }

}

std::expected<void, PlaceError> rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    return rename_with(from, to, RENAME_NOREPLACE);
}

std::expected<void, PlaceError> exchange_paths(std::filesystem::path const& first, std::filesystem::path const& second)
{
    return rename_with(first, second, RENAME_EXCHANGE);
}

}
