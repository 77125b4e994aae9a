/*
 * Checks how links between the repositories of a workspace are worked out from packages, compose
 * files and environment URLs. parse_compose_services reads a small subset of YAML into services;
 * these go into RepoFacts records with package names and URLs, and inspect_repo_setup compares the
 * records and returns edges. The records are built in memory, and the edges are flattened to
 * strings so that order, direction and label are compared at once.
 */
#include "analysis/repo_links.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::analysis;

namespace {

// Keeps the order of the links, so the tests also fix the order in which they are returned.
std::vector<std::string> described(std::vector<LinkEdge> const& links)
{
    std::vector<std::string> lines;
    for (auto const& link : links)
        lines.push_back(link.from + (link.directed ? " -> " : " -- ") + link.to + " " + link.kind + " " + link.label);
    return lines;
}

// The id "." stands for the workspace root at /w and other ids for folders below it. Build paths
// depend on this: "./api" in the root's compose file leads to /w/api, the path of the repository
// api.
RepoFacts repo(std::string id, std::vector<std::string> packages = {}, std::vector<std::string> deps = {})
{
    RepoFacts facts;
    facts.id = id;
    facts.name = id == "." ? "workspace" : id;
    facts.path = id == "." ? "/w" : "/w/" + id;
    facts.packages = std::move(packages);
    facts.dependencies = std::move(deps);
    return facts;
}

}

TEST(RepoLinks, ComposeSubset)
{
    // The dependencies come as an inline list, a block list and a mapping. In the mapping the
    // direct keys are the names, so condition is not taken for a service, and volumes ends the
    // section, so data is not a sixth service.
    auto services = parse_compose_services(R"(version: "3"
services:
  api:
    build: ./api
  "web":
    build:
      context: ./web
      dockerfile: Dockerfile
    depends_on: [ "api", 'db' ]
  worker:
    depends_on:
      - api
      - "db"
  jobs:
    depends_on:
      api:
        condition: service_healthy
      db:
        condition: service_started
  db:
    image: postgres
volumes:
  data:
)");
    ASSERT_EQ(services.size(), 5u);
    EXPECT_EQ(services[0].name, "api");
    EXPECT_EQ(services[0].build.value_or("-"), "./api");
    EXPECT_EQ(services[1].name, "web");
    EXPECT_EQ(services[1].build.value_or("-"), "./web");
    EXPECT_EQ(services[1].depends_on, (std::vector<std::string> { "api", "db" }));
    EXPECT_EQ(services[2].depends_on, (std::vector<std::string> { "api", "db" }));
    EXPECT_EQ(services[3].depends_on, (std::vector<std::string> { "api", "db" }));
    EXPECT_FALSE(services[4].build);

    // The services key must stand at the left margin with nothing after it; indented or followed
    // by a comment, it gives an empty list.
    EXPECT_TRUE(parse_compose_services("  services:\n  api:\n    build: .\n").empty());
    EXPECT_TRUE(parse_compose_services("services: # the stack\n  api:\n").empty());
    EXPECT_EQ(normalize_path_lexically("/w/api/../web/./x"), "/w/web/x");
    // A ".." at the root has nothing to remove and is dropped.
    EXPECT_EQ(normalize_path_lexically("/../a"), "/a");
}

TEST(RepoLinks, PackageAndComposeLinks)
{
    auto root = repo(".");
    root.compose_services = parse_compose_services("services:\n  api:\n    build: ./api\n  web:\n    build: ./web\n    depends_on: [api]\n");
    auto api = repo("api", { "api-core" });
    auto web = repo("web", {}, { "shared-ui", "api-core", "web-self" });
    // The repository depends on a package of its own, which must not give a link to itself.
    web.packages = { "web-self" };
    auto ui = repo("ui", { "shared-ui" });
    auto ui2 = repo("ui2", { "shared-ui" });
    // Package links come first, in the order of web's dependencies, and shared-ui gives two
    // because two repositories provide it. A "runs" edge starts at the owner of the compose file,
    // while depends_on joins the repositories behind the two services.
    EXPECT_EQ(described(inspect_repo_setup({ root, api, web, ui, ui2 })), (std::vector<std::string> {
        "web -> ui package shared-ui",
        "web -> ui2 package shared-ui",
        "web -> api package api-core",
        "web -> api compose depends_on",
        ". -> api compose runs api",
        ". -> web compose runs web",
    }));

    // Without a build context (or one that names no repository) the service name finds the repository.
    auto owner = repo("ops");
    // Shared_UI is normalized to shared-ui and matches a repository name. For core the build path
    // leads from /w/ops to /w/nowhere, which belongs to no repository, so the name is looked up
    // and found among the packages of x.
    owner.compose_services = parse_compose_services("services:\n  Shared_UI:\n    image: x\n  core:\n    build: ../nowhere\n");
    auto core = repo("x", { "core" });
    EXPECT_EQ(described(inspect_repo_setup({ owner, repo("shared-ui"), core })),
        (std::vector<std::string> { "ops -> shared-ui compose runs shared-ui", "ops -> x compose runs x" }));
}

TEST(RepoLinks, ApiLinks)
{
    auto with_urls = [](std::string id, std::vector<EnvUrl> urls) {
        auto facts = repo(std::move(id));
        facts.env_urls = std::move(urls);
        return facts;
    };
    auto front = with_urls("front", { { "VITE_API", "http://localhost:8000" } });
    auto back = with_urls("back", { { "APP_URL", "http://localhost:8000" } });
    // The edge runs from the holder of VITE_API to the holder of APP_URL, although back is passed
    // first: the variable names decide the direction, not the input order.
    EXPECT_EQ(described(inspect_repo_setup({ back, front })), (std::vector<std::string> { "front -> back api http://localhost:8000" }));

    auto a = with_urls("a", { { "service_api_url", "http://svc:1" } });
    auto b = with_urls("b", { { "SVC", "http://svc:1" } });
    // One name contains api, in lower case, but nothing tells which side serves the URL, so the
    // link has no direction. With no api in either name, as in the next pair, there is no link.
    EXPECT_EQ(described(inspect_repo_setup({ a, b })), (std::vector<std::string> { "a -- b api http://svc:1" }));
    auto plain = with_urls("a", { { "SVC", "http://svc:1" } });
    EXPECT_TRUE(inspect_repo_setup({ plain, b }).empty());
    auto c = with_urls("c", { { "API", "http://svc:1" } });
    // Three repositories share the URL, and then even the pair a and b, linked above, gets no
    // edge.
    EXPECT_TRUE(inspect_repo_setup({ a, b, c }).empty());
    // A public service's address in two repositories does not show that they talk to each other.
    auto well_known = with_urls("k", { { "OPENAI_API", "https://api.openai.com" } });
    auto other = with_urls("l", { { "APP_URL", "https://api.openai.com" } });
    EXPECT_TRUE(inspect_repo_setup({ well_known, other }).empty());
    // The host is the same but the port differs, so the URLs do not match.
    auto port = with_urls("p", { { "API", "http://svc:2" } });
    EXPECT_TRUE(inspect_repo_setup({ a, port }).empty());
}
