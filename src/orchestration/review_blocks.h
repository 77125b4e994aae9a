#pragma once

#include <optional>
#include <string>

namespace ostley::orchestration {

// Installs the review-blocks checker with the application's resource folder; the first call wins.
// FIXME: empty until the review-blocks gate lands.
inline void install_review_blocks_checker(std::optional<std::string>) { }

}
