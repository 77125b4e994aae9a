// The preview scheme: artifact pages registered by preview_page and served into the window.

#include "platform/shell_policy.h"
#include "preview/preview_serve.h"
#include "preview_fixture.h"
#include "shell/projects_store.h"

#include <gmock/gmock.h>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

// Adds to the shell what a served page needs: the scheme handler and one registered project. Tests
// then take the same two steps as the window, first registering a page to get a token and then
// fetching addresses that begin with it.
class PreviewScheme : public PreviewFixture {
protected:
    void SetUp() override
    {
        PreviewFixture::SetUp();
        // The handler is given the shell's own shared state, so the tokens handed out by
        // preview_page are the ones it looks up. It has to be registered before the first fetch.
        shell.register_uri_scheme(std::string(platform::preview_scheme), preview_serve::preview_scheme_handler(shell.shared_state()));
        fs::create_directories(project);
        ASSERT_TRUE(shell::write_project(shell::Project { .id = "p1", .name = "site", .local_path = project.string() }));
    }

    std::string register_page(fs::path const& cwd, fs::path const& path)
    {
        return call("preview_page", fmt::format(R"({{"cwd":{},"path":{}}})", quoted(cwd.string()), quoted(path.string())));
    }

    std::string token_of(fs::path const& page)
    {
        auto reply = json::parse(register_page(project, page));
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. The
        // page is registered again only to show the rejection text when the first reply could not
        // be parsed.
        EXPECT_TRUE(reply) << register_page(project, page);
        return reply->find("token")->as_string();
    }

    platform::SchemeResponse get(std::string_view path, std::string_view method = "GET")
    {
        // The path goes into the address exactly as given, so each caller writes its own percent
        // escapes, query and dot segments.
        return *shell.fetch(fmt::format("vemra-preview://localhost/{}", path), method);
    }

    static std::optional<std::string> header(platform::SchemeResponse const& response, std::string_view name)
    {
        for (auto const& [key, value] : response.headers)
            if (key == name)
                return value;
        return std::nullopt;
    }

    // Base class members are built first, so the temporary home already exists when this path is
    // made from it.
    fs::path project = home.path() / "site";
};

}

TEST_F(PreviewScheme, RegistersPagesOfKnownWorkspaces)
{
    write_file(project / "index.html", "<p>home</p>");
    // The upper-case extension is deliberate: the check for HTML pages ignores case.
    write_file(project / "docs/PAGE.HTML", "<p>doc</p>");
    write_file(project / "notes.md", "# notes");
    write_file(home.path() / "outside.html", "<p>x</p>");
    auto first = json::parse(register_page(project, project / "index.html"));
    auto second = json::parse(register_page(project, project / "docs/PAGE.HTML"));
    ASSERT_TRUE(first && second);
    // The token belongs to the workspace and not to the page: two pages of one project share it,
    // and their rel paths tell them apart. The second project below gets a token of its own.
    EXPECT_EQ(first->find("token")->as_string(), second->find("token")->as_string());
    EXPECT_EQ(first->find("token")->as_string().size(), 32u);
    EXPECT_EQ(first->find("rel")->as_string(), "index.html");
    EXPECT_EQ(second->find("rel")->as_string(), "docs/PAGE.HTML");

    fs::path other = home.path() / "other";
    write_file(other / "index.html", "<p>other</p>");
    ASSERT_TRUE(shell::write_project(shell::Project { .id = "p2", .name = "other", .local_path = other.string() }));
    auto third = json::parse(register_page(other, other / "index.html"));
    EXPECT_NE(third->find("token")->as_string(), first->find("token")->as_string());

    EXPECT_EQ(register_page(project, project / "notes.md"), "error: only HTML pages are served");
    EXPECT_EQ(register_page(project, home.path() / "outside.html"), "error: artifact is outside the task workspace");
    // Only a project's or a task's own folder is served, never a folder above it.
    EXPECT_EQ(register_page("/", project / "index.html"), "error: not a Ostley workspace: / — open it as a project first");
    EXPECT_EQ(register_page(home.path(), project / "index.html"),
        "error: not a Ostley workspace: " + home.path().string() + " — open it as a project first");
}

TEST_F(PreviewScheme, ServesFilesUnderTheTokenOnly)
{
    write_file(project / "index.html", "<p>home</p>");
    write_file(project / "sub/index.html", "<p>sub</p>");
    write_file(project / "a b/report.HTM", "<p>report</p>");
    write_file(project / "img/logo.svg", "<svg><script>alert(1)</script></svg>");
    write_file(project / "data.bin", "x");
    write_file(project / ".env", "SECRET=1");
    write_file(home.path() / "secret.txt", "secret");
    // The two links differ in where they lead. The one to a file outside the project must be
    // refused, while the one to a page inside it is served with that page's content.
    fs::create_symlink(home.path() / "secret.txt", project / "leak.txt");
    fs::create_symlink(project / "sub/index.html", project / "alias.html");
    // Registering one page opens the project's other files under the same token, so the requests
    // below need no further registration.
    std::string token = token_of(project / "index.html");

    // An address that ends in a slash serves the index.html of that folder, both at the top and in
    // sub.
    auto home_page = get(token + "/");
    EXPECT_EQ(home_page.status, 200);
    EXPECT_EQ(home_page.body, "<p>home</p>");
    EXPECT_EQ(home_page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(header(home_page, "x-content-type-options"), "nosniff");
    EXPECT_EQ(header(home_page, "cache-control"), "no-store");
    // A bare sandbox policy makes the browser treat the page as a separate origin and run none of
    // its scripts.
    EXPECT_EQ(header(home_page, "content-security-policy"), "sandbox");
    EXPECT_EQ(get(token + "/sub/").body, "<p>sub</p>");
    EXPECT_EQ(get(token + "/sub%2Findex.html?x=1").body, "<p>sub</p>") << "a decoded slash separates; the query is ignored";
    // The %20 is decoded to the space in the folder name, and .HTM in capitals still gets the HTML
    // type.
    auto report = get(token + "/a%20b/report.HTM");
    EXPECT_EQ(report.content_type, "text/html; charset=utf-8");
    auto svg = get(token + "/img/logo.svg");
    EXPECT_EQ(svg.content_type, "image/svg+xml");
    EXPECT_EQ(header(svg, "content-security-policy"), "sandbox") << "an SVG can hold script too";
    EXPECT_EQ(get(token + "/data.bin").content_type, "application/octet-stream");
    EXPECT_EQ(get(token + "/alias.html").body, "<p>sub</p>");

    struct Case {
        std::string path;
        int status;
    };
    // A token without its slash, an unknown token of the right length and a folder without its
    // slash are all not found. Two dots are refused whether escaped or plain, even where
    // sub/../index.html would lead back to a page that exists. The byte %ff is not valid UTF-8, so
    // it is a bad request, and the link out of the project is forbidden.
    Case const cases[] = {
        { token, 404 },
        { "0123456789abcdef0123456789abcdef/", 404 },
        { token + "/%2e%2e/secret.txt", 404 },
        { token + "/sub/../index.html", 404 },
        { token + "/.env", 404 },
        { token + "/missing.html", 404 },
        { token + "/sub", 404 },
        { token + "/%ff.html", 400 },
        { token + "/leak.txt", 403 },
    };
    for (auto const& c : cases) {
        auto response = get(c.path);
        EXPECT_EQ(response.status, c.status) << c.path;
        // A refusal carries no body, so nothing of the file or its path comes back with it.
        EXPECT_TRUE(response.body.empty()) << c.path;
    }
    EXPECT_EQ(get(token + "/", "HEAD").status, 405);
}

TEST_F(PreviewScheme, FilesUpTo25MiB)
{
    write_file(project / "index.html", "<p>home</p>");
    // The limit is inclusive: a file of exactly that size is served whole, and one byte more is
    // answered as not found.
    write_file(project / "big.pdf", std::string(preview_serve::served_file_limit, 'x'));
    write_file(project / "bigger.pdf", std::string(preview_serve::served_file_limit + 1, 'x'));
    std::string token = token_of(project / "index.html");
    auto big = get(token + "/big.pdf");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), preview_serve::served_file_limit);
    EXPECT_EQ(big.content_type, "application/pdf");
    EXPECT_EQ(get(token + "/bigger.pdf").status, 404);
}
