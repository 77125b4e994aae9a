/*
 * Checks how attachments are recognised by content, named, limited in size and copied into a
 * task's folder under .nestrel/attachments. The first tests call the single checks with values on
 * both sides of a limit; the later ones run stage_attachments in a temporary folder and look at
 * its answer and at the files it leaves. The error messages are compared as text, so their wording
 * is part of what is fixed here.
 */
#include "fixtures.h"
#include "tasks/attachments.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// An item is either a path or pasted base64 with an optional name; these two helpers fill one side
// and leave the other unset.
AttachIn file_item(std::filesystem::path const& path) { return AttachIn { path.string(), std::nullopt, std::nullopt }; }
AttachIn pasted(std::optional<std::string> name, std::string b64) { return AttachIn { std::nullopt, std::move(name), std::move(b64) }; }

// The marker makes an unexpected success show up as a failed comparison instead of a read of an
// error that isn't there.
std::string error_of(Result<std::vector<StagedAttachment>> const& r) { return r ? std::string("(staged)") : r.error().message; }

}

TEST(Attachments, Sniffing)
{
    struct Case {
        // Samples with a zero byte need the sv suffix: from a plain literal the view would end at
        // the first zero, and "a\0b" would be tested as "a", which is text.
        std::string_view sample;
        std::string_view mime;
    };
    using namespace std::string_view_literals;
    // Padding an empty string to 1023 spaces puts the PDF mark at offset 1023, the last place
    // where it still counts. One space more and the sample is plain text.
    auto pdf_at_1023 = fmt::format("{:1023}%PDF-1.7", "");
    auto pdf_at_1024 = fmt::format("{:1024}%PDF-1.7", "");
    // RIFF and ftyp name only a container, so the letters further on decide: WAVE is audio and
    // WEBP an image, and ftyp with no brand after it falls back to video/mp4. A UTF-8 character
    // cut off at the end of the sample still counts as text.
    for (auto const& c : std::vector<Case> {
             { "\x89PNG\r\n"sv, "image/png" }, { "\xFF\xD8\xFF\xE0"sv, "image/jpeg" }, { "GIF89a", "image/gif" },
             { "RIFF\0\0\0\0WAVEfmt"sv, "audio/wav" }, { "RIFF\0\0\0\0WEBPVP8"sv, "image/webp" }, { "\0\0\0\x18" "ftyp"sv, "video/mp4" },
             { "\0\0\0\x18" "ftypM4A "sv, "audio/mp4" }, { "\0\0\0\x18" "ftypheic"sv, "image/heic" }, { "\0\0\0\x18" "ftypqt  "sv, "video/quicktime" },
             { "\0\0\0\x18" "ftypisom"sv, "video/mp4" }, { "\x1A\x45\xDF\xA3"sv, "video/webm" }, { "ID3\x04"sv, "audio/mpeg" }, { "fLaC", "audio/mpeg" },
             { pdf_at_1023, "application/pdf" }, { pdf_at_1024, "text/plain" },
             { "PK\x03\x04"sv, "application/zip" }, { "", "application/octet-stream" }, { "a\0b"sv, "application/octet-stream" },
             { "hi", "text/plain" }, { "x", "text/plain" }, { "text \xE2\x82"sv, "text/plain" }, { "\xFF\xFE\xFD\xFC text"sv, "application/octet-stream" } }) {
        auto kind = sniff_attachment(c.sample);
        ASSERT_TRUE(kind) << c.sample;
        EXPECT_EQ(kind->mime, c.mime) << c.sample;
    }
    // The first literal is split because the E of ELF would otherwise be read as a further digit
    // of the hex escape.
    for (auto const* exe : { "\x7F" "ELF\x02", "MZ", "\xCF\xFA\xED\xFE", "\xCA\xFE\xBA\xBE" })
        EXPECT_EQ(sniff_attachment(exe).error().message, "executable files are refused");
}

TEST(Attachments, NamesAreSanitised)
{
    EXPECT_EQ(sanitize_attachment_name("a/b\\c.txt"), "a_b_c.txt");
    EXPECT_EQ(sanitize_attachment_name("\x01\x02\xE2\x80\x8F"), "attachment");
    EXPECT_EQ(sanitize_attachment_name("  ..  "), "attachment");
    // The wide space in front and the tab at the end are trimmed, and the invisible direction mark
    // inside the name is taken out.
    EXPECT_EQ(sanitize_attachment_name("\xE3\x80\x80 r\xE2\x80\xAEport.pdf\t"), "rport.pdf");
    // 136 letters and a 13-character extension make 149. The extension is cut to 11 characters
    // with its dot, and the stem gets the remaining 89 of the 100 allowed.
    auto long_name = fmt::format("{}.markdownfile", std::string(136, 'n'));
    auto cut = sanitize_attachment_name(long_name);
    EXPECT_EQ(cut, fmt::format("{}.markdownfi", std::string(89, 'n')));
    EXPECT_EQ(sanitize_attachment_name(std::string(120, 'x')), std::string(100, 'x'));
    // A dot in front starts no extension, so this name is simply cut at 100 characters.
    EXPECT_EQ(sanitize_attachment_name(fmt::format(".{}", std::string(120, 'y'))), fmt::format(".{}", std::string(99, 'y')));
    std::string wide;
    for (int i = 0; i < 120; ++i)
        wide += "é";
    // The limit counts characters, not bytes: 100 of them at two bytes each make 200.
    EXPECT_EQ(sanitize_attachment_name(wide).size(), 200u);
}

TEST(Attachments, SizeLimits)
{
    // 10 MB means 10 * 1024 * 1024 bytes here, and a file of exactly that size passes; one byte
    // more is refused.
    EXPECT_TRUE(check_attachment_size("photo.png", "image", 10'485'760));
    EXPECT_EQ(check_attachment_size("photo.png", "image", 10'485'761).error().message, "photo.png: image limit 10 MB exceeded");
    EXPECT_EQ(check_attachment_size("a", "file", 104'857'601).error().message, "a: file limit 100 MB exceeded");
    EXPECT_TRUE(check_attachment_size("v", "video", 524'288'000));
}

TEST(Attachments, EngineDataStays)
{
    TempFolder temp;
    EXPECT_TRUE(is_engine_data_path("/p/.NESTREL/Engine/x.json"));
    EXPECT_TRUE(is_engine_data_path("C:\\p\\Engine_Plan.json"));
    // The engine folder counts only directly below .nestrel; here another folder lies between
    // them.
    EXPECT_FALSE(is_engine_data_path("/p/.nestrel/x/engine"));
    std::filesystem::create_directories(temp.path() / "p/.nestrel/engine");
    std::filesystem::create_directory_symlink(temp.path() / "p/.nestrel/engine", temp.path() / "innocent");
    // Nothing in this path names the engine folder, so the check has to follow the link to find
    // it.
    EXPECT_TRUE(is_engine_data_path((temp.path() / "innocent/state.json").string()));
}

TEST(Attachments, StagedWithUniqueNamesAcrossMessages)
{
    TempFolder temp;
    auto workspace = temp.path() / "ws";
    write_text(temp.path() / "report.pdf", "%PDF-1.4 body");
    // The same file twice in one message gets a number before its extension the second time. The
    // spaces around the pasted data are accepted, and data without a name is called "pasted".
    auto first = stage_attachments(workspace, "t1", { file_item(temp.path() / "report.pdf"), file_item(temp.path() / "report.pdf"), pasted(std::nullopt, " aGVsbG8= ") });
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ((*first)[0].name, "report.pdf");
    EXPECT_EQ((*first)[1].name, "report-2.pdf");
    EXPECT_EQ((*first)[1].path, ".nestrel/attachments/t1/report-2.pdf");
    EXPECT_EQ((*first)[1].attachment_class, "document");
    EXPECT_EQ((*first)[1].mime, "application/pdf");
    EXPECT_EQ((*first)[2].name, "pasted");
    EXPECT_EQ((*first)[2].mime, "text/plain");
    EXPECT_EQ(read_text(workspace / ".nestrel/attachments/t1/pasted"), "hello");
    EXPECT_EQ(read_text(workspace / (*first)[1].path), "%PDF-1.4 body");

    // The call is given only the same workspace and task, yet the numbers go on from the first
    // message, so no earlier file is overwritten.
    auto later = stage_attachments(workspace, "t1", { file_item(temp.path() / "report.pdf"), pasted(std::nullopt, "aGk=") });
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)[0].name, "report-3.pdf");
    EXPECT_EQ((*later)[1].name, "pasted-2");

    auto none = stage_attachments(workspace, "t2", {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(std::filesystem::is_directory(workspace / ".nestrel/attachments/t2"));
}

TEST(Attachments, AFailureLeavesNothingOfTheMessage)
{
    TempFolder temp;
    auto ws = temp.path() / "ws";
    write_text(temp.path() / "a.txt", "a");
    write_text(temp.path() / "tool", "\x7F" "ELF....");
    // The refused file comes last, after two good ones, so whatever was staged for those has to be
    // taken away again. The folder itself stays.
    auto failed = stage_attachments(ws, "t", { file_item(temp.path() / "a.txt"), pasted("b.txt", "Yg=="), file_item(temp.path() / "tool") });
    EXPECT_EQ(error_of(failed), "tool: executable files are refused");
    EXPECT_TRUE(std::filesystem::is_empty(ws / ".nestrel/attachments/t"));
}

TEST(Attachments, Refusals)
{
    TempFolder temp;
    auto ws = temp.path() / "ws";
    write_text(temp.path() / "real.txt", "x");
    std::filesystem::create_symlink(temp.path() / "real.txt", temp.path() / "link.txt");
    ::mkfifo((temp.path() / "fifo").c_str(), 0600);
    auto p = [&](char const* name) { return (temp.path() / name).string(); };
    std::vector<AttachIn> many(21, pasted("x", "eA=="));
    EXPECT_EQ(error_of(stage_attachments(ws, "t", many)), "At most 20 files per message");
    // Must stay ahead of the calls below, which may create the workspace: it shows that the count
    // is checked before anything is written.
    EXPECT_FALSE(std::filesystem::exists(ws));
    EXPECT_EQ(error_of(stage_attachments(ws, "bad id", {})), "invalid task id");
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { file_item(temp.path() / "missing") })), p("missing") + ": file not found");
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { file_item(temp.path() / "link.txt") })), p("link.txt") + ": symlinks are refused");
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { file_item(temp.path()) })), temp.path().string() + ": not a regular file");
    // Opening a FIFO for reading normally blocks until a writer comes, so the kind of file has to
    // be checked first.
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { file_item(temp.path() / "fifo") })), p("fifo") + ": not a regular file");
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { AttachIn {} })), "an attachment needs a path or pasted data");
    // In turn: padding missing, text after the padding, leftover bits that are not zero ("aGk=" is
    // the valid form), too few symbols for one byte, and a symbol outside the alphabet.
    for (auto const* bad : { "aGk", "aGk=x", "aGl=", "a===", "a!k=" })
        EXPECT_EQ(error_of(stage_attachments(ws, "t", { pasted("n.txt", bad) })), "n.txt: the pasted data is not valid") << bad;
    // The path is not a real file, yet the answer is not "file not found": the engine check comes
    // before the look at the disk.
    EXPECT_EQ(error_of(stage_attachments(ws, "t", { file_item("/x/.nestrel/engine/plan") })), "/x/.nestrel/engine/plan: not attached (Vemra engine data stays on this machine)");
    write_text(temp.path() / "plain", "a file where the workspace should be");
    EXPECT_TRUE(error_of(stage_attachments(temp.path() / "plain", "t", {})).starts_with("cannot create the attachments folder: "));
}

TEST(Attachments, LinksUnderTheNestrelFolderAreNeverFollowed)
{
    // A repository can commit any of these as a link; the attachment must not land where it points.
    for (std::string linked : { ".nestrel", ".nestrel/attachments", ".nestrel/attachments/t" }) {
        TempFolder temp;
        auto ws = temp.path() / "ws";
        auto elsewhere = temp.path() / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        // Only the last part of `linked` is a link and the folders above it are real, so each pass
        // tests one level alone.
        std::filesystem::create_directories((ws / linked).parent_path());
        std::filesystem::create_directory_symlink(elsewhere, ws / linked);

        auto staged = stage_attachments(ws, "t", { pasted("note.txt", "aGk=") });
        EXPECT_EQ(error_of(staged),
            fmt::format("cannot create the attachments folder: Vemra won't use {}: it is a link, and Vemra doesn't follow links there.",
                (ws / linked).string()))
            << linked;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << linked;
    }
}
