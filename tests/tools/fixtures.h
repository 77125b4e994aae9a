#pragma once

#include "support/scoped_env.h"

#include "tools/probes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

namespace ostley::tools::testing {

// A file system in which exactly the files listed exist; every path tested is recorded.
struct FakeFiles {
    std::set<std::string> files;
    // Mutable because test() is const and the function it returns still records each path, in the
    // order asked and with repeats.
    mutable std::vector<std::string> tested;

    FileTest test() const
    {
        return [this](std::string_view path) {
            tested.emplace_back(path);
            return files.contains(std::string(path));
        };
    }
};

struct FakeEnv {
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;

    EnvLookup lookup() const
    {
        return [this](std::string_view name) -> std::optional<std::string> {
            auto found = values.find(name);
            if (found == values.end())
                return std::nullopt;
            return found->second;
        };
    }
};

// A private temporary folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X characters in place, so afterwards the pattern holds the real
        // path.
        std::string pattern = (std::filesystem::temp_directory_path() / "ostley-tools-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        // Resolves links in the temporary path, so that it compares equal to paths the tested code
        // has resolved.
        m_path = std::filesystem::canonical(pattern).string();
    }
    ~TempFolder()
    {
        // The error code overload reports a failed removal here instead of throwing from a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other is still in use.
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::string const& path() const { return m_path; }
    // Plain joining: unlike std::filesystem::path, an absolute right-hand side doesn't replace the
    // folder.
    std::string operator/(std::string_view relative) const { return m_path + "/" + std::string(relative); }

    std::string write(std::string_view relative, std::string_view content, bool executable = false) const
    {
        auto path = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The unnamed stream closes at the end of this statement, so the content is written out
        // before the mode is set and the path returned.
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }

    // A small sh script standing in for a tool.
    std::string script(std::string_view relative, std::string_view body) const
    {
        return write(relative, "#!/bin/sh\n" + std::string(body) + "\n", true);
    }

    std::string folder(std::string_view relative) const
    {
        auto path = *this / relative;
        std::filesystem::create_directories(path);
        return path;
    }

private:
    std::string m_path;
};

}
