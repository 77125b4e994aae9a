#include "analysis/indexer.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/reader.h"
#include "json/writer.h"
#include "signin/credential_store.h"

#include "analysis/tree_fixture.h"
#include "support/git_repo.h"
#include "support/http_stub.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ranges>

using namespace ostley;
using namespace ostley::analysis;

namespace {

struct Service {
    ostley::testing::HttpStub stub;
    TempFolder home; // no consent file: docs indexing is allowed
    ScopedEnv nestrel_home { "NESTREL_HOME", home.path().string() };
    AppShell shell;

    Service()
    {
        signin::set_credentials_cache(signin::GatewayCredentials { "vmr_test", stub.url() });
        stub.route("POST", "/ulnq/ingest", { .status = 200, .body = R"({"indexed":true,"chunks":3})" });
        stub.route("POST", "/ulnq/docs", { .status = 200, .body = R"({"indexed":true,"chunks":[1]})" });
    }
    ~Service() { signin::set_credentials_cache(std::nullopt); }

    // The user's answers for the project in `folder`, given as the project page gives them.
    void answer(std::filesystem::path const& folder, std::string_view code = "yes", std::string_view docs = "yes")
    {
        auto reply = commands::run_now(shell, "set_project_upload_consent",
            fmt::format(R"({{"cwd":{},"code":"{}","docs":"{}"}})", json::write_compact(json::Value(folder.string())), code, docs));
        ASSERT_TRUE(reply) << reply.error();
    }

    std::optional<json::Value> body_of(std::string_view target) const
    {
        for (auto const& request : stub.requests())
            if (request.target == target)
                return json::parse(request.body).value();
        return std::nullopt;
    }
};

std::vector<std::string> keys_of(json::Value const* object)
{
    std::vector<std::string> keys;
    if (object && object->is_object())
        for (auto const& member : object->as_object())
            keys.push_back(member.key);
    return keys;
}

}

TEST(Indexer, NothingDeniedOrIgnoredReachesTheService)
{
    Service service;
    TempFolder root;
    fixture::write_file(root.path(), ".nestrelignore", "private/\n");
    fixture::write_file(root.path(), "app.py", "print('hi')\n");
    fixture::write_file(root.path(), "package.json", R"({"name":"demo","dependencies":{"left-pad":"1.0.0"},"scripts":{"x":"y"}})");
    fixture::write_file(root.path(), "config/app.json", "{}");
    fixture::write_file(root.path(), "README.md", "# Demo\n");
    // Secrets and ignored files named like sources, manifests or documents:
    fixture::write_file(root.path(), ".env", "API_KEY=1");
    fixture::write_file(root.path(), ".env.ts", "export const key = 1");
    fixture::write_file(root.path(), "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
    fixture::write_file(root.path(), "id_rsa.py", "key = 1");
    fixture::write_file(root.path(), "credentials.json", R"({"token":"x"})");
    fixture::write_file(root.path(), "config/credentials.json", R"({"token":"x"})");
    fixture::write_file(root.path(), "private/app.py", "print('private')");
    fixture::write_file(root.path(), "private/package.json", R"({"name":"private"})");
    fixture::write_file(root.path(), "private/notes.md", "private notes");
    fixture::write_file(root.path(), "src/.ssh/config.md", "Host x");
    service.answer(root.path());

    auto report = build_project_index(root.path().string(), "p1", true);
    ASSERT_TRUE(report) << report.error().message;
    auto code = service.body_of("/ulnq/ingest");
    auto docs = service.body_of("/ulnq/docs");
    ASSERT_TRUE(code && docs);
    EXPECT_EQ(keys_of(code->find("files")), (std::vector<std::string> { "app.py" }));
    EXPECT_EQ(keys_of(code->find("aux_files")), (std::vector<std::string> { "config/app.json", "package.json" }));
    EXPECT_EQ(json::write_compact(*code->find("aux_files")->find("package.json")), R"("{\"dependencies\":{\"left-pad\":\"1.0.0\"},\"name\":\"demo\"}")");
    EXPECT_EQ(keys_of(docs->find("docs")), (std::vector<std::string> { "README.md" }));
    EXPECT_EQ(*report, R"({"code":{"chunks":3,"indexed":true},"docs":{"chunks":[1],"docs":1,"skipped":{"bad_path":0,"binary":0,"cap":0,"symlink":0,"too_large":0,"unreadable":0},"state":"indexed"},"status_text":null})");
    // The keys come in byte order and repo_sha is absent outside git.
    EXPECT_EQ(keys_of(&*code), (std::vector<std::string> { "aux_files", "branch", "files", "language", "merged", "project_id" }));
    EXPECT_EQ(code->find("merged")->as_bool(), true);
    EXPECT_EQ(code->find("language")->as_string(), "python");
    EXPECT_EQ(service.stub.requests().at(0).header("authorization"), "Bearer vmr_test");
}

TEST(Indexer, MergedFollowsTheDefaultBranch)
{
    Service service;
    ostley::testing::GitRepo repo;
    repo.write("a.py", "1");
    repo.commit_all("source");
    service.answer(repo.text());
    auto merged = [&] {
        EXPECT_TRUE(build_project_index(repo.text(), "p", false));
        auto requests = service.stub.requests();
        auto body = json::parse(requests.back().body).value();
        return std::pair { body.find("branch")->as_string(), body.find("merged")->as_bool() };
    };
    repo.git_ok({ "checkout", "-q", "-B", "main" });
    EXPECT_EQ(merged(), std::pair(std::string("main"), true));
    repo.git_ok({ "checkout", "-q", "-b", "feature" });
    EXPECT_EQ(merged(), std::pair(std::string("feature"), false));
    // origin/HEAD names develop: develop is the main line, main no longer is.
    repo.git_ok({ "update-ref", "refs/remotes/origin/develop", "HEAD" });
    repo.git_ok({ "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop" });
    repo.git_ok({ "checkout", "-q", "-b", "develop" });
    EXPECT_EQ(merged(), std::pair(std::string("develop"), true));
    repo.git_ok({ "checkout", "-q", "main" });
    EXPECT_EQ(merged(), std::pair(std::string("main"), false));
    repo.git_ok({ "checkout", "-q", "--detach" });
    EXPECT_EQ(merged(), std::pair(std::string("HEAD"), false));
    // A clean tree ties the manifests to its commit.
    auto body = json::parse(service.stub.requests().back().body).value();
    ASSERT_TRUE(body.find("repo_sha"));
    EXPECT_EQ(body.find("repo_sha")->as_string(), repo.git_ok({ "rev-parse", "HEAD" }));
}

TEST(Indexer, DocsOnlyProjectsAndTheDocsStates)
{
    Service service;
    TempFolder root;
    for (auto const* name : { "a.md", "b.md", "c.md" })
        fixture::write_file(root.path(), name, "# doc\n");
    service.answer(root.path());
    auto report = build_project_index(root.path().string(), "my project/x", true);
    ASSERT_TRUE(report) << report.error().message;
    auto value = json::parse(*report).value();
    EXPECT_EQ(json::write_compact(*value.find("code")), R"({"indexed":false,"skipped":"no-source-files"})");
    EXPECT_EQ(value.find("status_text")->as_string(), "docs project \u2014 3 docs indexed");

    auto off = json::parse(*build_project_index(root.path().string(), "p", false)).value();
    EXPECT_EQ(json::write_compact(*off.find("docs")), R"({"state":"off"})");

    // An empty snapshot while the service still holds documents clears them.
    TempFolder empty;
    service.answer(empty.path());
    service.stub.route("GET", "/v1/tessik/status?project=my%20project%2Fx", { .status = 200, .body = R"({"docs":4})" });
    auto cleared = json::parse(*build_project_index(empty.path().string(), "my project/x", true)).value();
    EXPECT_EQ(cleared.find("docs")->find("state")->as_string(), "cleared");
    auto docs = service.body_of("/ulnq/docs");
    EXPECT_TRUE(service.stub.requests().back().body.find(R"("clear":true,"docs":{})") != std::string::npos);
    (void)docs;
    auto none = json::parse(*build_project_index(empty.path().string(), "other", true)).value();
    EXPECT_EQ(json::write_compact(*none.find("docs")), R"({"state":"none"})");

    service.stub.route("POST", "/ulnq/docs", { .status = 404, .body = "no such route" });
    auto unavailable = json::parse(*build_project_index(root.path().string(), "p", true)).value();
    EXPECT_EQ(json::write_compact(*unavailable.find("docs")), R"({"message":"docs indexing unavailable on this gateway","state":"unavailable"})");
}

TEST(Indexer, ErrorsSayWhatHappened)
{
    Service service;
    TempFolder root;
    fixture::write_file(root.path(), "latin.py", "caf\xe9");
    fixture::write_file(root.path(), "guide.md", "# guide\n");
    service.answer(root.path());
    auto failed = build_project_index(root.path().string(), "p", true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
        "1 source file(s) could not be read (invalid UTF-8 or permissions) (the documentation was indexed all the same: 1 docs)");

    TempFolder plain;
    fixture::write_file(plain.path(), "a.py", "1");
    service.answer(plain.path());
    service.stub.route("POST", "/ulnq/ingest", { .status = 200, .body = "plain words" });
    auto text = json::parse(*build_project_index(plain.path().string(), "p", false)).value();
    EXPECT_EQ(text.find("code")->as_string(), "plain words");

    service.stub.route("POST", "/ulnq/ingest", { .status = 500, .body = "down" });
    auto refused = build_project_index(plain.path().string(), "p", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "gateway 500: down");

    EXPECT_EQ(build_project_index((plain.path() / "nope").string(), "p", true).error().message,
        "not a directory: " + (plain.path() / "nope").string());
}

TEST(Indexer, CommandReadsIndexDocs)
{
    Service service;
    TempFolder root;
    fixture::write_file(root.path(), "a.md", "# a\n");
    service.answer(root.path());
    auto& shell = service.shell;
    auto folder = root.path().string();
    for (auto const* docs : { "", R"(,"indexDocs":null)", R"(,"indexDocs":true)" }) {
        auto reply = commands::run_now(shell, "index_project", fmt::format(R"({{"cwd":"{}","project":"p"{}}})", folder, docs));
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_NE(reply->find(R"(\"state\":\"indexed\")"), std::string::npos) << docs;
    }
    auto off = commands::run_now(shell, "index_project", fmt::format(R"({{"cwd":"{}","project":"p","indexDocs":false}})", folder));
    EXPECT_NE(off->find(R"(\"state\":\"off\")"), std::string::npos);
    EXPECT_FALSE(commands::run_now(shell, "index_project", fmt::format(R"({{"cwd":"{}"}})", folder)));
}

// Nothing of a project's code or docs is sent before the user said yes to that for the project: a
// call that would send what was not agreed to is refused, in words, and makes no request at all.
TEST(Indexer, NothingLeavesTheMachineBeforeTheUserSaidYesForTheProject)
{
    Service service;
    std::string const code_unasked = "The code map was not built and nothing was sent: Ostley uploads a project's source files to your "
                                     "org's code index on Vemra only once you say yes for that project. Answer the code map question on "
                                     "the project page, or turn on \"Code map\" there.";
    std::string const code_refused = "The code map was not built and nothing was sent: you chose to keep this project's code on this "
                                     "machine. Turn on \"Code map\" on the project page to upload its source files to your org's code "
                                     "index on Vemra.";
    std::string const docs_unasked = "docs not indexed \u2014 nothing was sent: Ostley sends a project's docs to your org's index on "
                                     "Vemra only once you say yes for that project. Answer the docs question on the project page, or "
                                     "turn on \"Index docs\" there.";
    std::string const docs_refused = "docs not indexed \u2014 nothing was sent: \"Index docs\" is off for this project. Turn it on on "
                                     "the project page to send its docs to your org's index on Vemra.";
    struct Case {
        bool has_code;
        std::optional<std::pair<std::string_view, std::string_view>> answers; // code, docs
        bool index_docs;
        std::string refusal; // empty: indexed
        std::size_t requests;
    } const cases[] = {
        { true, std::nullopt, false, code_unasked, 0 },
        { true, std::nullopt, true, docs_unasked, 0 },
        { true, { { "no", "yes" } }, true, code_refused, 0 },
        { true, { { "yes", "no" } }, true, docs_refused, 0 },
        { false, std::nullopt, true, docs_unasked, 0 },
        { false, { { "no", "no" } }, false, "", 0 },
        { true, { { "yes", "no" } }, false, "", 1 },
        { false, { { "no", "yes" } }, true, "", 1 },
        { true, { { "yes", "yes" } }, true, "", 2 },
    };
    for (auto const& c : cases) {
        TempFolder project;
        fixture::write_file(project.path(), "README.md", "# readme\n");
        if (c.has_code)
            fixture::write_file(project.path(), "app.py", "print('hi')\n");
        if (c.answers)
            service.answer(project.path(), c.answers->first, c.answers->second);
        auto before = service.stub.requests().size();
        auto report = build_project_index(project.path().string(), "p", c.index_docs);
        SCOPED_TRACE(fmt::format("code {}, answers {}/{}, indexDocs {}", c.has_code, c.answers ? c.answers->first : "-",
            c.answers ? c.answers->second : "-", c.index_docs));
        if (c.refusal.empty()) {
            EXPECT_TRUE(report) << report.error().message;
        } else {
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error().message, c.refusal);
            EXPECT_EQ(service.stub.requests().size(), before) << "nothing is asked of the service either";
        }
        auto posted = std::ranges::count_if(service.stub.requests() | std::views::drop(before), [](auto const& r) { return r.method == "POST"; });
        EXPECT_EQ(std::size_t(posted), c.requests);
    }

    // The command says the same, and the answers are the folder's by its real path.
    TempFolder project;
    fixture::write_file(project.path(), "app.py", "1\n");
    auto args = fmt::format(R"({{"cwd":{},"project":"p","indexDocs":false}})", json::write_compact(json::Value(project.path().string())));
    EXPECT_EQ(commands::run_now(service.shell, "index_project", args).error(), code_unasked);
    std::filesystem::create_symlink(project.path(), project.path().string() + "-link");
    service.answer(project.path().string() + "-link", "yes", "no");
    EXPECT_TRUE(commands::run_now(service.shell, "index_project", args));
    std::filesystem::remove(project.path().string() + "-link");
}
