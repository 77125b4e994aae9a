#include "analysis/repo_links.h"

#include "analysis/manifest_names.h"
#include "analysis/text_rules.h"
#include "base/ascii.h"
#include "hygiene/env_origins.h"

#include <algorithm>
#include <array>
#include <map>

namespace ostley::analysis {

namespace {

    constexpr std::uint64_t setup_file_limit = 1'048'576;
    constexpr std::array compose_files = { "docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml" };
    constexpr std::array env_templates = { ".env.example", ".env.sample", ".env.template", ".env.dist", "example.env", ".env.local.example" };
    constexpr std::array self_url_keys = { "PUBLIC_URL", "SERVER_URL", "BASE_URL", "SITE_URL", "HOST_URL", "SELF_URL", "APP_URL" };
    // Public services whose addresses many repositories name without being linked by them.
    constexpr std::array well_known_domains = { "openai.com", "anthropic.com", "stripe.com", "sentry.io", "github.com", "googleapis.com",
        "amazonaws.com", "supabase.co", "example.com" };

    std::size_t indent_of(std::string_view line)
    {
        auto first = line.find_first_not_of(" \t");
        return first == std::string_view::npos ? line.size() : first;
    }

    struct CurrentKey {
        std::string name;
        std::size_t indent { 0 };
        std::optional<std::size_t> content_indent;
    };

    void take_content(ComposeService& service, CurrentKey& key, std::string_view trimmed, std::size_t indent)
    {
        if (!key.content_indent)
            key.content_indent = indent;
        if (key.name == "depends_on") {
            if (indent != *key.content_indent)
                return;
            auto name = trimmed;
            if (name.starts_with("- "))
                name.remove_prefix(2);
            while (name.ends_with(':'))
                name.remove_suffix(1);
            name = strip_quote_marks(trim_white(name.substr(0, name.find(':'))));
            if (!name.empty())
                service.depends_on.emplace_back(name);
        } else if (key.name == "build" && trimmed.starts_with("context:")) {
            service.build = std::string(strip_quote_marks(trim_white(trimmed.substr(8))));
        }
    }

    void take_key(ComposeService& service, std::string_view trimmed)
    {
        auto colon = trimmed.find(':');
        auto key = trim_white(trimmed.substr(0, colon));
        auto value = colon == std::string_view::npos ? std::string_view() : trim_white(trimmed.substr(colon + 1));
        if (key == "build" && !value.empty())
            service.build = std::string(strip_quote_marks(value));
        if (key == "depends_on" && value.starts_with('[')) {
            while (!value.empty() && (value.front() == '[' || value.front() == ']'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '[' || value.back() == ']'))
                value.remove_suffix(1);
            std::size_t start = 0;
            while (start <= value.size()) {
                auto comma = value.find(',', start);
                auto piece = strip_quote_marks(trim_white(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
                if (!piece.empty())
                    service.depends_on.emplace_back(piece);
                if (comma == std::string_view::npos)
                    break;
                start = comma + 1;
            }
        }
    }

    std::string host_of(std::string_view origin)
    {
        auto after = origin.find("://");
        auto host = after == std::string_view::npos ? origin : origin.substr(after + 3);
        if (auto again = host.find("://"); again != std::string_view::npos)
            host = host.substr(0, again);
        return std::string(host.substr(0, host.find(':')));
    }

    bool is_well_known_host(std::string_view host)
    {
        return std::ranges::any_of(well_known_domains, [&](std::string_view domain) {
            return host == domain || (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
        });
    }

    struct Links {
        std::vector<LinkEdge> list;

        void admit(std::string const& from, std::string const& to, std::string_view kind, std::string label, bool directed)
        {
            if (from == to)
                return;
            bool present = std::ranges::any_of(list, [&](LinkEdge const& link) { return link.from == from && link.to == to && link.kind == kind; });
            if (!present)
                list.push_back(LinkEdge { from, to, std::string(kind), std::move(label), directed });
        }
    };

}

std::vector<ComposeService> parse_compose_services(std::string_view text)
{
    std::vector<ComposeService> services;
    bool in_block = false;
    std::optional<std::size_t> service_indent;
    std::optional<std::size_t> last_key_indent;
    std::optional<CurrentKey> key;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        auto trimmed = trim_white(line);
        if (trimmed.empty() || trimmed.starts_with('#'))
            continue;
        auto indent = indent_of(line);
        if (indent == 0) {
            in_block = trimmed == "services:";
            continue;
        }
        if (!in_block)
            continue;
        if (!service_indent)
            service_indent = indent;
        if (indent == *service_indent) {
            auto name = trimmed;
            while (name.ends_with(':'))
                name.remove_suffix(1);
            services.push_back(ComposeService { std::string(strip_quote_marks(trim_white(name))), {}, std::nullopt });
            key.reset();
            continue;
        }
        if (services.empty())
            continue;
        auto& service = services.back();
        bool content = (trimmed.starts_with("- ") && last_key_indent && indent == *last_key_indent) || (key && indent > key->indent);
        if (content) {
            if (key)
                take_content(service, *key, trimmed, indent);
            continue;
        }
        key = CurrentKey { std::string(trim_white(trimmed.substr(0, trimmed.find(':')))), indent, std::nullopt };
        last_key_indent = indent;
        take_key(service, trimmed);
    }
    return services;
}

std::vector<ComposeService> compose_services_of_files(std::string_view folder)
{
    std::vector<ComposeService> services;
    for (auto const* name : compose_files)
        if (auto text = read_text_file_in(folder, name, setup_file_limit))
            for (auto& service : parse_compose_services(*text))
                services.push_back(std::move(service));
    return services;
}

std::vector<EnvUrl> env_urls_of_files(std::string_view folder)
{
    std::vector<EnvUrl> urls;
    for (auto const* name : env_templates)
        if (auto text = read_text_file_in(folder, name, setup_file_limit))
            for (auto& origin : hygiene::env_example_origins(*text))
                urls.push_back(EnvUrl { std::move(origin.key), std::move(origin.origin) });
    return urls;
}

std::string normalize_path_lexically(std::string_view path)
{
    bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string normalised = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            normalised += '/';
        normalised += parts[i];
    }
    return normalised;
}

std::optional<std::size_t> match_service_repo(RepoFacts const& owner, std::vector<RepoFacts> const& repos, ComposeService const& service)
{
    if (service.build) {
        auto joined = service.build->starts_with('/') ? *service.build : owner.path + "/" + *service.build;
        auto context = normalize_path_lexically(joined);
        for (std::size_t i = 0; i < repos.size(); ++i)
            if (normalize_path_lexically(repos[i].path) == context)
                return i;
    }
    auto key = normalize_package_name(service.name);
    for (std::size_t i = 0; i < repos.size(); ++i)
        if (normalize_package_name(repos[i].name) == key || std::ranges::find(repos[i].packages, key) != repos[i].packages.end())
            return i;
    return std::nullopt;
}

std::vector<LinkEdge> inspect_repo_setup(std::vector<RepoFacts> const& repos)
{
    Links links;
    for (auto const& user : repos)
        for (auto const& dependency : user.dependencies)
            for (auto const& publisher : repos)
                if (std::ranges::find(publisher.packages, dependency) != publisher.packages.end())
                    links.admit(user.id, publisher.id, "package", dependency, true);

    for (auto const& owner : repos) {
        std::map<std::string, std::size_t> service_map;
        for (auto const& service : owner.compose_services)
            if (auto repo = match_service_repo(owner, repos, service))
                service_map[service.name] = *repo;
        for (auto const& service : owner.compose_services) {
            auto from = service_map.find(service.name);
            if (from == service_map.end())
                continue;
            for (auto const& dependency : service.depends_on)
                if (auto to = service_map.find(dependency); to != service_map.end())
                    links.admit(repos[from->second].id, repos[to->second].id, "compose", "depends_on", true);
        }
        for (auto const& [name, repo] : service_map)
            links.admit(owner.id, repos[repo].id, "compose", "runs " + repos[repo].name, true);
    }

    struct Mention {
        std::size_t repo;
        bool self { false };
        bool api { false };
    };
    std::map<std::string, std::vector<Mention>> origins;
    for (std::size_t i = 0; i < repos.size(); ++i) {
        for (auto const& url : repos[i].env_urls) {
            if (is_well_known_host(host_of(url.origin)))
                continue;
            auto& mentions = origins[url.origin];
            auto it = std::ranges::find(mentions, i, &Mention::repo);
            if (it == mentions.end())
                it = mentions.insert(mentions.end(), Mention { i });
            it->self = it->self || std::ranges::find(self_url_keys, url.key) != self_url_keys.end();
            auto upper = url.key;
            for (auto& c : upper)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            it->api = it->api || upper.find("API") != std::string::npos;
        }
    }
    for (auto const& [origin, mentions] : origins) {
        if (mentions.size() < 2)
            continue;
        auto owners = std::ranges::count_if(mentions, &Mention::self);
        if (owners == 1) {
            auto const& owner = *std::ranges::find_if(mentions, &Mention::self);
            for (auto const& mention : mentions)
                links.admit(repos[mention.repo].id, repos[owner.repo].id, "api", origin, true);
        } else if (mentions.size() == 2 && (mentions[0].api || mentions[1].api)) {
            links.admit(repos[mentions[0].repo].id, repos[mentions[1].repo].id, "api", origin, false);
        }
    }
    return std::move(links.list);
}

}
