#include "sessions/redact.h"

#include <gtest/gtest.h>

using namespace ostley::sessions;

TEST(RedactSecrets, ReplacesWhatLooksLikeACredential)
{
    struct Case {
        std::string text;
        std::string redacted;
    };
    std::string const key_body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\nabcdef\n";
    Case const cases[] = {
        { "", "" },
        { "nothing secret here, just words: done", "nothing secret here, just words: done" },
        { "before\n-----BEGIN PRIVATE KEY-----\n" + key_body + "-----END PRIVATE KEY-----\nafter", "before\n[REDACTED]\nafter" },
        { "a -----BEGIN RSA PRIVATE KEY-----x-----END RSA PRIVATE KEY----- b -----BEGIN EC PRIVATE KEY-----y-----END EC PRIVATE KEY----- c",
            "a [REDACTED] b [REDACTED] c" },
        // Without an end marker the rest of the text goes.
        { "keep\n-----BEGIN OPENSSH PRIVATE KEY-----\nabc\nmore words", "keep\n[REDACTED]" },
        // Lower-case letters in the marker do not make a key block.
        { "-----BEGIN Rsa PRIVATE KEY-----x", "-----BEGIN Rsa PRIVATE KEY-----x" },
        { "Authorization: bearer abcdefgh12", "Authorization: bearer [REDACTED]" },
        { "Bearer abcdefg", "Bearer abcdefg" },
        { "Bearer abcdefgh!rest", "Bearer [REDACTED]!rest" },
        { "password :  hunter22 and more", "password :  [REDACTED] and more" },
        { "PASSWORD=x Api-Key=y apikey: z", "PASSWORD=[REDACTED] Api-Key=[REDACTED] apikey: [REDACTED]" },
        { "client_secret=abc access_token: def", "client_secret=[REDACTED] access_token: [REDACTED]" },
        { "tokens: 5", "tokens: 5" },
        { "token:\n  value next", "token:\n  [REDACTED] next" },
        { "already token: [REDACTED] here", "already token: [REDACTED] here" },
        { "key vmr_abcdefghijklmnop1234 end", "key [REDACTED] end" },
        { "sk-ant-abcdefghijklmnopqr and sk-proj-ABCDEFGHIJKLMNOPQ and sk-0123456789abcdef", "[REDACTED] and [REDACTED] and [REDACTED]" },
        { "ghp_abcdefghijklmnopqrst1 github_pat_11ABCDEFGHIJKLMNOPQRST_x", "[REDACTED] [REDACTED]" },
        { "xoxb-1234567890-abc AKIAABCDEFGHIJKLMNOP rnd_abcdefghijklmnop12", "[REDACTED] [REDACTED] [REDACTED]" },
        // An assignment takes the value first, so the token shape finds nothing left.
        { "OPENAI_API_KEY=sk-abcdefghijklmnopqrstu", "OPENAI_API_KEY=[REDACTED]" },
        { "Authorization: Bearer ghp_abcdefghijklmnopqrstuvwx", "Authorization: Bearer [REDACTED]" },
        // Letters glued before a shape keep it from starting at a word boundary.
        { "xghp_abcdefghijklmnopqrstuvwx", "xghp_abcdefghijklmnopqrstuvwx" },
        { "AKIAABCDEFGHIJKLMNOPQ", "AKIAABCDEFGHIJKLMNOPQ" },
        { "é vmr_abcdefghijklmnop1234", "é [REDACTED]" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
        EXPECT_EQ(redact_secrets(c.redacted), c.redacted) << "twice: " << c.text;
    }
}

TEST(RedactSecrets, FindsAKeyBlockInALongText)
{
    // Far more text than a lazy pattern could cross within the regular expressions' match limit.
    std::string filler(3'000'000, 'x');
    std::string text = "start -----BEGIN PRIVATE KEY-----\n" + filler + "\n-----END PRIVATE KEY----- end";
    EXPECT_EQ(redact_secrets(text), "start [REDACTED] end");
}
