#include "tools/python_discovery.h"

#include "platform/process.h"
#include "tools/tool_command.h"
#include "tools/win_path.h"

#include <chrono>
#include <thread>

namespace ostley::tools {

namespace {

    constexpr std::string_view windows_python_missing_text
        = "Python 3 not found for this check (a python3 in WindowsApps is only the Microsoft Store stub). "
          "Install Python from https://www.python.org/downloads/windows/ (tick \"Add python.exe to PATH\") "
          "or create the project's .venv, then restart Ostley.";

    constexpr std::string_view python_missing_text
        = "Python 3 not found for this check. Install Python 3 so that python3 is on PATH, "
          "or create the project's .venv, then restart Ostley.";

    struct Candidate {
        PathHit hit;
        std::vector<std::string> extra_args;
    };

    std::vector<std::string> interpreter_words(Candidate const& candidate)
    {
        std::vector<std::string> words { candidate.hit.path };
        words.insert(words.end(), candidate.extra_args.begin(), candidate.extra_args.end());
        return words;
    }

    Result<std::vector<std::string>> find_windows_python3(std::string_view search_path, ToolProbes const& probes)
    {
        for (auto name : { ".venv", "venv" }) {
            auto path = join_folder(join_folder(probes.work_dir, name), "Scripts\\python.exe");
            if (probes.is_file(path))
                return std::vector<std::string> { path };
        }
        std::vector<Candidate> candidates;
        for (auto const& [file, extra] :
            { std::pair { "python.exe", "" }, { "py.exe", "-3" }, { "python3.exe", "" } }) {
            for (auto& hit : find_all_on_path(file, search_path, probes.is_file)) {
                std::vector<std::string> args;
                if (*extra)
                    args.emplace_back(extra);
                candidates.push_back({ std::move(hit), std::move(args) });
            }
        }
        // A Store stub is tried only after every real installation, and only if it really runs Python 3.
        for (bool store_stubs : { false, true }) {
            for (auto const& candidate : candidates) {
                if (candidate.hit.windowsapps == store_stubs
                    && probes.python_check(candidate.hit.path, candidate.extra_args))
                    return interpreter_words(candidate);
            }
        }
        return fail(std::string(windows_python_missing_text));
    }

    Result<std::vector<std::string>> find_posix_python3(std::string_view search_path, ToolProbes const& probes)
    {
        for (auto name : { ".venv", "venv" }) {
            auto path
                = join_folder(join_folder(probes.work_dir, name, PathStyle::Posix), "bin/python", PathStyle::Posix);
            if (probes.is_file(path))
                return std::vector<std::string> { path };
        }
        for (auto name : { "python3", "python" }) {
            for (auto& hit : find_all_on_path(name, search_path, probes.is_file, PathStyle::Posix)) {
                if (probes.python_check(hit.path, {}))
                    return std::vector<std::string> { hit.path };
            }
        }
        return fail(std::string(python_missing_text));
    }

    bool is_bash_word(std::string_view word, PathStyle style)
    {
        if (word == "bash" || word == "/bin/bash")
            return true;
        // Windows has no sh of its own, so sh runs as Git Bash there; here sh is the system's own.
        return style == PathStyle::Windows && (word == "sh" || word == "/bin/sh");
    }

}

ToolProbes default_tool_probes(std::string work_dir)
{
    ToolProbes probes;
    probes.env_var = env_var_nonempty;
    probes.is_file = host_path_style == PathStyle::Windows ? FileTest(path_is_file) : FileTest(is_executable_file);
    probes.registry_git_root = git_bash_from_registry;
    probes.first_line = [work_dir](std::string_view name) { return read_first_line(work_dir, name); };
    probes.work_dir = std::move(work_dir);
    probes.python_check = is_python3;
    probes.style = host_path_style;
    return probes;
}

Result<std::vector<std::string>> find_python3(std::string_view search_path, ToolProbes const& probes)
{
    if (probes.style == PathStyle::Windows)
        return find_windows_python3(search_path, probes);
    return find_posix_python3(search_path, probes);
}

Result<ResolvedCommand> locate_python_and_bash(
    std::vector<std::string> argv, std::string search_path, ToolProbes const& probes)
{
    if (argv.empty())
        return ResolvedCommand { std::move(argv), std::move(search_path) };

    auto const& first = argv.front();
    if (is_relative_script(first)) {
        if (auto line = probes.first_line(first)) {
            if (auto words = shebang_command(*line)) {
                // The interpreter's words never hold a separator, so this cannot recurse a second time.
                words->insert(words->end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
                return locate_python_and_bash(std::move(*words), std::move(search_path), probes);
            }
        }
    }

    if (is_bash_word(first, probes.style)) {
        auto bash = probes.style == PathStyle::Windows
            ? find_git_bash(search_path, probes.env_var, probes.is_file, probes.registry_git_root)
            : find_bash(search_path, probes.env_var, probes.is_file);
        if (!bash)
            return std::unexpected(bash.error());
        argv.front() = std::move(bash->bash);
        return ResolvedCommand { std::move(argv), std::move(bash->search_path) };
    }

    if (first == "python" || first == "python3") {
        auto words = TRY(find_python3(search_path, probes));
        words.insert(words.end(), std::make_move_iterator(argv.begin() + 1), std::make_move_iterator(argv.end()));
        return ResolvedCommand { std::move(words), std::move(search_path) };
    }

    bool is_path = probes.style == PathStyle::Windows ? first.find_first_of("/:\\") != std::string::npos
                                                      : first.find('/') != std::string::npos;
    // On Windows a name with an extension (`npm.cmd`) is started as written; here every bare name is
    // looked up, since names like `python3.11` are ordinary.
    bool searched = !is_path && (probes.style == PathStyle::Posix || !has_extension(first));
    if (searched) {
        if (auto found = find_program_on_path(first, search_path, probes.is_file, probes.style))
            argv.front() = std::move(*found);
    }
    return ResolvedCommand { std::move(argv), std::move(search_path) };
}

bool is_python3(std::string_view interpreter, std::vector<std::string> const& extra_args)
{
    // The interpreter is a full path already; the child keeps this process's own search path.
    auto command = tool_command_with_path(std::string(interpreter), env_var_nonempty("PATH").value_or(""));
    command.args(extra_args);
    command.args({ "-I", "-c", "import sys; sys.exit(sys.version_info[0] != 3)" });
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Null);
    command.set_stderr(platform::Stdio::Null);
    auto child = command.spawn();
    if (!child)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        auto status = child->try_wait();
        if (!status || (!*status && std::chrono::steady_clock::now() >= deadline)) {
            child->kill_tree();
            (void)child->wait();
            return false;
        }
        if (*status)
            return **status == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}
