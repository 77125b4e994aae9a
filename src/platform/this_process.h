#pragma once

// Facts of this process and the machine it runs on, for names that must differ between processes.

#include <string>

namespace ostley::platform {

// This process's id.
int this_process_id();

// Whether this process runs as root (its effective user id is 0).
bool runs_as_root();

// This machine's host name as the system gives it (bytes, not checked for UTF-8); "" when it cannot
// be read.
std::string host_name();

}
