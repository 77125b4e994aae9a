#pragma once

// The pictures of a task workspace, found by name for the task page's screenshot strip.

#include "analysis/listing_records.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// The MIME type of an image file by its extension (any ASCII case): png, jpg, jpeg, gif, webp or
// svg; nothing for any other name, one without an extension, or an extension that is not UTF-8.
std::optional<std::string_view> image_mime_type(std::string_view file_name);

inline bool is_image_name(std::string_view file_name)
{
    return image_mime_type(file_name).has_value();
}

// At most 60 images under the folder, newest first. Never fails: what cannot be read is left out.
std::vector<TaskImage> collect_task_images(std::string_view folder);

}
