/*
 * Moves HOME to a fresh folder before each test body and deletes that folder afterwards, so code
 * that looks HOME up meanwhile works on files the helpers here can prepare and read back. HOME
 * belongs to the whole process, so a derived fixture with its own SetUp or TearDown has to call
 * these too.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// Points HOME at a private temporary folder for one test, and puts the old HOME back after it.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostley-shell-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's, so it needs a string it can change.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_home = std::filesystem::canonical(pattern);
        if (char const* old = std::getenv("HOME"))
            m_old_home = old;
        ::setenv("HOME", m_home.c_str(), 1);
    }

    void TearDown() override
    {
        // An unset HOME and an empty one differ, so each is restored as it was.
        if (m_old_home)
            ::setenv("HOME", m_old_home->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // No home folder at all: an empty HOME means none.
    void drop_home() { ::setenv("HOME", "", 1); }

    std::filesystem::path const& home() const { return m_home; }
    std::filesystem::path ostley_dir() const { return m_home / ".nestrel" / "ostley"; }

    static void write_file(std::filesystem::path const& path, std::string const& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string read_file(std::filesystem::path const& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_home;
    std::optional<std::string> m_old_home;
};
