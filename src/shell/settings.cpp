#include "shell/settings.h"

#include "platform/folder.h"
#include "json/json.h"
#include "platform/locked_update.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "platform/required_state.h"
#include "platform/system_error.h"
#include "base/unicode_text.h"

#include <filesystem>
#include <system_error>

namespace ostley::shell {

namespace {

    std::optional<Settings> read_settings_file()
    {
        auto folder = platform::ostley_home();
        if (!folder)
            return std::nullopt;
        auto bytes = platform::read_whole_file(*folder / "settings.json");
        if (!bytes)
            return std::nullopt;
        auto settings = json::from_text<Settings>(*bytes);
        if (!settings)
            return std::nullopt;
        return *settings;
    }

    // The file's text as one JSON object; an empty object when it is missing, unreadable or not an
    // object.
    json::Value settings_object(std::string const& text)
    {
        if (!is_valid_utf8(text))
            return json::Value::object();
        auto value = json::parse(text);
        if (!value || !value->is_object())
            return json::Value::object();
        return std::move(*value);
    }

    // Changes some keys of the file and keeps the others, under the lock beside it, so that a second
    // copy of the program storing other keys meanwhile loses nothing.
    Result<void> update_settings_file(std::filesystem::path const& file, std::function<void(json::Value&)> const& change)
    {
        return platform::update_locked(file, [&](std::string const& current) -> Result<std::string> {
            json::Value object = settings_object(current);
            change(object);
            return json::write_pretty(object);
        });
    }

}

Settings SettingsCache::read()
{
    {
        std::shared_lock reading(m_lock);
        if (m_slot)
            return *m_slot;
    }
    Settings settings = read_settings_file().value_or(Settings {});
    std::unique_lock writing(m_lock);
    // A save that landed while the file was being read has filled the slot with newer settings
    // than the file this call read: it wins.
    if (!m_slot)
        m_slot = settings;
    return *m_slot;
}

Result<Settings> SettingsCache::write(Settings settings)
{
    auto folder = platform::ostley_home();
    if (!folder)
        return fail("no home directory");
    json::Value fields = json::to_value(settings);
    TRY(update_settings_file(*folder / "settings.json", [&](json::Value& object) {
        for (auto const& member : fields.as_object())
            object.set(member.key, member.value);
    }));
    std::unique_lock writing(m_lock);
    m_slot = settings;
    return settings;
}

Settings read_settings(platform::WebviewShell& app)
{
    return platform::required_state<SettingsCache>(app.state(), "shell::SettingsCache")->read();
}

Settings get_ostley_settings(std::shared_ptr<SettingsCache> const& cache)
{
    return cache->read();
}

Result<Settings> set_ostley_settings(std::shared_ptr<SettingsCache> const& cache, Settings settings)
{
    return cache->write(settings);
}

Result<std::string> get_default_repos_dir()
{
    // Without a home folder there is no settings file of this user to look in; the shared /tmp is
    // nobody's, so it is not consulted in its place.
    auto folder = platform::ostley_home();
    if (!folder)
        return fail("cannot find the home directory");
    auto bytes = platform::read_whole_file(*folder / "settings.json");
    if (!bytes || !is_valid_utf8(*bytes))
        return std::string();
    auto value = json::parse(*bytes);
    if (!value || !value->is_object())
        return std::string();
    auto const* dir = value->find("repos_dir");
    if (!dir || !dir->is_string())
        return std::string();
    return dir->as_string();
}

Result<void> set_default_repos_dir(std::string dir)
{
    std::filesystem::path trimmed(std::string(trim_unicode(dir)));
    if (!trimmed.is_absolute())
        return fail("the default clone location must be an absolute folder: " + dir);
    if (!platform::is_folder(trimmed))
        return fail("the default clone location does not exist: " + dir);
    auto folder = platform::ostley_home();
    if (!folder)
        return fail("cannot find the home directory");
    if (auto made = platform::make_folders(*folder); !made)
        return fail(made.error().text);
    // Through a temporary file and a rename: a crash halfway through must not cost the user the
    // settings stored beside the clone location.
    return update_settings_file(*folder / "settings.json", [&](json::Value& object) { object.set("repos_dir", trimmed.string()); });
}

}
