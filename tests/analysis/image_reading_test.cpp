#include "analysis/image_reading.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "platform/crypto.h"

#include "analysis/image_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ostley;
using namespace ostley::analysis;
using namespace std::string_literals;

namespace {

std::string answer_of(Result<std::string> const& r)
{
    return r ? *r : r.error().message;
}

std::string data_url(std::string_view mime, std::string_view bytes)
{
    return fmt::format("data:{};base64,{}", mime, platform::base64_encode(bytes));
}

}

class WorkspaceImages : public testing::Test {
protected:
    WorkspaceImages()
    {
        write_file(w() / "shots/home.png", "\x89PNG-bytes");
        write_file(w() / "diagram.svg", "<svg/>");
        write_file(w() / "x.png", "\xff\xd8\xff jpeg data");
        write_file(w() / "notes.txt", "hello");
        write_file(m_outside.path() / "secret.png", "outside");
        write_file(m_outside.path() / "secret.txt", "outside");
    }
    std::filesystem::path const& w() const { return m_workspace.path(); }
    std::string in(std::string_view rel) const { return (w() / rel).string(); }
    std::string out(std::string_view rel) const { return (m_outside.path() / rel).string(); }

    TempFolder m_workspace;
    TempFolder m_outside;
};

TEST_F(WorkspaceImages, ServesImagesTypedByTheirExtension)
{
    EXPECT_EQ(answer_of(image_data_url(w().string(), in("shots/home.png"))), data_url("image/png", "\x89PNG-bytes"));
    EXPECT_EQ(answer_of(image_data_url(w().string(), in("diagram.svg"))), data_url("image/svg+xml", "<svg/>"));
    // The content is not examined: JPEG bytes in a .png file go out as a PNG.
    EXPECT_EQ(answer_of(image_data_url(w().string(), in("x.png"))), data_url("image/png", "\xff\xd8\xff jpeg data"));
    // A workspace given through a link, or a path with a harmless "..", is resolved first.
    std::filesystem::create_directory_symlink(w(), m_outside.path() / "ws-link");
    EXPECT_EQ(answer_of(image_data_url(out("ws-link"), in("shots/../diagram.svg"))), data_url("image/svg+xml", "<svg/>"));
}

TEST_F(WorkspaceImages, RefusesWhatLiesOutsideOrIsNoImage)
{
    std::filesystem::create_symlink(out("secret.png"), w() / "escape.png");
    std::filesystem::create_directory_symlink(m_outside.path(), w() / "shots/escape-dir");
    std::filesystem::create_symlink(w() / "notes.txt", w() / "renamed.png");
    std::filesystem::create_directory(w() / "folder.png");
    ASSERT_EQ(::mkfifo(in("pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string path;
        char const* answer;
    };
    std::string const outside = "image is outside the task workspace";
    Case const cases[] = {
        { in("../" + m_outside.path().filename().string() + "/secret.png"), outside.c_str() },
        { in("escape.png"), outside.c_str() },
        { in("shots/escape-dir/secret.png"), outside.c_str() },
        { out("secret.png"), outside.c_str() },
        { in("missing.png"), outside.c_str() },
        { in("notes.txt"), "not an image file" },
        { in("renamed.png"), "not an image file" },
        { in("folder.png"), "not an image file" },
        { in("pipe.png"), "not an image file" },
        { w().string(), "not an image file" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(answer_of(image_data_url(w().string(), c.path)), c.answer) << c.path;
    EXPECT_EQ(answer_of(image_data_url("/no/such/workspace", in("shots/home.png"))), outside);
}

TEST_F(WorkspaceImages, CapsTheSizeAtTwelveMebibytes)
{
    write_sized(w() / "edge.png", "\x89PNG", workspace_image_limit);
    write_sized(w() / "big.png", "\x89PNG", workspace_image_limit + 1);
    auto edge = image_data_url(w().string(), in("edge.png"));
    ASSERT_TRUE(edge) << edge.error().message;
    EXPECT_EQ(edge->size(), std::string_view("data:image/png;base64,").size() + (workspace_image_limit + 2) / 3 * 4);
    EXPECT_EQ(answer_of(image_data_url(w().string(), in("big.png"))), "image too large");
}

TEST_F(WorkspaceImages, TheCommandAnswersAJsonString)
{
    AppShell shell;
    auto args = fmt::format(R"({{"cwd":"{}","path":"{}"}})", w().string(), in("diagram.svg"));
    EXPECT_EQ(commands::run_now(shell, "read_image_data_url", args).value_or("?"), "\"" + data_url("image/svg+xml", "<svg/>") + "\"");
    args = fmt::format(R"({{"cwd":"{}","path":"{}"}})", w().string(), out("secret.png"));
    EXPECT_EQ(commands::run_now(shell, "read_image_data_url", args).error(), "image is outside the task workspace");
}

TEST(ScreenshotReader, AcceptsOnlyImagesWithTheirSignature)
{
    TempFolder folder;
    auto at = [&](std::string_view name) { return (folder.path() / name).string(); };
    std::string const webp = "RIFF\x10\0\0\0WEBPVP8 "s;
    write_file(at("ok.png"), std::string(png_signature) + "rest");
    write_file(at("ok.JPG"), "\xff\xd8\xff\xe0");
    write_file(at("ok.gif"), "GIF87a...");
    write_file(at("ok.webp"), webp);
    write_file(at("short.webp"), "RIFF\0\0\0\0WEB"s);
    write_file(at("jpeg-inside.png"), "\xff\xd8\xff\xe0");
    write_file(at("odd.gif"), "GIF88a...");
    write_file(at("five.gif"), "GIF89");
    write_file(at("photo.bmp"), "BM");
    write_file(at("drawing.svg"), "<svg/>");
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string answer;
    };
    Case const cases[] = {
        { at("ok.png"), data_url("image/png", std::string(png_signature) + "rest") },
        { at("ok.JPG"), data_url("image/jpeg", "\xff\xd8\xff\xe0") },
        { at("ok.gif"), data_url("image/gif", "GIF87a...") },
        { at("ok.webp"), data_url("image/webp", webp) },
        { at("short.webp"), at("short.webp") + " is not a valid image/webp image" },
        { at("jpeg-inside.png"), at("jpeg-inside.png") + " is not a valid image/png image" },
        { at("odd.gif"), at("odd.gif") + " is not a valid image/gif image" },
        { at("five.gif"), at("five.gif") + " is not a valid image/gif image" },
        { at("photo.bmp"), "not an image file: " + at("photo.bmp") },
        { at("drawing.svg"), "not an image file: " + at("drawing.svg") },
        { at("pipe.png"), "not an image file: " + at("pipe.png") },
        { at("gone.png"), "cannot read " + at("gone.png") + ": No such file or directory (os error 2)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(answer_of(read_image_file(c.path)), c.answer) << c.path;
}

TEST(ScreenshotReader, CapsTheSizeAtEightMillionBytes)
{
    TempFolder folder;
    auto edge = folder.path() / "edge.png";
    auto big = folder.path() / "big.png";
    write_sized(edge, png_signature, screenshot_limit);
    write_sized(big, png_signature, screenshot_limit + 1);
    EXPECT_TRUE(read_image_file(edge.string()));
    EXPECT_EQ(answer_of(read_image_file(big.string())), "image too large (8000001 bytes, max 8 MB)");
}

TEST(ScreenshotReader, TheCommandTakesOnlyWholePaths)
{
    TempFolder folder;
    auto shot = folder.path() / "shot.png";
    write_file(shot, png_signature);
    AppShell shell;
    EXPECT_EQ(commands::run_now(shell, "read_image", fmt::format(R"({{"path":"{}"}})", shot.string())).value_or("?"),
        "\"" + data_url("image/png", png_signature) + "\"");
    EXPECT_EQ(commands::run_now(shell, "read_image", R"({"path":"shot.png"})").error(), "not an absolute image path: shot.png");
}
