/*
 * Brings together the headers the task tests share and builds a LiveInfo from an id and a prompt,
 * with fixed values for the rest.
 */
#pragma once

#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/text_files.h"
#include "tasks/live_task.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

inline ostley::tasks::LiveInfo identity(std::string id, std::string prompt = "a task")
{
    /* The values go by position: both folders are "/p" and the branch is empty. */
    return { std::move(id), std::move(prompt), "/p", "/p", "", "shared", "manual" };
}
