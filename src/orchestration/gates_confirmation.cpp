/*
 * Decides whether the shell commands a gates file names may run, by comparing the hash of the
 * file's present text with the hashes the user confirmed for that folder. gates_confirmation
 * reports this state, check_gate_command enforces it before a run, and confirm_gates records a new
 * hash. All three find a folder's entry through gates_folder_key, so a change to that key loses
 * sight of the confirmations already stored.
 */
#include "orchestration/gates_confirmation.h"

#include "orchestration/gates.h"
#include "platform/crypto.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/locked_update.h"
#include "platform/read_file.h"
#include "tools/task_folders.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace ostley::orchestration {

namespace {

    using ConfirmedGates = std::map<std::string, std::vector<std::string>>;

    // Text that does not parse as the map counts as no confirmations, so a gates file that names
    // commands has to be confirmed again.
    ConfirmedGates read_confirmed(std::string const& text)
    {
        auto confirmed = json::from_text<ConfirmedGates>(text);
        return confirmed ? std::move(*confirmed) : ConfirmedGates {};
    }

    ConfirmedGates read_confirmed_file()
    {
        auto file = confirmed_gates_path();
        if (!file)
            return {};
        auto text = platform::read_whole_file(*file);
        return text ? read_confirmed(*text) : ConfirmedGates {};
    }

    // The pointer leads into `confirmed`, so the map must outlive it; null means the folder has no
    // entry.
    std::vector<std::string> const* confirmed_for(ConfirmedGates const& confirmed, std::string const& cwd)
    {
        auto found = confirmed.find(gates_folder_key(cwd));
        return found == confirmed.end() ? nullptr : &found->second;
    }

    bool holds(std::vector<std::string> const* hashes, std::string const& sha256)
    {
        return hashes && std::ranges::find(*hashes, sha256) != hashes->end();
    }

}

std::vector<std::string> gates_file_commands(std::string_view text)
{
    std::vector<std::string> commands;
    auto value = json::parse(text);
    if (!value || !value->is_object())
        return commands;
    auto const* gates = value->find("gates");
    if (!gates || !gates->is_array())
        return commands;
    for (auto const& gate : gates->as_array()) {
        // An entry that is not an object or has no string `command` is skipped without spoiling
        // the rest.
        auto const* command = gate.is_object() ? gate.find("command") : nullptr;
        if (command && command->is_string() && std::ranges::find(commands, command->as_string()) == commands.end())
            commands.push_back(command->as_string());
    }
    return commands;
}

std::string gates_folder_key(std::string const& cwd)
{
    if (auto root = tools::task_folders_root(cwd))
        return *root;
    // Resolving the path gives two spellings of one folder the same key.
    auto canonical = platform::real_path(cwd);
    return canonical ? canonical->string() : cwd;
}

std::optional<std::filesystem::path> confirmed_gates_path()
{
    auto home = platform::ostley_home();
    if (!home)
        return std::nullopt;
    return *home / "confirmed-gates.json";
}

GatesConfirmation gates_confirmation(std::string const& cwd)
{
    GatesConfirmation result;
    result.text = read_gates_file(cwd);
    result.sha256 = platform::sha256_hex(result.text);
    result.commands = gates_file_commands(result.text);
    // A file that names no commands needs no confirmation. The temporary map lives to the end of
    // this statement, long enough for the pointer taken from it.
    result.confirmed = result.commands.empty() || holds(confirmed_for(read_confirmed_file(), cwd), result.sha256);
    return result;
}

Result<void> check_gate_command(std::string const& cwd, std::string_view command)
{
    // Command names and hash both come from this one read, so a change to the file in between
    // cannot pair the old names with a new hash.
    auto text = read_gates_file(cwd);
    auto commands = gates_file_commands(text);
    if (std::ranges::find(commands, command) == commands.end())
        return {};
    auto confirmed = read_confirmed_file();
    auto const* hashes = confirmed_for(confirmed, cwd);
    if (holds(hashes, platform::sha256_hex(text)))
        return {};
    // An earlier hash for the folder means the content changed; no hash at all means it was never
    // confirmed. Only the wording differs, the command is refused either way.
    if (hashes && !hashes->empty())
        return fail(fmt::format("{}: This project's .nestrel/gates.json changed since you confirmed its commands. "
                                "Look them over and confirm them again before they run.",
            gates_unconfirmed_marker));
    return fail(fmt::format("{}: The commands in this project's .nestrel/gates.json have not been confirmed yet. "
                            "Look them over and confirm them before they run.",
        gates_unconfirmed_marker));
}

Result<void> GateConfirmations::confirm_gates(std::string const& cwd, std::string const& sha256)
{
    if (platform::sha256_hex(read_gates_file(cwd)) != sha256)
        return fail(fmt::format("{}: .nestrel/gates.json changed while you were looking at it. Look over its commands "
                                "again before you confirm them.",
            gates_unconfirmed_marker));
    auto file = confirmed_gates_path();
    if (!file)
        return fail("no home directory");
    auto key = gates_folder_key(cwd);
    // The change starts from the text handed in by update_locked, not from an earlier read, so the
    // entries of other folders are carried over.
    return platform::update_locked(*file, m_turn, [&](std::string const& current) -> Result<std::string> {
        auto confirmed = read_confirmed(current);
        auto& hashes = confirmed[key];
        // Removing the hash before adding it puts a repeated confirmation at the end, so the front
        // is the oldest.
        std::erase(hashes, sha256);
        hashes.push_back(sha256);
        // With 21 hashes this drops the first and keeps 20. The size test is needed because end()
        // - 20 would point before the start of a shorter list.
        if (hashes.size() > confirmed_gates_per_folder)
            hashes.erase(hashes.begin(), hashes.end() - confirmed_gates_per_folder);
        return json::to_pretty(confirmed);
    });
}

}
