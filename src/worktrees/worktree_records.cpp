/*
 * Derives the record's path from the copy's: "/p/a" and "/p/a//" both give "/p/a.task.json".
 */
#include "worktrees/worktree_records.h"

namespace ostley::worktrees {

std::string task_meta_path(std::string_view copy_folder)
{
    while (!copy_folder.empty() && (copy_folder.back() == '/' || copy_folder.back() == '\\'))
        copy_folder.remove_suffix(1);
    return std::string(copy_folder).append(".task.json");
}

}
