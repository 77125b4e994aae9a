#pragma once

#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tasks/live_task.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

inline std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline ostley::tasks::LiveInfo identity(std::string id, std::string prompt = "a task")
{
    return { std::move(id), std::move(prompt), "/p", "/p", "", "shared", "manual" };
}
