#pragma once

#include <string>

namespace ostley::platform {

// The system's own text for an errno value followed by its number, e.g.
// "Permission denied (os error 13)": the form in which operating-system failures are quoted.
std::string system_error_text(int error_number);

}
