/*
 * Turns a tier entry into JSON through its field description.
 */
#include "signin/secret_tier_records.h"

namespace ostley::signin {

json::Value secret_tier_value(SecretTierEntry const& entry)
{
    return json::to_value(entry);
}

}
