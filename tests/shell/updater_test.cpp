// The updater against a loopback stand-in of the update service, with a key pair of the test's own:
// the check, the minisign signatures (the test's and the minisign tool's), the download's refusals
// and the install into a version folder with its one-rename switch, a kill -9 at each step of it
// included.

#include "platform/crypto.h"
#include "shell/update_archive.h"
#include "shell/update_check.h"
#include "shell/update_install.h"
#include "shell/update_signature.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/http_stub.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ostley;
namespace fs = std::filesystem;
using ostley::testing::HttpStub;
using ostley::testing::StubResponse;

namespace {

constexpr std::string_view running_version = "0.1.60";

std::string read_text(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_text(fs::path const& path, std::string_view text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

std::string output_of(std::string const& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// An Ed25519 key pair made with OpenSSL, and minisign's files of it.
class SigningKey {
public:
    // `key_id` is the eight-byte id that stands in the key file and in each signature. The caller
    // chooses it, so two different keys can share one id.
    explicit SigningKey(std::string key_id)
        : m_id(std::move(key_id))
    {
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &made), 1);
        m_key.reset(made);
        // A raw Ed25519 public key is 32 bytes; `length` goes in as the room available.
        std::size_t length = 32;
        m_public.resize(32);
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(m_public.data()), &length);
    }

    std::string sign(std::string_view message) const
    {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // No digest is named because Ed25519 hashes the message itself. It also cannot be fed in
        // pieces, so the message goes whole into the single EVP_DigestSign call.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
        std::string signature(64, '\0');
        std::size_t length = 64;
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<unsigned char const*>(message.data()), message.size());
        return signature;
    }

    // The configuration's form: the public key file in base64.
    std::string configured() const
    {
        // The inner base64 holds 2 + 8 + 32 = 42 bytes: the letters Ed, the key id and the public
        // key. The outer one wraps the whole text file, comment line included.
        return platform::base64_encode("untrusted comment: minisign public key of the test\n" + platform::base64_encode("Ed" + m_id + m_public) + "\n");
    }

    // A signature file of `data`, "ED" (prehashed) or "Ed"; `claimed_id` in place of the key's id.
    std::string signature_file(std::string_view data, std::string_view algorithm = "ED", std::string comment = "timestamp:1\tfile:a.tar.gz",
        std::optional<std::string> claimed_id = std::nullopt) const
    {
        // With "ED" the signature covers the 64-byte BLAKE2b hash of the data. Any other name,
        // also an invalid one such as "EX", signs the data itself, so that a test can provoke the
        // refusal of the name.
        auto signature = sign(algorithm == "ED" ? platform::blake2b_512(data) : std::string(data));
        // The global signature covers the 64 signature bytes followed by the trusted comment, so a
        // changed comment fails here even though the signature of the data still holds.
        auto global = sign(signature + comment);
        // The first encoded line holds 2 + 8 + 64 = 74 bytes. `claimed_id` changes only the id
        // written there; the signature is still made with this key.
        return "untrusted comment: signature from the test's key\n" + platform::base64_encode(std::string(algorithm) + claimed_id.value_or(m_id) + signature)
            + "\ntrusted comment: " + comment + "\n" + platform::base64_encode(global) + "\n";
    }

private:
    std::string m_id;
    std::string m_public;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> m_key { nullptr, EVP_PKEY_free };
};

// A release archive made by the system's tar: `vemra-ostley`, a script that prints its version, and
// a file in a subfolder.
std::string release_archive(std::string const& version)
{
    TempFolder work;
    write_text(work.path() / "files" / "vemra-ostley", "#!/bin/sh\necho " + version + "\n", fs::perms::owner_all);
    write_text(work.path() / "files" / "web-process" / "module.txt", "module of " + version);
    // The archive lies beside `files`, not in it, so tar does not pack its own output. Packing "."
    // gives entry names that begin with "./", which the updater has to accept.
    auto archive = work.path() / "release.tar.gz";
    EXPECT_EQ(std::system(fmt::format("tar -czf '{}' -C '{}' .", archive.string(), (work.path() / "files").string()).c_str()), 0);
    // The bytes also hold file times, so two archives of one version can differ: a test has to
    // sign and serve the same returned text.
    return read_text(archive);
}

// Equals the query that settings() gives once its placeholders are filled, and is the target under
// which the stub's record is registered; the two have to change together.
std::string record_target(std::string_view current = running_version)
{
    return fmt::format("/ostley/latest.json?target=linux&arch={}&current_version={}", shell::update_arch(), current);
}

// What the stand-in service offers besides the version.
struct Offer {
    std::optional<std::string> archive; // a real one of the version when not given
    std::optional<std::string> signature; // the key's own when not given
    // Spliced in before the closing brace, so it has to begin with a comma.
    std::string extra; // more members of the record
    StubResponse download;
    std::string_view asked_by { running_version };
};

// An install of `running_version` as cmake --install lays it out, with the stand-in service and a key.
class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_folder.path() / "lib" / "vemra-ostley";
        write_text(m_root / running_version / "vemra-ostley", fmt::format("#!/bin/sh\necho {}\n", running_version), fs::perms::owner_all);
        // The link's target is the bare name 0.1.60, relative to m_root, which is why current()
        // can be compared with a version directly.
        fs::create_directory_symlink(running_version, m_root / "current");
    }

    shell::UpdaterSettings settings() const
    {
        // This is plain text, not a format string: the doubled braces are placeholders that the
        // updater fills in itself.
        return { m_stub.url() + "/ostley/latest.json?target={{target}}&arch={{arch}}&current_version={{current_version}}", m_key.configured() };
    }

    // The service offers `version` to `offer.asked_by`, the archive at /a.tar.gz.
    void offer(std::string const& version, Offer offer = {})
    {
        auto bytes = offer.archive.value_or(release_archive(version));
        // Signs whatever is offered, so a broken archive still carries a valid signature unless
        // the test gives another, and the install gets as far as the step behind the signature
        // check.
        auto signed_by = offer.signature.value_or(m_key.signature_file(bytes));
        m_stub.route("GET", record_target(offer.asked_by),
            { .body = fmt::format(R"({{"version":"{}","notes":"Faster","pub_date":"2026-12-01T00:00:00Z","url":"{}/a.tar.gz","signature":{}{}}})",
                  version, m_stub.url(), json::write_compact(json::Value(signed_by)), offer.extra) });
        offer.download.body = bytes;
        m_stub.route("GET", "/a.tar.gz", offer.download);
    }

    shell::InstallRequest request(std::string version)
    {
        return { .settings = settings(),
            .current_version = std::string(running_version),
            .version = std::move(version),
            .executable = m_root / running_version / "vemra-ostley",
            .progress = [this](std::string payload) { m_progress.push_back(std::move(payload)); },
            .at_step = {} };
    }

    std::string current() const { return fs::read_symlink(m_root / "current").string(); }
    std::string started_version() const { return output_of((m_root / "current" / "vemra-ostley").string()); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(m_root))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified. Sorted, the dot of .update.lock comes first, then the
        // digits of the versions, then current.
        std::ranges::sort(names);
        return names;
    }

    TempFolder m_folder;
    fs::path m_root;
    HttpStub m_stub;
    SigningKey m_key { "\x11\x22\x33\x44\x55\x66\x77\x88" };
    std::vector<std::string> m_progress;
};

}

TEST(UpdateSignature, ChecksTheMinisignToolsOwnFiles)
{
    // Made by the minisign tool (0.11): its key, a file and both of its signature forms.
    fs::path fixtures = fs::path(OSTLEY_TESTS_DIR) / "shell" / "minisign";
    auto key = shell::read_minisign_key(platform::base64_encode(read_text(fixtures / "tool.pub")));
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(shell::read_minisign_key(read_text(fixtures / "tool.pub"))->key, key->key);
    auto data = read_text(fixtures / "signed.txt");
    for (auto name : { "signed.txt.prehashed.minisig", "signed.txt.legacy.minisig" }) {
        auto signature = read_text(fixtures / name);
        EXPECT_TRUE(shell::verify_minisign(data, signature, *key)) << name;
        EXPECT_TRUE(shell::verify_minisign(data, platform::base64_encode(signature), *key)) << name << " in base64";
        EXPECT_FALSE(shell::verify_minisign(data + " ", signature, *key)) << name;
    }
    // BLAKE2b-512 of "abc" (RFC 7693, appendix A).
    EXPECT_EQ(platform::base64_encode(platform::blake2b_512("abc")),
        platform::base64_encode(std::string("\xba\x80\xa5\x3f\x98\x1c\x4d\x0d\x6a\x27\x97\xb6\x9f\x12\xf6\xe9\x4c\x21\x2f\x14\x68\x5a\xc4\xb7\x4b\x12"
                                            "\xbb\x6f\xdb\xff\xa2\xd1\x7d\x87\xc5\x39\x2a\xab\x79\x2d\xc2\x52\xd5\xde\x45\x33\xcc\x95\x18\xd3\x8a\xa8"
                                            "\xdb\xf1\x92\x5a\xb9\x23\x86\xed\xd4\x00\x99\x23",
            64)));
}

TEST(UpdateSignature, RefusesWhatTheKeyDidNotSign)
{
    // Both keys carry one id, so a signature of `other` passes the comparison of ids and must fail
    // on the signature itself.
    SigningKey key("ABCDEFGH");
    SigningKey other("ABCDEFGH");
    auto mine = *shell::read_minisign_key(key.configured());
    std::string data = "the release archive";
    auto good = key.signature_file(data);
    auto tampered_comment = good;
    // One digit changes and the length stays: the signature of the data remains valid, and just
    // the global one fails.
    tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
    // `words` is a part of the expected message. In the case of the other id each Z is the byte
    // 0x5A, so eight of them are reported as 5A5A5A5A5A5A5A5A. The last case cuts the file before
    // its final two lines; it needs rfind because "untrusted comment" in the first line contains
    // the same words.
    struct Case {
        char const* what;
        std::string signature;
        std::string_view data;
        char const* words; // empty: verifies
    } cases[] = {
        { "prehashed", good, data, "" },
        { "legacy", key.signature_file(data, "Ed"), data, "" },
        { "another file", good, "the release archivE", "does not verify under this build's release-signing key" },
        { "another key with the same id", other.signature_file(data), data, "does not verify" },
        { "another key id", key.signature_file(data, "ED", "c", "ZZZZZZZZ"), data, "signed with the key 5A5A5A5A5A5A5A5A, not with" },
        { "a changed trusted comment", tampered_comment, data, "The trusted comment of the update's signature does not verify" },
        { "another algorithm", key.signature_file(data, "EX"), data, "an algorithm other than Ed25519" },
        { "no signature file", "RWQ=", data, "not a minisign signature" },
        { "a missing global signature", good.substr(0, good.rfind("trusted comment")), data, "not a minisign signature" },
    };
    for (auto const& c : cases) {
        auto verified = shell::verify_minisign(c.data, c.signature, mine);
        if (std::string_view(c.words).empty())
            EXPECT_TRUE(verified) << c.what << ": " << verified.error().message;
        else
            EXPECT_TRUE(!verified && verified.error().message.find(c.words) != std::string::npos)
                << c.what << ": " << (verified ? "verified" : verified.error().message);
    }
    EXPECT_FALSE(shell::read_minisign_key("UNSET"));
}

TEST(UpdateArchive, TakesOnlyFilesAndFoldersInside)
{
    TempFolder work;
    write_text(work.path() / "in" / "a.txt", "a");
    fs::create_directory_symlink("/etc", work.path() / "in" / "link");
    // `args` goes to the shell unquoted, so it can hold several names and also options for tar.
    auto make = [&](std::string const& args) {
        auto tar = work.path() / "t.tar";
        fs::remove(tar);
        EXPECT_EQ(std::system(fmt::format("tar -cf '{}' -C '{}' {} 2>/dev/null", tar.string(), (work.path() / "in").string(), args).c_str()), 0);
        return read_text(tar);
    };
    auto fine = make("a.txt");
    auto entries = shell::read_tar_archive(fine);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, "a.txt");
    EXPECT_EQ((*entries)[0].bytes, "a");

    auto linked = shell::read_tar_archive(make("a.txt link"));
    EXPECT_TRUE(!linked && linked.error().message.find("holds link, which is neither a file nor a folder") != std::string::npos);
    // --transform takes a sed-like rule, here with commas as separators, and stores a.txt under
    // the name ../../a.txt, which points out of the folder being unpacked.
    auto outside = shell::read_tar_archive(make("--transform=s,^a,../../a, a.txt"));
    EXPECT_TRUE(!outside && outside.error().message.find("outside its folder") != std::string::npos);
    // Tar works in blocks of 512 bytes: the header of a.txt ends at 512 and its single byte is
    // padded to 1024, so a cut at 700 falls inside the entry.
    auto cut = shell::read_tar_archive(fine.substr(0, 700));
    EXPECT_TRUE(!cut && cut.error().message.find("ends in the middle of an entry") != std::string::npos);
}

TEST_F(Updater, ChecksWithTheRunningVersionAndOffersOnlyANewerRelease)
{
    struct Case {
        char const* offered;
        bool newer;
    } cases[] = { { "0.1.61", true }, { "0.2.0", true }, { "0.1.60", false }, { "0.1.60-beta", false }, { "0.1.59", false } };
    for (auto const& c : cases) {
        m_stub.route("GET", record_target(), { .body = fmt::format(R"({{"version":"{}","url":"https://x.invalid/a","signature":"s","min_supported":"0.1.0"}})", c.offered) });
        // The outer result tells whether the check worked, the inner optional whether there is
        // something newer. An equal or older release is therefore a success without a value.
        auto release = shell::fetch_newer_release(settings(), running_version);
        ASSERT_TRUE(release) << release.error().message;
        EXPECT_EQ(release->has_value(), c.newer) << c.offered;
        if (*release) {
            auto answer = shell::offer_answer(**release, running_version);
            EXPECT_EQ(answer.find("version")->as_string(), c.offered);
            EXPECT_EQ(answer.find("currentVersion")->as_string(), running_version);
            EXPECT_EQ(answer.find("rawJson")->find("min_supported")->as_string(), "0.1.0");
        }
    }
    // The query carries the platform, the architecture and the running version.
    EXPECT_EQ(m_stub.requests().at(0).target, record_target("0.1.60"));
    EXPECT_EQ(shell::release_record_url("https://h/p?v={{current_version}}&t={{target}}", "1.0 b"), "https://h/p?v=1.0%20b&t=linux");
}

TEST_F(Updater, ACheckThatCannotReachTheServiceSaysSo)
{
    auto closed = settings();
    // Plain HTTP to loopback is allowed, so this gets past the address check and fails at the
    // connection, provided nothing listens on port 9.
    closed.endpoint = "http://127.0.0.1:9/ostley/latest.json";
    auto unreachable = shell::fetch_newer_release(closed, running_version);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().message.starts_with("The update service could not be reached: ")) << unreachable.error().message;

    m_stub.route("GET", record_target(), { .status = 503, .body = "down" });
    auto refused = shell::fetch_newer_release(settings(), running_version);
    EXPECT_TRUE(!refused && refused.error().message == "The update service answered with status 503.");

    // Only HTTPS leaves the machine: plain HTTP is for the loopback stand-ins alone.
    for (auto address : { "http://updates.example.com/latest.json", "http://127.0.0.1.example.com/x", "http://127.0.0.1@evil.example/x", "ftp://127.0.0.1/x" }) {
        // The second and third addresses only look local: one is a host name that begins with the
        // loopback address, the other has it as the user name before the @. Comparing the start of
        // the text would let both through, so the host itself has to be examined. The last has the
        // right host but another scheme.
        auto plain = settings();
        plain.endpoint = address;
        auto answer = shell::fetch_newer_release(plain, running_version);
        EXPECT_TRUE(!answer && answer.error().message.find("not an HTTPS address") != std::string::npos) << address;
    }
}

TEST_F(Updater, InstallsANewerReleaseInANewFolderAndSwitchesToIt)
{
    offer("0.1.61");
    auto installed = shell::install_update(request("0.1.61"));
    ASSERT_TRUE(installed) << installed.error().message;

    EXPECT_EQ(current(), "0.1.61");
    EXPECT_EQ(started_version(), "0.1.61\n");
    EXPECT_EQ(read_text(m_root / "0.1.61" / "web-process" / "module.txt"), "module of 0.1.61");
    // The running version stays beside it until the next update; nothing else is left.
    EXPECT_EQ(entries(), (std::vector<std::string> { ".update.lock", "0.1.60", "0.1.61", "current" }));
    // A program started from the old folder is told where the new one is; one already running from
    // the current version gets nullopt, as there is nothing to change to.
    EXPECT_EQ(shell::relaunch_target(m_root / running_version / "vemra-ostley"), m_root / "0.1.61" / "vemra-ostley");
    EXPECT_EQ(shell::relaunch_target(m_root / "0.1.61" / "vemra-ostley"), std::nullopt);

    // Expected are at least a first download report at 0, a last one and the install report. The
    // last download report is the second to last entry, and there downloaded equals total.
    ASSERT_GE(m_progress.size(), 3u);
    EXPECT_TRUE(m_progress.front().starts_with(R"({"downloaded":0,"stage":"download",)")) << m_progress.front();
    EXPECT_TRUE(m_progress[m_progress.size() - 2].find(R"("stage":"download")") != std::string::npos);
    auto last_download = json::parse(m_progress[m_progress.size() - 2]);
    EXPECT_EQ(last_download->find("downloaded")->integer(), last_download->find("total")->integer());
    EXPECT_EQ(m_progress.back(), R"({"stage":"install","version":"0.1.61"})");

    // The next update, from the new version, clears the one before it.
    offer("0.1.62", { .asked_by = "0.1.61" });
    // `asked_by`, the request's version and the executable's folder all say 0.1.61 now, as they
    // would after a restart into the new version.
    auto next = request("0.1.62");
    next.current_version = "0.1.61";
    next.executable = m_root / "0.1.61" / "vemra-ostley";
    ASSERT_TRUE(shell::install_update(next));
    EXPECT_EQ(entries(), (std::vector<std::string> { ".update.lock", "0.1.61", "0.1.62", "current" }));
}

TEST_F(Updater, RefusesABadDownloadAndLeavesTheInstallAsItWas)
{
    // Shares its id with the fixture's key, so the refusal comes from the signature and not from
    // an id that differs.
    SigningKey stranger("\x11\x22\x33\x44\x55\x66\x77\x88");
    auto archive = release_archive("0.1.61");
    // Three cases concern the size. In one the stub announces 4096 bytes more than it sends; in
    // the next the record gives one byte more than arrives; in the third it gives 100, fewer than
    // the archive holds, so the download exceeds its limit. The last case adds a second `url` to
    // the record, and the later one has to win for the install to reach the address check.
    struct Case {
        char const* what;
        Offer offer;
        std::string words;
    } cases[] = {
        { "a signature of another key", { .signature = stranger.signature_file(archive) },
            "The update's signature does not verify under this build's release-signing key. Nothing was installed." },
        { "no signature", { .signature = "" }, "The release record of v0.1.61 carries no signature. Nothing was installed." },
        { "a download cut short", { .download = { .announced_length = archive.size() + 4096 } }, "The update's download was cut short after" },
        { "another size than the record's", { .extra = fmt::format(R"(,"size":{})", archive.size() + 1) },
            fmt::format("has {} bytes where its release record gives {}", archive.size(), archive.size() + 1) },
        { "a larger download than the record's", { .extra = R"(,"size":100)" }, "larger than the 100 bytes its release record gives" },
        { "a signed archive that is no gzip", { .archive = "not an archive" }, "cannot be unpacked" },
        { "a download address outside", { .extra = R"(,"url":"http://downloads.example.com/a.tar.gz")" }, "not an HTTPS address" },
    };
    for (auto& c : cases) {
        // One archive for every case, so that the sizes above are its own.
        if (!c.offer.archive)
            c.offer.archive = archive;
        offer("0.1.61", c.offer);
        auto installed = shell::install_update(request("0.1.61"));
        EXPECT_TRUE(!installed && installed.error().message.find(c.words) != std::string::npos)
            << c.what << ": " << (installed ? "installed" : installed.error().message);
        EXPECT_EQ(current(), running_version) << c.what;
        EXPECT_EQ(started_version(), "0.1.60\n") << c.what;
        auto left = entries();
        // A refused install may leave the lock file behind, so it is taken out of the comparison;
        // anything else left over, such as a half-unpacked folder, fails it.
        std::erase(left, ".update.lock");
        EXPECT_EQ(left, (std::vector<std::string> { "0.1.60", "current" })) << c.what;
    }
    // An offer that changed since the check installs nothing either.
    offer("0.1.62");
    // install_update reads the record again and compares its version with the requested one, so a
    // release that replaced the checked one in the meantime is not installed in its place.
    auto changed = shell::install_update(request("0.1.61"));
    EXPECT_TRUE(!changed && changed.error().message == "The update service now offers v0.1.62 instead of v0.1.61; check for updates again. Nothing was installed.");
    EXPECT_EQ(current(), running_version);
}

TEST_F(Updater, DoesNotReplaceAProgramThatIsNotTheUsers)
{
    offer("0.1.61");
    auto from_build = request("0.1.61");
    // This folder is never created: the path is enough for the refusal.
    from_build.executable = m_folder.path() / "build" / "vemra-ostley";
    auto built = shell::install_update(from_build);
    EXPECT_TRUE(!built && built.error().message.find("a build folder, which the updater does not replace") != std::string::npos);
    auto from_system = request("0.1.61");
    from_system.executable = "/usr/bin/vemra-ostley";
    auto system = shell::install_update(from_system);
    EXPECT_TRUE(!system && system.error().message.find("Update it with the system's package manager.") != std::string::npos);
    EXPECT_TRUE(m_stub.requests().empty()) << "nothing is fetched for an install the updater does not replace";
}

// The child of KilledAtEachStep: installs, and at the step it was given marks it and waits to be killed.
TEST_F(Updater, InstallChild)
{
    char const* step = std::getenv("UPDATER_CHILD_STEP");
    if (!step)
        GTEST_SKIP() << "run by KilledAtEachStep";
    // The root comes from the environment and not from m_root: SetUp also ran in this process and
    // laid out an install of its own, which is not the one the parent looks at. The endpoint and
    // the key are the parent's for the same reason.
    shell::InstallRequest child { .settings = { std::getenv("UPDATER_CHILD_ENDPOINT"), std::getenv("UPDATER_CHILD_KEY") },
        .current_version = std::string(running_version),
        .version = "0.1.61",
        .executable = fs::path(std::getenv("UPDATER_CHILD_ROOT")) / running_version / "vemra-ostley",
        .progress = {},
        .at_step = [&](std::string_view at) {
            if (at != step)
                return;
            // The mark tells the parent that the step is reached. The sleep of five minutes
            // outlasts the parent's 60-second wait, so the install stands still in this step until
            // SIGKILL arrives.
            write_text(std::getenv("UPDATER_CHILD_MARK"), at);
            std::this_thread::sleep_for(std::chrono::minutes(5));
        } };
    (void)shell::install_update(child);
    // Reached when the install returns, for example because it failed before the step. No mark
    // exists then, and the parent's wait runs out.
    std::_Exit(3);
}

TEST_F(Updater, KilledAtEachStepTheOldVersionStillStartsAndTheNextInstallWorks)
{
    offer("0.1.61");
    auto self = fs::read_symlink("/proc/self/exe");
    for (auto step : { "unpacking", "unpacked", "switching" }) {
        auto mark = m_folder.path() / "mark";
        // A mark from the round before would end the wait below at once, and the child would be
        // killed before its step.
        fs::remove(mark);
        // The child's environment is made before the fork: between fork and exec only exec runs.
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            env.emplace_back(*entry);
        env.push_back(fmt::format("UPDATER_CHILD_STEP={}", step));
        env.push_back("UPDATER_CHILD_ENDPOINT=" + settings().endpoint);
        env.push_back("UPDATER_CHILD_KEY=" + settings().public_key);
        env.push_back("UPDATER_CHILD_ROOT=" + m_root.string());
        env.push_back("UPDATER_CHILD_MARK=" + mark.string());
        std::vector<char*> envp;
        // The pointers lead into the strings of `env`, so nothing may be added to `env` from here
        // on; growing it could move them.
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=Updater.InstallChild";
        char* argv[] = { const_cast<char*>(self.c_str()), filter.data(), nullptr };
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execve(self.c_str(), argv, envp.data());
            // Reached only if execve failed. _Exit keeps the forked copy from running the rest of
            // the test, teardown included, a second time.
            std::_Exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(mark) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(mark)) << "the child reached " << step;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that had ended by itself would give a normal exit status, so this proves it was
        // still inside the step when it was killed.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;

        // This holds for "switching" too: the step is announced before the link is replaced, so a
        // kill there still leaves the old version as the one that starts.
        EXPECT_EQ(current(), running_version) << step;
        EXPECT_EQ(started_version(), "0.1.60\n") << step;
        EXPECT_EQ(shell::relaunch_target(m_root / running_version / "vemra-ostley"), std::nullopt) << step;
    }
    // What the killed installs left does not stand in the way, and goes with the next install.
    auto installed = shell::install_update(request("0.1.61"));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(started_version(), "0.1.61\n");
    // A working folder left by one of the three killed children would show here as a further name.
    EXPECT_EQ(entries(), (std::vector<std::string> { ".update.lock", "0.1.60", "0.1.61", "current" }));
}
