#pragma once

// A project secret's tier travels inside its stored value as a short header:
// 0x01 "vemra-tier:" <tier word> 0x01 <value>. A prod secret is never moved to a lower tier in place.

#include "base/result.h"
#include "signin/secret_tier_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::signin {

inline constexpr std::string_view tier_header_prefix = "\x01vemra-tier:";

// One secret as read back, its header removed.
struct TieredSecret {
    std::string name;
    std::string value;
    std::optional<SecretTier> tier; // none when the stored value has no header
};

struct TierHeader {
    std::optional<SecretTier> tier;
    std::string value;
};

Result<SecretTier> parse_secret_tier(std::string_view text);
std::string_view secret_tier_word(SecretTier tier);
TierHeader read_secret_tier_header(std::string_view stored);
// The stored form: the header with the tier, then the value; the value alone without a tier.
std::string with_tier_header(std::optional<SecretTier> tier, std::string_view value);

// True for an untiered secret whose name or value says it is a production credential.
bool looks_like_production(TieredSecret const& secret);

}
