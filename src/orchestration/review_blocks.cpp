/*
 * Decides whether a commit may be merged, in two stages: the findings file is read first, and the
 * installed checker runs only when that file holds no finding. Both stages fail closed, so an
 * unreadable file, a check that cannot run and a non-zero exit code each refuse the merge. The
 * checker sits in one process-wide cell guarded by a mutex. With nothing installed, the file alone
 * decides.
 */
#include "orchestration/review_blocks.h"

#include "orchestration/review_block_records.h"
#include "platform/folder.h"
#include "platform/process.h"
#include "signin/credential_store.h"
#include "tasks/supervisor.h"
#include "base/unicode_text.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"
#include "worktrees/git_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace ostley::orchestration {

namespace {

    constexpr std::string_view blocks_file = ".nestrel/controls/blocks.json";

    std::mutex checker_mutex;
    std::shared_ptr<ControlsChecker const> installed_checker;

    std::string unreadable(std::string_view reason)
    {
        return fmt::format("The policy-control record ({}) is unreadable ({}); fix or re-evaluate it before merging.",
            blocks_file, reason);
    }

    std::string could_not_confirm(std::string_view reason)
    {
        return fmt::format(
            "Vemra could not confirm the review blocks for this commit ({}); merge again once it can.", reason);
    }

    // The findings of the copy's review-blocks file; none when there is no file.
    Result<Doc> read_blocks(std::string_view root)
    {
        // Read beneath the copy without following links: the copy's agent may have planted one.
        auto folder = platform::Folder::open(std::string(root));
        if (!folder)
            return fail(unreadable(folder.error().text));
        auto text = folder->read_file(blocks_file, UINT64_MAX);
        if (!text) {
            // A missing file, or a missing folder on the way to it, means no findings. A link or a
            // non-file must not count as missing, because that would let the merge through.
            switch (text.error().failure) {
            case platform::FileFailure::NotFound:
            case platform::FileFailure::NotFolder:
                return Doc {};
            case platform::FileFailure::Link:
            case platform::FileFailure::NotFile:
                return fail(unreadable("not a regular file"));
            default:
                return fail(unreadable(text.error().text));
            }
        }
        auto doc = json::from_text<Doc>(*text);
        // Malformed content refuses as well; reading it as an empty list would drop its findings.
        if (!doc)
            return fail(unreadable(doc.error().message));
        return std::move(*doc);
    }

}

std::string block_refusal_text(
    std::string_view finding_id, std::string_view head_sha, std::string_view message, std::string_view commit)
{
    // A finding blocks in either case; the comparison picks only the wording. It needs the full
    // hash, so an abbreviated one counts as another commit.
    if (head_sha == commit)
        return std::string(message);
    return fmt::format(
        "{}: blocked on an older commit ({}); a new commit does not release it. It is released when the fix "
        "is re-verified on a commit Vemra's GitHub App confirms, or an org admin accepts the risk.",
        finding_id, first_characters(head_sha, 12));
}

Result<void> check_review_blocks(std::string_view root, std::string_view commit, ControlsChecker const* checker)
{
    auto doc = TRY(read_blocks(root));
    if (!doc.blocks.empty()) {
        std::string refusal;
        // The findings are joined with a blank line between them, so one refusal shows them all
        // and not just the first.
        for (auto const& block : doc.blocks) {
            if (!refusal.empty())
                refusal += "\n\n";
            refusal += block_refusal_text(block.finding_id, block.subject.head_sha, block.message, commit);
        }
        return fail(std::move(refusal));
    }
    // Two tests are needed: the pointer may be null, and a std::function may be empty, in which
    // case calling it would throw.
    if (!checker || !*checker)
        return {};
    auto checked = (*checker)(root);
    if (!checked)
        return fail(could_not_confirm(checked.error().message));
    if (checked->exit_code == 0)
        return {};
    // Exit code 3 with text is the check's own refusal and is passed on without a wrapper. Code 3
    // with blank output falls through and reads "controls check exit 3" inside the
    // could-not-confirm text.
    if (auto said = worktrees::trim_white_space(checked->out); checked->exit_code == 3 && !said.empty())
        return fail(std::string(said));
    return fail(could_not_confirm(fmt::format("controls check exit {}", checked->exit_code)));
}

Result<ControlsCheckOutput> run_controls_check(
    std::optional<std::string> const& resource_folder, std::string_view root, std::chrono::milliseconds limit)
{
    std::optional<std::filesystem::path> resources;
    if (resource_folder)
        resources = *resource_folder;
    auto script = TRY(tasks::agent_bundle_path(resources));
    std::optional<tasks::GatewayAccess> credentials;
    // Missing credentials are no error at this point; the check is then started without them.
    if (auto stored = signin::load_gateway_credentials())
        credentials = tasks::GatewayAccess { stored->key, stored->url };
    auto node = TRY(tools::find_node(tools::tool_path_env()));

    platform::SpawnSpec spec;
    spec.program = node.node;
    spec.args = { script.string(), "controls", "check" };
    spec.env = tasks::env_entries(tasks::cli_environment(platform::current_environment(), node.path, credentials));
    spec.cwd = std::string(root);
    // With no input to read, the check cannot sit waiting for an answer until the limit.
    spec.stdin_mode = platform::Stdio::Null;
    auto captured = platform::run_capture(std::move(spec), {}, limit);
    if (!captured)
        return fail(std::move(captured.error().message));
    // Past the limit the check's whole process tree is gone and the gate stays closed.
    if (captured->timed_out)
        return fail(fmt::format("controls check timed out after {} s", limit.count() / 1000));
    return ControlsCheckOutput { captured->exit_code, tools::decode_utf8_lossy(captured->out) };
}

void install_controls_checker(ControlsChecker checker)
{
    std::lock_guard lock(checker_mutex);
    if (!installed_checker)
        installed_checker = std::make_shared<ControlsChecker const>(std::move(checker));
}

void install_review_blocks_checker(std::optional<std::string> resource_folder)
{
    // The lambda owns its copy of the folder, since it lives on in the cell after this call
    // returns. It runs with the default limit.
    install_controls_checker([resource_folder = std::move(resource_folder)](
                                 std::string_view root) { return run_controls_check(resource_folder, root); });
}

Result<void> review_blocks_gate(std::string_view root, std::string_view commit)
{
    // The copied pointer keeps the checker alive even if the cell is emptied meanwhile. The lock
    // is released before the check runs, as holding it for up to 120 seconds would stall other
    // gates.
    std::shared_ptr<ControlsChecker const> checker;
    {
        std::lock_guard lock(checker_mutex);
        checker = installed_checker;
    }
    return check_review_blocks(root, commit, checker.get());
}

namespace detail {
    void reset_controls_checker()
    {
        std::lock_guard lock(checker_mutex);
        installed_checker.reset();
    }
}

}
