#include "hygiene/lock.h"

#include "platform/folder.h"
#include "platform/nofollow_fs.h"
#include "platform/this_process.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    constexpr char const* lock_name = "hygiene.lock";
    constexpr char const* busy_text = "another clean-up is running";

    double seconds_now()
    {
        auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : seconds;
    }

    void write_lock_record(platform::Fd const& file)
    {
        auto record = json::Value::object();
        record.set("at", seconds_now());
        record.set("by", "ostley");
        record.set("pid", std::uint64_t(platform::this_process_id()));
        // The lock counts as taken even when its record cannot be written.
        (void)platform::write_all(file, json::write_compact(record) + "\n");
    }

    // Creates the lock file exclusively, writes its record and flocks it.
    platform::FileResult<platform::Fd> create_lock(platform::Folder const& folder)
    {
        auto file = folder.create_file(lock_name, 0644);
        if (!file)
            return file;
        // Nobody else has the new file open yet, so this cannot block.
        (void)platform::lock_file(*file, platform::LockWait::Yes);
        write_lock_record(*file);
        return file;
    }

    bool same_file(platform::EntryStatus const& a, platform::EntryStatus const& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }

    enum class Staleness : std::uint8_t { Held, Stale, Gone };

    // Whether the file holds the record this program writes. Its writer takes the flock before it
    // writes the record and keeps it while it lives, so such a lock whose flock is free was left by a
    // holder that died. A file without it may come from a tool that honours only the file, or from a
    // taker that has not written its record yet; only its age can tell.
    bool holds_own_record(platform::Fd const& file)
    {
        auto read = platform::read_at(file, 0, 512);
        if (!read || read->empty())
            return false;
        auto record = json::parse(*read);
        if (!record || !record->is_object())
            return false;
        auto const* by = record->find("by");
        auto const* pid = record->find("pid");
        return by && by->is_string() && by->as_string() == "ostley" && pid && pid->kind() == json::Kind::PosInt;
    }

    // Looks at the lock someone else made. A stale one is answered with its file still flocked, so
    // that no other taker can replace it at the same time.
    Staleness judge_existing(platform::Folder const& folder, platform::Fd& old)
    {
        auto opened_file = folder.open_entry(lock_name);
        if (!opened_file)
            return opened_file.error().failure == platform::FileFailure::NotFound ? Staleness::Gone : Staleness::Held;
        old = std::move(*opened_file);
        // A holder that lives keeps its flock: the lock is held whatever its age says.
        if (auto locked = platform::lock_file(old, platform::LockWait::No); !locked || !*locked)
            return Staleness::Held;
        auto opened = platform::status_of(old.get());
        if (!opened)
            return Staleness::Held;
        auto named = folder.status(lock_name);
        if (!named)
            return Staleness::Gone;
        // Replaced meanwhile by another taker: that one is fresh.
        if (!same_file(*opened, *named))
            return Staleness::Held;
        if (holds_own_record(old))
            return Staleness::Stale;
        double age = seconds_now() - double(opened->modified_ns) / 1e9;
        if (age < 0 || age <= stale_lock_seconds)
            return Staleness::Held;
        return Staleness::Stale;
    }

}

struct HygieneLock::Held {
    fs::path path;
    std::optional<platform::Folder> folder;
    platform::Fd file;
    platform::EntryStatus identity;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping { false };
    std::thread heartbeat;

    void beat(std::chrono::milliseconds interval)
    {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, interval, [this] { return stopping; }))
            (void)platform::touch_file(file);
    }

    void release()
    {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            stopping = true;
        }
        wake.notify_all();
        if (heartbeat.joinable())
            heartbeat.join();
        // Deleted only while the name still points at the file this process made.
        if (auto named = folder->status(lock_name); named && same_file(*named, identity))
            (void)folder->remove_file(lock_name);
        file.reset();
        folder.reset();
    }
};

Result<HygieneLock> HygieneLock::take(fs::path const& project, std::chrono::milliseconds heartbeat)
{
    // Reached as nofollow_fs.h reaches it, whose refusals are the sentences a clean-up answers with.
    auto reached = platform::open_folder_beneath(project.string(), ".nestrel", platform::CreateMissing::Yes);
    if (!reached)
        return fail(std::move(reached.error().message));
    auto folder = platform::Folder::adopt(std::move(*reached), (project / ".nestrel").string());
    if (!folder)
        return fail(platform::file_error_text(folder.error()));
    auto created = create_lock(*folder);
    if (!created && created.error().failure == platform::FileFailure::Exists) {
        platform::Fd old;
        auto judged = judge_existing(*folder, old);
        if (judged == Staleness::Held)
            return fail(busy_text);
        if (judged == Staleness::Stale)
            (void)folder->remove_file(lock_name);
        created = create_lock(*folder);
        if (!created)
            return fail(fmt::format("{} ({})", busy_text, created.error().text));
    }
    if (!created)
        return fail(created.error().text);

    auto held = std::make_unique<Held>();
    held->path = project / ".nestrel" / lock_name;
    held->file = std::move(*created);
    held->identity = platform::status_of(held->file.get()).value_or(platform::EntryStatus {});
    held->folder = std::move(*folder);
    held->heartbeat = std::thread([state = held.get(), heartbeat] { state->beat(heartbeat); });
    return HygieneLock(std::move(held));
}

HygieneLock::HygieneLock(std::unique_ptr<Held> held)
    : m_held(std::move(held))
{
}

HygieneLock::HygieneLock(HygieneLock&&) noexcept = default;

HygieneLock& HygieneLock::operator=(HygieneLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::move(other.m_held);
    }
    return *this;
}

HygieneLock::~HygieneLock()
{
    release();
}

fs::path const& HygieneLock::path() const
{
    return m_held->path;
}

void HygieneLock::release()
{
    if (m_held)
        m_held->release();
}

}
