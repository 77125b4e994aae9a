/*
 * Converts a tool status to JSON through its described fields.
 */
#include "tools/toolchain_records.h"

namespace ostley::tools {

json::Value tool_status_value(ToolStatus const& status)
{
    return json::to_value(status);
}

}
