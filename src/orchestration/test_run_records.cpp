/*
 * Serialises a test-run result to compact JSON, with keys from its Describe specialisation.
 */
#include "orchestration/test_run_records.h"

namespace ostley::orchestration {

std::string quality_result_json(QualityResult const& result)
{
    return json::to_compact(result);
}

}
