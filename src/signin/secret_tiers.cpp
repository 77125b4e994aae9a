/*
 * Packs a secret's tier into its stored text, unpacks it again, and guesses whether an untiered
 * secret belongs to production. Reading and writing share one prefix and the same three words, so
 * a change to either must be made on both sides or stored secrets will read as prod.
 */
#include "signin/secret_tiers.h"

#include <fmt/format.h>

namespace ostley::signin {

Result<SecretTier> parse_secret_tier(std::string_view text)
{
    if (text == "dev")
        return SecretTier::Dev;
    if (text == "preview")
        return SecretTier::Preview;
    if (text == "prod")
        return SecretTier::Prod;
    return fail(fmt::format("unknown secret tier {} (dev, preview or prod)", text));
}

std::string_view secret_tier_word(SecretTier tier)
{
    switch (tier) {
    case SecretTier::Dev:
        return "dev";
    case SecretTier::Preview:
        return "preview";
    case SecretTier::Prod:
        return "prod";
    }
    // Reached only by a value outside the enumerators.
    return "prod";
}

TierHeader read_secret_tier_header(std::string_view stored)
{
    if (!stored.starts_with(tier_header_prefix))
        return { std::nullopt, std::string(stored) };
    auto rest = stored.substr(tier_header_prefix.size());
    auto end = rest.find('\x01');
    // A header that does not read counts as prod, the most guarded tier.
    if (end == std::string_view::npos)
        return { SecretTier::Prod, std::string(rest) };
    auto tier = parse_secret_tier(rest.substr(0, end));
    // An unknown word still ends at the 0x01, so tier word "stage" with value abc gives prod and
    // abc.
    return { tier ? *tier : SecretTier::Prod, std::string(rest.substr(end + 1)) };
}

std::string with_tier_header(std::optional<SecretTier> tier, std::string_view value)
{
    if (!tier)
        return std::string(value);
    return fmt::format("{}{}\x01{}", tier_header_prefix, secret_tier_word(*tier), value);
}

bool looks_like_production(TieredSecret const& secret)
{
    if (secret.tier)
        return false;
    std::string_view name = secret.name;
    std::size_t i = 0;
    auto is_word_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    while (i < name.size()) {
        while (i < name.size() && !is_word_char(name[i]))
            ++i;
        std::string word;
        while (i < name.size() && is_word_char(name[i])) {
            char c = name[i++];
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        // Whole words are compared, in upper case: stripe-live-key splits into STRIPE, LIVE and
        // KEY and matches, while DELIVERY and prod2 do not.
        if (word == "PRODUCTION" || word == "PROD" || word == "LIVE")
            return true;
    }
    return secret.value.find("_live_") != std::string::npos;
}

}
