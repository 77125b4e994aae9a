/*
 * Checks that the client's session id is one value per process, shared between threads, and that
 * UUID text has the version 4 form for fixed and for random bytes.
 */
#include "platform/client_identity.h"

#include "base/uuid.h"
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace ostley;

namespace {

bool is_uuid_v4(std::string const& text)
{
    return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

}

// The version floor's request and the gateway's (each pinned against this function in its own test)
// carry this one value, whichever thread asks first.
TEST(ClientIdentity, OneSessionIdPerProcess)
{
    std::string from_thread;
    // Joined at once, so the first call here runs on another thread and from_thread is complete
    // before it is read.
    std::thread([&] { from_thread = platform::client_session_id(); }).join();
    auto const& id = platform::client_session_id();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    EXPECT_EQ(from_thread, id);
    EXPECT_EQ(&platform::client_session_id(), &id);
    EXPECT_EQ(platform::client_surface, "ostley-linux");
}

TEST(Uuid, Version4Text)
{
    EXPECT_EQ(uuid_v4_text(std::string(16, '\0')), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(uuid_v4_text(std::string(16, '\xff')), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    // Counted from 0, byte 6 keeps its low half, 0xcd becoming 4d, and byte 8 its low six bits,
    // 0x01 becoming 81.
    EXPECT_EQ(uuid_v4_text("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef"), "01234567-89ab-4def-8123-456789abcdef");
    EXPECT_EQ(uuid_v4_text(""), "00000000-0000-4000-8000-000000000000");
    auto a = platform::random_uuid();
    auto b = platform::random_uuid();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(is_uuid_v4(*a)) << *a;
    EXPECT_NE(*a, *b);
}
