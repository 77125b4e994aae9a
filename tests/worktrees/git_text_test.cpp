/*
 * Runs the white space trimming and the first-line and prefix helpers on literal strings, among
 * them Unicode spaces and bytes that are not valid UTF-8.
 */
#include "worktrees/git_text.h"

#include <gtest/gtest.h>

using namespace ostley::worktrees;

TEST(GitText, TrimsUnicodeWhiteSpace)
{
    struct Case {
        std::string text;
        std::string both;
        std::string end;
    };
    for (auto const& c : std::vector<Case> {
             { "  word \n", "word", "  word" },
             { "\r\n\t\v\fword\r\n", "word", "\r\n\t\v\fword" },
             { "\u00a0\u3000word\u2029\u202f", "word", "\u00a0\u3000word" },
             { "word\xc2", "word\xc2", "word\xc2" }, // a cut sequence is not white space
             { "\xa0word", "\xa0word", "\xa0word" }, // nor is a stray continuation byte
             { " \u00a0 ", "", "" },
             { "", "", "" },
         }) {
        // The two functions differ at the front: the second keeps leading white space, so "  word
        // \n" gives "word" here and "  word" there.
        EXPECT_EQ(trim_white_space(c.text), c.both) << c.text;
        EXPECT_EQ(trim_white_space_end(c.text), c.end) << c.text;
    }
}

TEST(GitText, FirstMeaningfulLineAndPrefixes)
{
    EXPECT_EQ(first_meaningful_line("\n \r\n  fatal: x  \r\nnext"), "fatal: x");
    EXPECT_EQ(first_meaningful_line(" \n\t\n"), "");
    EXPECT_EQ(strip_repeated_prefix("fatal: fatal: x", "fatal: "), "x");
    // Stripping starts at the front of the text, so a "fatal: " behind "error: " stays.
    EXPECT_EQ(strip_repeated_prefix("error: fatal: x", "fatal: "), "error: fatal: x");
}
