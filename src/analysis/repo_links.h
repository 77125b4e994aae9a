#pragma once

// The links of a workspace map: a repository depends on a package another publishes, a compose file
// runs or orders services that other repositories build, or several repositories share the address
// of a web service. Everything works on facts already read, except the two readers of setup files.

#include "analysis/analysis_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct ComposeService {
    std::string name;
    std::vector<std::string> depends_on; // in file order, repeats kept
    std::optional<std::string> build; // the build context, relative to the compose file's repository
};

struct EnvUrl {
    std::string key;
    std::string origin; // scheme, "://" and the host with its port
};

// What the link rules know of one repository.
struct RepoFacts {
    std::string id;
    std::string name;
    std::string path;
    std::vector<std::string> packages;
    std::vector<std::string> dependencies;
    std::vector<ComposeService> compose_services;
    std::vector<EnvUrl> env_urls;
};

// The services of one compose file (a small, indentation-based subset of the format).
std::vector<ComposeService> parse_compose_services(std::string_view text);
// The services of the repository's compose files, and the web origins of its env templates.
std::vector<ComposeService> compose_services_of_files(std::string_view folder);
std::vector<EnvUrl> env_urls_of_files(std::string_view folder);

// "." parts dropped, ".." parts removing the part before them, without touching the disk.
std::string normalize_path_lexically(std::string_view path);

// The repository a compose service of `owner` stands for: by its build context, else by its name.
std::optional<std::size_t> match_service_repo(RepoFacts const& owner, std::vector<RepoFacts> const& repos, ComposeService const& service);

// The links, package links first, then each repository's compose links, then the api links.
std::vector<LinkEdge> inspect_repo_setup(std::vector<RepoFacts> const& repos);

}
