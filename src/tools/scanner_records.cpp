/*
 * Parses the stored decisions whole, with an empty map for any failure.
 */
#include "tools/scanner_records.h"

namespace ostley::tools {

ScannerDecisions read_scanner_decisions_text(std::string_view text)
{
    auto decisions = json::from_text<ScannerDecisions>(text);
    if (!decisions)
        return {};
    return std::move(*decisions);
}

}
