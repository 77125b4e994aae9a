/*
 * Exercises the project store both through the commands, which take and answer JSON text, and
 * through the shell functions that read the same files. Each project is one JSON file in the
 * projects folder, named after its id, and the tests look at those files directly as well. Much of
 * the weight is on merging: a save carries the caller's record and optionally the base it was made
 * from, and changes stored by others in between must survive, even when the saves come from
 * separate processes. The last test covers the upload answers, which are kept per folder.
 */
#include "commands/dispatcher.h"
#include "platform/process.h"
#include "support/app_shell.h"
#include "shell/projects_store.h"
#include "temp_home.h"

#include <chrono>

using namespace ostley;

namespace {

class ProjectsTest : public TempHome {
protected:
    // Commands without arguments still receive a JSON object, hence the "{}" default.
    commands::Reply call(std::string_view name, std::string_view args = "{}") { return commands::run_now(m_shell, name, args); }
    std::filesystem::path projects() const { return ostley_dir() / "projects"; }

    // The answer of a command that answers JSON text inside a JSON string.
    static json::Value inner(commands::Reply const& reply)
    {
        // EXPECT is used because the plain return inside ASSERT does not compile in a function
        // that returns a value. The streamed error is evaluated only when the check fails, so a
        // successful reply is not asked for its error.
        EXPECT_TRUE(reply) << reply.error();
        // Two parses are needed: the reply "[]" with its quotes is first a JSON string, and its
        // content [] is then the list itself.
        auto outer = json::parse(*reply);
        EXPECT_TRUE(outer && outer->is_string());
        auto value = json::parse(outer->as_string());
        EXPECT_TRUE(value);
        return *value;
    }

    // Builds the arguments through the JSON writer, so ids with quotes, control characters or a
    // NUL arrive escaped correctly. A created of 0 stands for a record that has no creation time
    // yet.
    static std::string project_args(std::string_view id, std::int64_t created = 0)
    {
        json::Value project(json::Object {
            { "id", json::Value(id) }, { "name", "Shop" }, { "repo_url", nullptr }, { "local_path", "/src/shop" },
            { "created", json::Value(created) } });
        return json::write_compact(json::Value(json::Object { { "project", project } }));
    }

    // Puts a file on disk without going through a save, so its name and the id inside may differ
    // and updated can be chosen freely. The id is pasted in unescaped and must not contain quotes
    // or backslashes. The doubled braces are fmt's escape for single ones.
    void write_project_file(std::string const& file, std::string_view id, std::int64_t updated)
    {
        write_file(projects() / file,
            fmt::format(R"({{"id": "{}", "name": "n", "repo_url": null, "local_path": "/p", "updated": {}}})", id, updated));
    }

    AppShell m_shell;
};

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}

TEST_F(ProjectsTest, AFirstSaveSetsBothTimesAndALaterOneMovesOnlyUpdated)
{
    // Taken before the save, so the time that the store fills in for created 0 cannot be smaller.
    auto before = now_seconds();
    auto first = inner(call("save_project", project_args("p1")));
    auto created = first.find("created")->as_u64();
    EXPECT_GE(std::int64_t(created), before);
    EXPECT_EQ(first.find("updated")->as_u64(), created);
    EXPECT_TRUE(std::filesystem::is_regular_file(projects() / "p1.json"));
    // These ten characters show that the file is indented by two spaces and starts with the id.
    EXPECT_EQ(read_file(projects() / "p1.json").substr(0, 10), "{\n  \"id\": ");

    // A created other than 0 is the caller's to set, so 1000 replaces the time from the first
    // save.
    auto second = inner(call("save_project", project_args("p1", 1000)));
    EXPECT_EQ(second.find("created")->as_u64(), 1000u);
    // Not strictly greater, because both saves may fall within the same second.
    EXPECT_GE(second.find("updated")->as_u64(), created);
    auto stored = shell::read_project("p1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->created, 1000);
    EXPECT_EQ(stored->local_path, "/src/shop");
}

TEST_F(ProjectsTest, BadIdsAreRefusedAndNothingIsWritten)
{
    struct Case {
        std::string id;
        std::string error;
    };
    std::vector<Case> const cases = {
        { "", R"(invalid project id: "")" },
        { "a/b", R"(invalid project id: "a/b")" },
        { "a\\b", R"(invalid project id: "a\\b")" },
        { "x..y", R"(invalid project id: "x..y")" },
        { "..", R"(invalid project id: "..")" },
        { std::string("a\0b", 3), R"(invalid project id: "a\0b")" },
        { "t\t/\"q\"\n", R"(invalid project id: "t\t/\"q\"\n")" },
        { "\u200b/\u0085/\u00e9", R"(invalid project id: "\u{200b}/\u{85}/)" "\u00e9\"" },
        { std::string(300, 'x'), "invalid project id: it is 300 bytes long, and at most 200 fit in the name of its file" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        auto answer = call("save_project", project_args(c.id));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
        // Reading refuses the same ids as saving, so a bad id cannot be used to reach a file
        // either way.
        EXPECT_FALSE(shell::read_project(c.id));
    }
    EXPECT_FALSE(std::filesystem::exists(home() / "a"));
    // The folder may be absent or empty; existence is tested first because is_empty throws for a
    // missing path.
    EXPECT_TRUE(!std::filesystem::exists(projects()) || std::filesystem::is_empty(projects()));
    // Single dots, a leading dot, spaces and letters outside ASCII are all allowed; it is two dots
    // in a row that make "x..y" bad.
    for (auto const* good : { "a.b", ".hidden", "my project", "\u00e9t\u00e9" })
        EXPECT_TRUE(call("save_project", project_args(good))) << good;
}

TEST_F(ProjectsTest, ListingSkipsWhatIsNotAProjectAndPutsTheNewestFirst)
{
    // With no project saved the answer is an empty list rather than an error.
    EXPECT_EQ(call("list_projects"), R"("[]")");
    write_project_file("b.json", "b", 200);
    write_project_file("a.json", "a", 100);
    write_project_file("c.json", "c", 200);
    // The records that must be skipped carry 900, the highest time, so one let in by mistake would
    // come first. The extension has to be exactly .json after a name that is not empty.
    write_project_file("a.JSON", "upper", 900);
    write_project_file("a.json.bak", "bak", 900);
    write_project_file(".json", "bare", 900);
    write_file(projects() / "notes.txt", "hello");
    // A file cut off in the middle of its JSON and a folder with a fitting name must not make the
    // whole listing fail.
    write_file(projects() / "d.json", R"({"id": "d", "name": )");
    std::filesystem::create_directories(projects() / "dir.json");

    // Equal times keep the order in which the folder lists them.
    std::vector<std::string> listed;
    // The order of a directory iterator is unspecified, so the expected order of b and c, both at
    // 200, is taken from the folder itself. The a at 100 is older and comes last.
    for (auto const& entry : std::filesystem::directory_iterator(projects())) {
        auto name = entry.path().filename().string();
        if (name == "b.json" || name == "c.json")
            listed.push_back(name.substr(0, 1));
    }
    listed.push_back("a");

    auto list = inner(call("list_projects"));
    std::vector<std::string> ids;
    for (auto const& project : list.as_array())
        ids.push_back(project.find("id")->as_string());
    EXPECT_EQ(ids, listed);
}

TEST_F(ProjectsTest, AFileIsListedUnderTheIdItHolds)
{
    write_project_file("x.json", "y", 5);
    // Listing reports the id from the content, while read_project looks for a file of that name: y
    // is listed but cannot be read, and x is the other way round.
    auto all = shell::load_projects();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "y");
    EXPECT_FALSE(shell::read_project("y"));
    EXPECT_TRUE(shell::read_project("x"));
}

TEST_F(ProjectsTest, SecretNames)
{
    ASSERT_TRUE(call("save_project", project_args("p1", 10)));
    // A project without secrets yields an empty list, which differs from the failure that an
    // unknown project gives at the end of this test.
    EXPECT_EQ(shell::project_secret_names("p1"), std::vector<std::string>());
    EXPECT_EQ(shell::set_project_secret_names("nope", { "A" }).error().message, "project not found");
    // An id that could not be a file name gets the same answer as one that does not exist.
    EXPECT_EQ(shell::set_project_secret_names("a/b", { "A" }).error().message, "project not found");
    ASSERT_TRUE(shell::set_project_secret_names("p1", { "B", "A", "B" }));
    // Order and duplicates come back as given; the names are neither sorted nor merged.
    EXPECT_EQ(shell::project_secret_names("p1"), (std::vector<std::string> { "B", "A", "B" }));
    EXPECT_EQ(shell::read_project("p1")->created, 10);
    EXPECT_FALSE(shell::project_secret_names("nope"));
}

TEST_F(ProjectsTest, ASaveReplacesTheFileInOneStep)
{
    ASSERT_TRUE(call("save_project", project_args("p1", 10)));
    auto old_copy = home() / "old-p1";
    // A hard link shares the file's content, so a save that wrote into the existing file would
    // show through old-p1. If the new file takes the old one's place, the link keeps the old
    // bytes.
    std::filesystem::create_hard_link(projects() / "p1.json", old_copy);
    auto before = read_file(old_copy);
    ASSERT_TRUE(call("save_project", project_args("p1", 20)));
    EXPECT_EQ(read_file(old_copy), before);
    EXPECT_EQ(shell::read_project("p1")->created, 20);
    // A temporary file left behind by a save would show up here by its extension.
    for (auto const& entry : std::filesystem::directory_iterator(projects()))
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
}

TEST_F(ProjectsTest, WithoutAHomeFolderTheCommandsFailAndNothingGoesToTheSharedTmp)
{
    drop_home();
    // The shared folder may already hold such a file from elsewhere, so the test compares before
    // and after instead of demanding that it is absent.
    bool existed = std::filesystem::exists("/tmp/.nestrel/ostley/projects/p1.json");
    EXPECT_EQ(call("save_project", project_args("p1")).error(), "no home directory");
    EXPECT_EQ(call("list_projects").error(), "no home directory");
    // This function returns plain records and has no error to give, so a missing home looks like
    // an empty store.
    EXPECT_TRUE(shell::load_projects().empty());
    EXPECT_EQ(std::filesystem::exists("/tmp/.nestrel/ostley/projects/p1.json"), existed);
}

TEST_F(ProjectsTest, ASaveFromAnOlderCopyKeepsTheSecretNamesAddedSince)
{
    ASSERT_TRUE(call("save_project", project_args("p1", 10)));
    ASSERT_TRUE(shell::set_project_secret_names("p1", { "API_KEY" }));
    // This copy does not know about API_KEY, and it also claims a secret name of its own. The save
    // must ignore the claim and keep the stored list, yet still take the new name.
    auto stale = json::parse(project_args("p1", 10)).value();
    stale.find("project")->set("secret_names", json::Value(json::Array { json::Value("FORGED") }));
    stale.find("project")->set("name", json::Value("Renamed"));
    auto saved = inner(call("save_project", json::write_compact(stale)));
    EXPECT_EQ(json::write_compact(*saved.find("secret_names")), R"(["API_KEY"])");
    auto stored = shell::read_project("p1");
    EXPECT_EQ(stored->secret_names, std::vector<std::string> { "API_KEY" });
    EXPECT_EQ(stored->name, "Renamed") << "the fields a save may change are changed";

    // A record saved for the first time lists no secrets: none was stored through the secret commands.
    auto fresh = json::parse(project_args("p2")).value();
    fresh.find("project")->set("secret_names", json::Value(json::Array { json::Value("FORGED") }));
    ASSERT_TRUE(call("save_project", json::write_compact(fresh)));
    EXPECT_EQ(shell::project_secret_names("p2"), std::vector<std::string>());
}

namespace {

// The base is the record as the caller read it before editing. When there is none the key is left
// out altogether, not sent as null.
std::string save_args(json::Value const& project, std::optional<json::Value> const& base = std::nullopt)
{
    json::Object args { { "project", project } };
    if (base)
        args.push_back({ "base", *base });
    return json::write_compact(json::Value(std::move(args)));
}

json::Value shop_record()
{
    return json::parse(R"({"id":"p1","name":"Shop","repo_url":null,"local_path":"/src/shop","deploy_target":null,)"
                       R"("setup_commands":["npm ci"],"secret_names":[],"created":5,"updated":5})")
        .value();
}

// Works on its own copy of the record, so the shared original stays untouched and calls can be
// nested to change several fields.
json::Value with(json::Value record, std::string_view key, json::Value value)
{
    record.set(std::string(key), std::move(value));
    return record;
}

}

// Each save changes only what its caller changed: a field it did not send, or sent as it had read
// it, keeps the value another save stored since.
TEST_F(ProjectsTest, ASaveChangesOnlyTheFieldsItsCallerChanged)
{
    ASSERT_TRUE(call("save_project", save_args(shop_record())));
    // Serves as the base of the steps below and as the copy they edit, so a step differs from its
    // base in just the fields named through with().
    auto const read = shop_record(); // what both callers below loaded
    auto commands = json::Value(json::Array { json::Value("pnpm install") });
    // The steps run in order against one stored record. After the first, the store holds
    // "Renamed"; the second still sends "Shop", but that equals its base, so it counts as
    // unchanged and "Renamed" stays. The third has no base, and the optional fields it leaves out
    // keep their values. The last sends created 0 against a base of 5, and 0 does not replace the
    // stored time.
    struct Step {
        std::string what;
        std::string args;
    } const steps[] = {
        { "the first caller renames", save_args(with(read, "name", "Renamed"), read) },
        { "the second, from the same copy, picks a deploy target", save_args(with(read, "deploy_target", "fly"), read) },
        { "a caller without a base that leaves out the optional fields", R"({"project":{"id":"p1","name":"Renamed","local_path":"/src/shop"}})" },
        { "a stale caller changes the setup commands", save_args(with(read, "setup_commands", commands), read) },
        { "a stale caller sends created 0", save_args(with(with(read, "created", json::Value(std::int64_t(0))), "repo_url", "git@x:y.git"), read) },
    };
    for (auto const& step : steps)
        ASSERT_TRUE(call("save_project", step.args)) << step.what;
    auto stored = shell::read_project("p1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Renamed");
    EXPECT_EQ(stored->deploy_target, std::optional<std::string>("fly"));
    EXPECT_EQ(stored->setup_commands, std::vector<std::string> { "pnpm install" });
    EXPECT_EQ(stored->repo_url, std::optional<std::string>("git@x:y.git"));
    EXPECT_EQ(stored->created, 5);
    EXPECT_EQ(stored->local_path, "/src/shop");

    // Changing a field back to what the caller read is no change; changing it to anything else is.
    ASSERT_TRUE(call("save_project", save_args(with(read, "name", "Shop"), with(read, "name", "Renamed"))));
    EXPECT_EQ(shell::read_project("p1")->name, "Shop");
    // The record sent here has a null deploy target, but so has its base, and therefore "fly"
    // stays.
    ASSERT_TRUE(call("save_project", save_args(read, read)));
    EXPECT_EQ(shell::read_project("p1")->deploy_target, std::optional<std::string>("fly"));
}

namespace {

// Starts a command in a process of its own and returns without waiting, so several can overlap;
// the caller has to wait on the child before looking at the result. The child is given this
// process's environment, its answer on stdout is dropped, and its stderr stays visible to explain
// a failure.
platform::Child invoke_quietly(std::string name, std::string args)
{
    platform::SpawnSpec spec;
    spec.program = OSTLEY_INVOKE;
    spec.args = { std::move(name), std::move(args) };
    spec.env = platform::current_environment();
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Inherit;
    auto child = platform::spawn(spec);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
}

}

// Saves in other processes at once, each from the same old copy and each changing one field of its
// own: every change is kept.
TEST_F(ProjectsTest, SavesAtOnceFromOneOldCopyKeepEachOthersChanges)
{
    ASSERT_TRUE(call("save_project", save_args(shop_record())));
    auto const read = shop_record();
    std::vector<platform::Child> children;
    // Eight rounds of three processes give 24 writers. Those of one kind compete for the same
    // field, while the three kinds must not disturb each other.
    for (int i = 0; i < 8; ++i) {
        children.push_back(invoke_quietly("save_project", save_args(with(read, "name", json::Value(fmt::format("name-{}", i))), read)));
        children.push_back(invoke_quietly("save_project",
            save_args(with(read, "setup_commands", json::Value(json::Array { json::Value(fmt::format("make {}", i)) })), read)));
        children.push_back(invoke_quietly("save_project", save_args(with(read, "deploy_target", json::Value(fmt::format("t{}", i))), read)));
    }
    // The record is read only after every writer has ended.
    for (auto& child : children) {
        auto code = child.wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
    auto stored = shell::read_project("p1");
    ASSERT_TRUE(stored);
    // Which round wins is open, so only the prefix is checked. A lost update would show as the
    // original "Shop", "npm ci" or no deploy target.
    EXPECT_TRUE(stored->name.starts_with("name-")) << stored->name;
    ASSERT_EQ(stored->setup_commands.size(), 1u);
    EXPECT_TRUE(stored->setup_commands[0].starts_with("make ")) << stored->setup_commands[0];
    EXPECT_TRUE(stored->deploy_target && stored->deploy_target->starts_with("t")) << stored->deploy_target.value_or("<none>");
}

// What the user answered to sending a project's code and docs to the code index is kept by the back
// end, by the folder's real path, each answer changed on its own; answers given in other processes
// at once are all kept.
TEST_F(ProjectsTest, TheUploadAnswersAreKeptPerProjectFolder)
{
    auto folder = home() / "shop";
    // The inner folder has to exist, both to be asked about itself and so that sub/.. can be
    // resolved below.
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink(folder, home() / "link");
    // Quotes and escapes the path as a JSON string, ready to be placed in the arguments without
    // further quotes.
    auto cwd = [](std::filesystem::path const& path) { return json::write_compact(json::Value(path.string())); };
    auto answers = [&](std::filesystem::path const& path) { return call("project_upload_consent", fmt::format(R"({{"cwd":{}}})", cwd(path))); };

    EXPECT_EQ(answers(folder), R"({"code":null,"docs":null})");
    // One answer is given through the symbolic link and the next through sub/.., yet both land on
    // the record of the real folder. Each call names one field and leaves the other as it was.
    EXPECT_EQ(call("set_project_upload_consent", fmt::format(R"({{"cwd":{},"code":"yes"}})", cwd(home() / "link"))), R"({"code":"yes","docs":null})");
    EXPECT_EQ(call("set_project_upload_consent", fmt::format(R"({{"cwd":{},"docs":"no"}})", cwd(folder / "sub" / ".."))), R"({"code":"yes","docs":"no"})");
    EXPECT_EQ(answers(folder), R"({"code":"yes","docs":"no"})");
    EXPECT_EQ(answers(folder / "sub"), R"({"code":null,"docs":null})") << "a folder inside is a project of its own";
    EXPECT_EQ(call("set_project_upload_consent", fmt::format(R"({{"cwd":{},"code":"no"}})", cwd(folder))), R"({"code":"no","docs":"no"})");

    auto missing = home() / "gone";
    // A folder that does not exist has no real path to file the answers under, so even asking is
    // an error.
    EXPECT_EQ(answers(missing).error(), fmt::format("not a project folder: {} (No such file or directory (os error 2))", missing.string()));
    // An answer has to be one of the known words; "maybe" is refused, and the last check of this
    // test shows that the stored answers survive.
    EXPECT_FALSE(call("set_project_upload_consent", fmt::format(R"({{"cwd":{},"code":"maybe"}})", cwd(folder))));

    std::vector<platform::Child> children;
    for (int i = 0; i < 10; ++i) {
        // Created before its process starts, since a missing folder would be refused.
        std::filesystem::create_directories(home() / fmt::format("p{}", i));
        children.push_back(invoke_quietly("set_project_upload_consent", fmt::format(R"({{"cwd":{},"code":"yes"}})", cwd(home() / fmt::format("p{}", i)))));
    }
    for (auto& child : children)
        EXPECT_EQ(child.wait().value_or(-1), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(answers(home() / fmt::format("p{}", i)), R"({"code":"yes","docs":null})") << i;
    // The answers given before the ten processes ran are still there too.
    EXPECT_EQ(answers(folder), R"({"code":"no","docs":"no"})");
}
