#pragma once

#include "base/result.h"
#include "platform/process.h"

namespace ostley::platform {

// Runs a child to its end with its standard output and error going to anonymous files rather than
// pipes, then answers what it wrote (its stdin as `spec` sets it, closed at once when a pipe). A child
// that changes state in several steps (git merging, removing a folder) thereby finishes them even
// when this program dies meanwhile: no pipe closes under it, so no write of its output ends it
// halfway. No time limit. A non-empty `input` is the child's whole standard input, read from an
// anonymous file of its own, so the child never waits on this program to feed it.
Result<Captured> run_capture_in_files(SpawnSpec spec, std::string_view input = {});

}
