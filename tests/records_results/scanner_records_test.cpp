#include "read_texts.h"
#include "tools/scanner_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ostley;
using namespace ostley::tools;

namespace {

std::string golden(std::string_view name)
{
    std::ifstream in(std::string(OSTLEY_TESTS_DIR "/records_results/golden/").append(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ScannerDecisions three_decisions()
{
    ScannerDecisions map;
    // Inserted out of order: the file lists names in ascending byte order whatever the order of arrival.
    map["trivy"] = decision::Installed { std::nullopt, 5 };
    map["semgrep"] = decision::Skipped { "skipped by you", "pipx install semgrep", 1718000000456 };
    map["gitleaks"] = decision::Installed { "8.18.2", 1718000000123 };
    return map;
}

}

TEST(ScannerDecisions, ExactBytesOfOneDecision)
{
    // What `scanner_install` answers for a scanner without a version installed 5 ms into 1970.
    EXPECT_EQ(json::to_compact(Decision { decision::Installed { std::nullopt, 5 } }), R"({"state":"installed","version":null,"at":5})");
    EXPECT_EQ(json::to_compact(Decision { decision::Installed { "1.2.3", 18446744073709551615u } }),
        R"({"state":"installed","version":"1.2.3","at":18446744073709551615})");
    EXPECT_EQ(json::to_compact(Decision { decision::Skipped { "skipped by you", "pipx install semgrep", 9 } }),
        R"({"state":"skipped","reason":"skipped by you","enable":"pipx install semgrep","at":9})");
    EXPECT_EQ(json::to_compact(Decision { decision::Skipped {} }), R"({"state":"skipped","reason":"","enable":"","at":0})");
    EXPECT_EQ(json::to_pretty(Decision { decision::Installed {} }), "{\n  \"state\": \"installed\",\n  \"version\": null,\n  \"at\": 0\n}");
}

TEST(ScannerDecisions, FileFormIsThePrettyMapInKeyOrder)
{
    auto map = three_decisions();
    EXPECT_EQ(json::to_pretty(map), golden("scanners.json"));
    EXPECT_EQ(json::to_pretty(ScannerDecisions {}), "{}");
    EXPECT_EQ(json::to_compact(ScannerDecisions {}), "{}");
    EXPECT_EQ(json::to_compact(map),
        R"({"gitleaks":{"state":"installed","version":"8.18.2","at":1718000000123},)"
        R"("semgrep":{"state":"skipped","reason":"skipped by you","enable":"pipx install semgrep","at":1718000000456},)"
        R"("trivy":{"state":"installed","version":null,"at":5}})");

    auto back = read_scanner_decisions_text(golden("scanners.json"));
    EXPECT_EQ(json::to_pretty(back), golden("scanners.json"));
}

TEST(ScannerDecisions, FileThatDoesNotReadIsAnEmptyMap)
{
    std::string_view const unreadable[] = {
        "",
        "   ",
        "null",
        "[]",
        R"({"gitleaks":{"state":"installed","version":null,"at":5}} x)",
        R"({"gitleaks":{"state":"installed","at":5},"old":{"state":"removed","at":1}})",
        R"({"gitleaks":{"state":1,"at":5}})",
        R"({"semgrep":{"state":"skipped","reason":"r","at":5}})",
        R"({"gitleaks":{"state":"installed","version":null,"at":-5}})",
        R"({"gitleaks":{"state":"installed","version":7,"at":5}})",
        R"({"gitleaks":{"state":"installed","version":null,"at":5})",
        "\xef\xbb\xbf{}",
    };
    for (auto text : unreadable)
        EXPECT_TRUE(read_scanner_decisions_text(text).empty()) << text;
}

TEST(ScannerDecisions, ReadsTagAnywhereAndLaterNameWins)
{
    auto map = read_scanner_decisions_text(R"({"gitleaks":{"at":5,"state":"installed"}})");
    ASSERT_EQ(map.size(), 1u);
    auto const& installed = std::get<decision::Installed>(map.at("gitleaks"));
    EXPECT_FALSE(installed.version);
    EXPECT_EQ(installed.at, 5u);

    map = read_scanner_decisions_text(" {\"a\":{\"state\":\"installed\",\"at\":1,\"extra\":[1]},\n\t\"a\":[\"skipped\",\"r\",\"e\",2]}\r\n");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(json::to_compact(map.at("a")), R"({"state":"skipped","reason":"r","enable":"e","at":2})");
}

TEST(ScannerDecisions, ReplacingOneDecisionKeepsTheOthers)
{
    // The writer's steps on the file's content: read, put the new decision under its name, write whole.
    auto map = read_scanner_decisions_text(golden("scanners.json"));
    map["gitleaks"] = decision::Skipped { "skipped by you", "winget install gitleaks", 7 };
    auto text = json::to_pretty(map);
    auto again = read_scanner_decisions_text(text);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(json::to_compact(again.at("gitleaks")), R"({"state":"skipped","reason":"skipped by you","enable":"winget install gitleaks","at":7})");
    EXPECT_EQ(json::to_compact(again.at("semgrep")), json::to_compact(three_decisions().at("semgrep")));

    // A file with one bad entry reads as empty, so the next skip leaves only that entry.
    auto broken = read_scanner_decisions_text(R"({"gitleaks":{"state":"removed","at":1}})");
    broken["semgrep"] = decision::Skipped { "skipped by you", "pipx install semgrep", 3 };
    EXPECT_EQ(json::to_compact(broken), R"({"semgrep":{"state":"skipped","reason":"skipped by you","enable":"pipx install semgrep","at":3}})");
}

TEST(ScannerDecisions, ReaderErrorTexts)
{
    struct Case {
        std::string_view text;
        std::string_view outcome;
    };
    Case const cases[] = {
        { R"({"at":5,"state":"installed"})", "<ok>" },
        { R"({"state":"installed","version":null,"at":5,"note":"x"})", "<ok>" },
        { R"({"state":"installed","at":5})", "<ok>" },
        { R"({"state":"installed"})", "missing field `at` at line 1 column 21" },
        { R"({"state":"skipped","at":1})", "missing field `reason` at line 1 column 26" },
        { R"({"state":"skipped","reason":"r","at":1})", "missing field `enable` at line 1 column 39" },
        { R"({"at":5})", "missing field `state` at line 1 column 8" },
        { R"({"state":"removed","at":5})", "unknown variant `removed`, expected `installed` or `skipped` at line 1 column 26" },
        { R"({"state":"Installed","at":5})", "unknown variant `Installed`, expected `installed` or `skipped` at line 1 column 28" },
        { R"({"state":1,"at":5})", "invalid type: integer `1`, expected variant identifier at line 1 column 18" },
        { R"({"state":null,"at":5})", "invalid type: null, expected variant identifier at line 1 column 21" },
        { R"({"state":"installed","at":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 29" },
        { R"({"state":"installed","version":false,"at":1})", "invalid type: boolean `false`, expected a string at line 1 column 44" },
        { R"(["installed",null,5])", "<ok>" },
        { R"(["skipped","r","e",5])", "<ok>" },
        { R"(["installed",null])", "invalid length 1, expected struct variant Decision::Installed with 2 elements at line 1 column 18" },
        { R"(["installed",5])", "invalid type: integer `5`, expected a string at line 1 column 14" },
        { R"(["skipped","r","e"])", "invalid length 2, expected struct variant Decision::Skipped with 3 elements at line 1 column 19" },
        { R"(["gone"])", "unknown variant `gone`, expected `installed` or `skipped` at line 1 column 7" },
        { R"("installed")", "invalid type: string \"installed\", expected internally tagged enum Decision at line 1 column 11" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_outcome<Decision>(c.text), c.outcome) << c.text;
}
