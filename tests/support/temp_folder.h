/*
 * Makes a new folder in the constructor and deletes its tree in the destructor; when mkdtemp fails
 * the path stays empty and nothing is removed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A private temporary folder (mkdtemp, mode 0700), removed with everything in it when dropped.
class TempFolder {
public:
    TempFolder()
    {
        auto base = std::filesystem::temp_directory_path() / "ostley-test-XXXXXX";
        std::string pattern = base.string();
        char* made = ::mkdtemp(pattern.data());
        // Resolved through links, so the path equals the one that code resolving it again gets.
        m_path = made ? std::filesystem::canonical(made) : std::filesystem::path();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
