#pragma once

// Attachments of a message to the agent: files on this machine or pasted data, checked, classified
// by their content and copied into .nestrel/attachments/<task id>/ of the task's workspace.

#include "base/result.h"
#include "platform/fd.h"
#include "platform/folder.h"
#include "tasks/task_args_records.h"
#include "tasks/task_event_records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {

// Stages every attachment or none: on the first failure the files written so far are removed.
Result<std::vector<StagedAttachment>> stage_attachments(
    std::filesystem::path const& workspace, std::string_view task_id, std::vector<AttachIn> const& items);

std::string sanitize_attachment_name(std::string_view name);

struct AttachmentKind {
    std::string attachment_class;
    std::string mime;
};
// Decided by the content alone; executables are refused.
Result<AttachmentKind> sniff_attachment(std::string_view sample);
Result<void> check_attachment_size(std::string_view name, std::string_view attachment_class, std::uint64_t size);
// Creates the name, or name-2 … name-999 before the extension, as a new file in the open folder,
// never through a link.
Result<std::pair<platform::Fd, std::string>> create_unique_attachment(platform::Folder const& folder, std::string_view name);
// Whether the path lies in the engine's own data, which never leaves this machine.
bool is_engine_data_path(std::string_view path);

}
