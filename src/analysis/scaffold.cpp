#include "analysis/scaffold.h"

#include <filesystem>
#include <sys/stat.h>

namespace ostley::analysis {

bool has_spec_scaffold(std::string_view folder)
{
    std::filesystem::path root(folder);
    struct stat info { };
    if (::stat((root / "CLAUDE.md").c_str(), &info) != 0)
        return false;
    return ::stat((root / "_project_specs").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}
