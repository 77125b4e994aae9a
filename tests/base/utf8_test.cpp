#include "base/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ostley;

namespace {

// Well-formed UTF-8 by the standard's table of byte ranges, one character at a time.
bool well_formed(std::string const& text)
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* end = p + text.size();
    auto in = [](unsigned char c, int low, int high) { return c >= low && c <= high; };
    while (p < end) {
        unsigned char c = *p;
        std::size_t left = std::size_t(end - p);
        if (c < 0x80) {
            p += 1;
        } else if (in(c, 0xC2, 0xDF) && left >= 2 && in(p[1], 0x80, 0xBF)) {
            p += 2;
        } else if (left >= 3 && ((c == 0xE0 && in(p[1], 0xA0, 0xBF)) || (in(c, 0xE1, 0xEC) && in(p[1], 0x80, 0xBF)) || (c == 0xED && in(p[1], 0x80, 0x9F))
                                    || (in(c, 0xEE, 0xEF) && in(p[1], 0x80, 0xBF)))
            && in(p[2], 0x80, 0xBF)) {
            p += 3;
        } else if (left >= 4 && ((c == 0xF0 && in(p[1], 0x90, 0xBF)) || (in(c, 0xF1, 0xF3) && in(p[1], 0x80, 0xBF)) || (c == 0xF4 && in(p[1], 0x80, 0x8F)))
            && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF)) {
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Every width of vectors this machine has, the byte-wise check among them.
std::vector<VectorWidth> widths()
{
    std::vector<VectorWidth> all { VectorWidth::Bytes };
    for (auto width : { VectorWidth::Avx2, VectorWidth::Avx512 }) {
        if (width <= widest_vectors())
            all.push_back(width);
    }
    return all;
}

// `is_utf8` at every width answers as the standard's table does (asserted through
// ASSERT_NO_FATAL_FAILURE, so that the first wrong answer ends the test).
void expect_standard(std::string const& text, std::string const& what)
{
    bool expected = well_formed(text);
    for (auto width : widths())
        ASSERT_EQ(is_utf8(text, width), expected) << what << " at width " << int(width);
}

}

// Long texts are checked many bytes at a time: whatever the bytes and wherever a character falls
// against the blocks, the answer is the standard's, at each width of the blocks.
TEST(Utf8, LongTextsAnswerAsTheStandardsTableWherever)
{
    std::vector<std::string> pieces { "a", "plain words ", "\n", "\x7f", "\xc3\xa9", "\xe2\x86\x92", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xef\xbf\xbf",
        "\xc2\x80", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xf0\x90\x80\x80",
        // and what is not UTF-8
        "\x80", "\xbf", "\xc0\xaf", "\xc1\xbf", "\xc3", "\xe2\x86", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xff", "\xfe", "\xf0\x9f\x98", std::string(1, '\0') };
    std::mt19937 random(11);
    int valid = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        std::size_t length = 60 + random() % 140;
        bool broken = random() % 3 == 0;
        while (text.size() < length) {
            auto const& piece = pieces[broken ? random() % pieces.size() : random() % 14];
            text += piece;
        }
        valid += well_formed(text);
        ASSERT_NO_FATAL_FAILURE(expect_standard(text, std::to_string(round)));
        // The same text cut anywhere near its end, where a character may be left open.
        for (std::size_t cut = 1; cut <= 4 && text.size() - cut >= 64; ++cut)
            ASSERT_NO_FATAL_FAILURE(expect_standard(text.substr(0, text.size() - cut), std::to_string(round) + " cut " + std::to_string(cut)));
    }
    EXPECT_GT(valid, 5'000);
    EXPECT_LT(valid, 19'000);
}

// A transcript's lines are checked many at once: in a long text, one character that is not UTF-8
// anywhere among many blocks, or one cut by the text's end, is found.
TEST(Utf8, LongTextsFindOneBadCharacterAnywhere)
{
    std::vector<std::string> good { "a", "line\n", "\xc3\xa9", "\xe2\x86\x92", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf", "\xe0\xa0\x80" };
    std::vector<std::string> bad { "\x80", "\xc3", "\xc0\xaf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xe2\x86",
        "\xf0\x9f\x98", "\xc3\n" };
    std::mt19937 random(13);
    for (int round = 0; round < 4'000; ++round) {
        std::string text;
        std::size_t length = 1'000 + random() % 600;
        while (text.size() < length)
            text += good[random() % good.size()];
        ASSERT_TRUE(is_utf8(text)) << round;
        std::size_t at = random() % text.size();
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        auto broken = text.substr(0, at) + bad[random() % bad.size()] + text.substr(at);
        ASSERT_NO_FATAL_FAILURE(expect_standard(broken, std::to_string(round) + " at " + std::to_string(at)));
        for (std::size_t cut = 1; cut <= 4; ++cut)
            ASSERT_NO_FATAL_FAILURE(expect_standard(text.substr(0, text.size() - cut), std::to_string(round) + " cut " + std::to_string(cut)));
    }
}
