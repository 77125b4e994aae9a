/*
 * Uploads a project's source files and documents to the gateway's indexes and reports both
 * outcomes as one JSON text. Consent is read and checked before the first request, and the source
 * walk before that check stays on the machine. The code and docs parts then run one after the
 * other with the same branch and merged flag, and the second runs even when the first failed. A
 * code error wins over the docs result, so the docs outcome is added to its text.
 */
#include "analysis/indexer.h"

#include "platform/folder.h"
#include "analysis/docs_index.h"
#include "analysis/git_query.h"
#include "analysis/ignore_rules.h"
#include "analysis/languages.h"
#include "analysis/manifest_scan.h"
#include "analysis/source_walk.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/projects_store.h"
#include "signin/gateway.h"

#include <fmt/format.h>

#include <cmath>

namespace ostley::analysis {

namespace {

    // The folders the docs snapshot leaves out: those the source walk skips, and the program's own.
    std::vector<std::string> const docs_skip_folders = { ".git", "node_modules", "target", "dist", "build", ".venv", "venv",
        "__pycache__", ".mypy_cache", "vendor", ".bundle", "tmp", "log", "storage", ".nestrel" };

    bool is_folder(std::string_view path)
    {
        return platform::is_folder(std::string(path));
    }

    // The folder's content counts as the project's main line: its branch is origin's default one,
    // or main or master when origin names none, or the folder is not under git at all.
    bool is_merged(std::string_view folder, std::string_view branch)
    {
        std::optional<std::string> default_branch;
        // git answers in the form "origin/main", of which only "main" is compared with the local
        // branch.
        if (auto head = git_query(folder, { "symbolic-ref", "--short", "refs/remotes/origin/HEAD" }); head && !head->empty()) {
            auto slash = head->rfind('/');
            default_branch = slash == std::string::npos ? *head : head->substr(slash + 1);
        }
        if (default_branch && !branch.empty() && *default_branch == branch)
            return true;
        // The usual names count only when origin names no default: with "develop" as origin's
        // default, a checkout of "main" is not merged.
        if (!default_branch && (branch == "master" || branch == "main"))
            return true;
        // Reached when the branch did not qualify. It is true only if git cannot find a repository
        // for the folder, so an ordinary feature branch ends as not merged.
        return !git_query(folder, { "rev-parse", "--git-dir" });
    }

    // Files without a known language are passed over. One known language gives its name, two
    // different ones give "mixed", and none gives an empty string.
    std::string language_word(std::vector<SourceFile> const& files)
    {
        std::optional<std::string_view> word;
        for (auto const& file : files) {
            auto language = language_of_extension(file.path);
            if (!language)
                continue;
            if (word && *word != *language)
                return "mixed";
            word = language;
        }
        return std::string(word.value_or(""));
    }

    // An answer that is not JSON is kept as a JSON string, so an upload the gateway accepted does
    // not turn into an error over the form of its reply.
    json::Value parsed_or_text(std::string const& response)
    {
        auto value = json::parse(response);
        return value ? std::move(*value) : json::Value(response);
    }

    json::Value state_only(std::string_view state)
    {
        json::Value part = json::Value::object();
        part.set("state", std::string(state));
        return part;
    }

    Result<json::Value> code_part(FsGuard const& guard, SourceWalk walk, std::string const& branch, bool merged, std::string_view project_id)
    {
        // Tested before the next case, so that a project whose sources could not be read is not
        // reported as having none.
        if (walk.files.empty() && walk.unreadable > 0)
            return fail(fmt::format("{} source file(s) could not be read (invalid UTF-8 or permissions)", walk.unreadable));
        if (walk.files.empty()) {
            json::Value part = json::Value::object();
            part.set("indexed", false);
            part.set("skipped", "no-source-files");
            return part;
        }
        auto manifests = manifest_snapshot(guard);
        json::Value aux = json::Value::object();
        for (auto& file : manifests.files)
            aux.set(file.path, std::move(file.text));
        json::Value files = json::Value::object();
        for (auto& file : walk.files)
            files.set(file.path, std::move(file.text));
        json::Value body = json::Value::object();
        body.set("aux_files", std::move(aux));
        body.set("branch", branch);
        // Needs only the paths, so it still works after the loop above has moved the texts out.
        body.set("language", language_word(walk.files));
        body.set("files", std::move(files));
        body.set("merged", merged);
        body.set("project_id", std::string(project_id));
        if (manifests.head)
            body.set("repo_sha", *manifests.head);
        auto response = TRY(signin::post_code_ingest(json::write_compact(body)));
        return parsed_or_text(response);
    }

    Result<json::Value> docs_part(std::string_view folder, std::string const& branch, bool merged, std::string_view project_id, bool index_docs)
    {
        // Each early return down to the post leaves the service's documents untouched. "off" comes
        // from the caller's flag, "never" from a stored refusal for the project.
        if (!index_docs)
            return state_only("off");
        if (docs_consent_denied(project_id))
            return state_only("never");
        auto snapshot = collect_docs_snapshot(folder, docs_skip_folders);
        // One unreadable document stops the whole snapshot, and the error lists the paths, as in
        // "a.md, b.md".
        if (snapshot.skip_counts["unreadable"] > 0) {
            std::string paths;
            for (auto const& path : snapshot.skip_paths["unreadable"])
                paths += (paths.empty() ? "" : ", ") + path;
            return fail(fmt::format("docs not indexed \u2014 could not read: {} (previous docs kept)", paths));
        }
        // Going over the cap is a state and not a failure, so the code result still reaches the
        // report.
        if (snapshot.skip_counts["cap"] > 0) {
            auto part = state_only("cap");
            part.set("message", fmt::format("docs not indexed \u2014 over the docs snapshot cap ({} documents / {} bytes); exclude paths in a .nestrelignore file",
                docs_snapshot_doc_limit, docs_snapshot_byte_limit));
            return part;
        }
        bool empty = snapshot.documents.empty();
        // With no local documents there is a request only if the service still holds some; the
        // empty snapshot then goes out with `clear` set. A failed count also reads as 0, so in
        // that case nothing is cleared.
        if (empty && remote_doc_count(project_id) == 0)
            return state_only("none");

        // Taken before the loop below moves the texts out of the snapshot.
        auto stats = docs_snapshot_stats(snapshot);
        json::Value docs = json::Value::object();
        for (auto& document : snapshot.documents)
            docs.set(document.path, std::move(document.text));
        json::Value body = json::Value::object();
        body.set("branch", branch);
        body.set("clear", empty);
        body.set("docs", std::move(docs));
        body.set("manifest", stats);
        body.set("merged", merged);
        body.set("project_id", std::string(project_id));
        auto response = signin::post_docs_snapshot(json::write_compact(body));
        if (!response) {
            auto const& error = response.error().message;
            // Recognised by the opening words of the error text, so rewording that message in the
            // gateway code would turn this state into a plain failure.
            if (error.size() >= 11 && error.starts_with("gateway 404")) {
                auto part = state_only("unavailable");
                part.set("message", "docs indexing unavailable on this gateway");
                return part;
            }
            return fail(fmt::format("docs ingest failed: {}", error));
        }
        auto answer = json::parse(*response).value_or(json::Value());
        auto const* indexed = answer.find("indexed");
        // Only a boolean true counts. With anything else the state becomes "unmerged", even if
        // documents were sent.
        bool was_indexed = indexed && indexed->is_bool() && indexed->as_bool();
        json::Value part = json::Value::object();
        auto const* chunks = answer.find("chunks");
        part.set("chunks", chunks ? *chunks : json::Value());
        part.set("docs", static_cast<std::uint64_t>(snapshot.documents.size()));
        auto const* skipped = stats.find("skipped");
        part.set("skipped", skipped ? *skipped : json::Value());
        part.set("state", was_indexed ? (empty ? "cleared" : "indexed") : "unmerged");
        return part;
    }

    // A code failure hides the docs outcome, so the error says what already happened to the documents.
    std::string with_docs_outcome(std::string error, json::Value const& docs)
    {
        auto const* state = docs.find("state");
        auto const* count = docs.find("docs");
        // States set before or without a successful post, such as "off", "cap" or "unavailable",
        // carry no `docs` count, so the error stays as it is.
        if (!state || !state->is_string() || !count)
            return error;
        auto documents = json::write_compact(*count);
        auto const& word = state->as_string();
        if (word == "indexed")
            return fmt::format("{} (the documentation was indexed all the same: {} docs)", error, documents);
        if (word == "cleared")
            return fmt::format("{} (the project's documentation on the service was cleared all the same)", error);
        if (word == "unmerged")
            return fmt::format("{} (the documentation was sent all the same, {} docs, but not indexed)", error, documents);
        return error;
    }

}

std::string percent_encode_component(std::string_view text)
{
    std::string encoded;
    // Read as unsigned bytes, so each byte beyond ASCII gives exactly two hex digits: "a b/é" in
    // UTF-8 becomes "a%20b%2F%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (plain)
            encoded += static_cast<char>(c);
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

// Every failure on the way, from the request to an odd type of `docs`, gives 0, which the caller
// cannot tell from a project without documents.
std::uint64_t remote_doc_count(std::string_view project_id)
{
    auto response = signin::gateway_get_body(fmt::format("/v1/tessik/status?project={}", percent_encode_component(project_id)));
    if (!response)
        return 0;
    auto answer = json::parse(*response);
    if (!answer)
        return 0;
    auto const* docs = answer->find("docs");
    if (!docs)
        return 0;
    if (docs->kind() == json::Kind::PosInt)
        return docs->as_u64();
    if (docs->kind() == json::Kind::Float) {
        double value = docs->as_f64();
        // Takes a whole number written as a float: 12.0 gives 12, while 12.5, a negative value or
        // NaN gives 0. The upper bound lies below 2^64, beyond which the cast would be undefined.
        if (value >= 0 && std::floor(value) == value && value < 1.8e19)
            return static_cast<std::uint64_t>(value);
    }
    return 0;
}

// Each kind of content needs its own yes, but only if it is about to be sent. One missing yes
// stops the whole run, so refused docs also hold back the code; docs are tested first and their
// message wins. An answer that is neither yes nor no gets the wording for a question still open.
Result<void> check_upload_consent(shell::UploadConsent const& consent, bool sends_code, bool sends_docs)
{
    using shell::UploadAnswer;
    if (sends_docs && consent.docs != UploadAnswer::Yes) {
        if (consent.docs == UploadAnswer::No)
            return fail("docs not indexed \u2014 nothing was sent: \"Index docs\" is off for this project. Turn it on on the project page to "
                        "send its docs to your org's index on Vemra.");
        return fail("docs not indexed \u2014 nothing was sent: Ostley sends a project's docs to your org's index on Vemra only once you "
                    "say yes for that project. Answer the docs question on the project page, or turn on \"Index docs\" there.");
    }
    if (sends_code && consent.code != UploadAnswer::Yes) {
        if (consent.code == UploadAnswer::No)
            return fail("The code map was not built and nothing was sent: you chose to keep this project's code on this machine. Turn on "
                        "\"Code map\" on the project page to upload its source files to your org's code index on Vemra.");
        return fail("The code map was not built and nothing was sent: Ostley uploads a project's source files to your org's code index "
                    "on Vemra only once you say yes for that project. Answer the code map question on the project page, or turn on "
                    "\"Code map\" there.");
    }
    return {};
}

Result<std::string> build_project_index(std::string_view folder, std::string_view project_id, bool index_docs)
{
    if (!is_folder(folder))
        return fail(fmt::format("not a directory: {}", folder));
    // Nothing leaves the machine before the user said yes for this project: the answers are read, and
    // the source files walked (which sends nothing), before any request.
    auto consent = TRY(shell::upload_consent(folder));
    auto guard = read_nestrelignore(folder);
    // Without a guard the walk stays empty, so no code consent is asked for; the guard's error
    // becomes the code result further down, and the docs are still tried.
    auto walk = guard ? walk_source_files(*guard) : SourceWalk {};
    TRY(check_upload_consent(consent, !walk.files.empty(), index_docs));

    auto branch = git_query(folder, { "rev-parse", "--abbrev-ref", "HEAD" }).value_or("");
    bool merged = is_merged(folder, branch);
    // The walk is given away here, so anything that needs its files, like the consent check above,
    // has to come earlier.
    auto code = guard ? code_part(*guard, std::move(walk), branch, merged, project_id) : Result<json::Value>(std::unexpected(guard.error()));
    auto docs = docs_part(folder, branch, merged, project_id, index_docs);

    // When both parts failed, only the code error is returned.
    if (!code)
        return fail(docs ? with_docs_outcome(std::move(code.error().message), *docs) : std::move(code.error().message));
    if (!docs)
        return std::unexpected(std::move(docs.error()));

    json::Value status = json::Value();
    auto const* skipped = code->find("skipped");
    auto const* state = docs->find("state");
    if (skipped && skipped->is_string() && skipped->as_string() == "no-source-files" && state && state->is_string()
        && state->as_string() == "indexed")
        status = fmt::format("docs project \u2014 {} docs indexed", json::write_compact(*docs->find("docs")));
    json::Value report = json::Value::object();
    report.set("code", std::move(*code));
    report.set("docs", std::move(*docs));
    report.set("status_text", std::move(status));
    return json::write_compact(report);
}

}
