#include "hygiene/lock.h"

#include "platform/nofollow_fs.h"
#include "platform/system_error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

    double seconds_of(timespec const& time)
    {
        return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
    }

    void write_lock_record(int file)
    {
        auto record = json::Value::object();
        record.set("at", seconds_now());
        record.set("by", "ostley");
        record.set("pid", std::uint64_t(::getpid()));
        auto line = json::write_compact(record) + "\n";
        // The lock counts as taken even when its record cannot be written.
        (void)!::write(file, line.data(), line.size());
    }

    // Creates the lock file exclusively, writes its record and flocks it; the errno on failure.
    std::expected<platform::Fd, int> create_lock(int folder)
    {
        platform::Fd file(::openat(folder, lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file)
            return std::unexpected(errno);
        // Nobody else has the new file open yet, so this cannot block.
        ::flock(file.get(), LOCK_EX);
        write_lock_record(file.get());
        return file;
    }

    bool same_file(struct stat const& a, struct stat const& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    enum class Staleness : std::uint8_t { Held, Stale, Gone };

    // Whether the file holds the record this program writes. Its writer takes the flock before it
    // writes the record and keeps it while it lives, so such a lock whose flock is free was left by a
    // holder that died. A file without it may come from a tool that honours only the file, or from a
    // taker that has not written its record yet; only its age can tell.
    bool holds_own_record(int file)
    {
        char buffer[512];
        auto got = ::pread(file, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        auto record = json::parse(std::string_view(buffer, std::size_t(got)));
        if (!record || !record->is_object())
            return false;
        auto const* by = record->find("by");
        auto const* pid = record->find("pid");
        return by && by->is_string() && by->as_string() == "ostley" && pid && pid->kind() == json::Kind::PosInt;
    }

    // Looks at the lock someone else made. A stale one is answered with its file still flocked, so
    // that no other taker can replace it at the same time.
    Staleness judge_existing(int folder, platform::Fd& old)
    {
        old.reset(::openat(folder, lock_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!old)
            return errno == ENOENT ? Staleness::Gone : Staleness::Held;
        // A holder that lives keeps its flock: the lock is held whatever its age says.
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
            return Staleness::Held;
        struct stat opened { };
        struct stat named { };
        if (::fstat(old.get(), &opened) != 0)
            return Staleness::Held;
        if (::fstatat(folder, lock_name, &named, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Staleness::Gone : Staleness::Held;
        // Replaced meanwhile by another taker: that one is fresh.
        if (!same_file(opened, named))
            return Staleness::Held;
        if (holds_own_record(old.get()))
            return Staleness::Stale;
        double age = seconds_now() - seconds_of(opened.st_mtim);
        if (age < 0 || age <= stale_lock_seconds)
            return Staleness::Held;
        return Staleness::Stale;
    }

}

struct HygieneLock::Held {
    fs::path path;
    platform::Fd folder;
    platform::Fd file;
    struct stat identity { };
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping { false };
    std::thread heartbeat;

    void beat(std::chrono::milliseconds interval)
    {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, interval, [this] { return stopping; }))
            ::futimens(file.get(), nullptr);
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
        struct stat named { };
        if (::fstatat(folder.get(), lock_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, identity))
            ::unlinkat(folder.get(), lock_name, 0);
        file.reset();
        folder.reset();
    }
};

Result<HygieneLock> HygieneLock::take(fs::path const& project, std::chrono::milliseconds heartbeat)
{
    auto folder = platform::open_folder_beneath(project.string(), ".nestrel", platform::CreateMissing::Yes);
    if (!folder)
        return fail(std::move(folder.error().message));
    auto created = create_lock(folder->get());
    if (!created && created.error() == EEXIST) {
        platform::Fd old;
        auto judged = judge_existing(folder->get(), old);
        if (judged == Staleness::Held)
            return fail(busy_text);
        if (judged == Staleness::Stale)
            ::unlinkat(folder->get(), lock_name, 0);
        created = create_lock(folder->get());
        if (!created)
            return fail(fmt::format("{} ({})", busy_text, platform::system_error_text(created.error())));
    }
    if (!created)
        return fail(platform::system_error_text(created.error()));

    auto held = std::make_unique<Held>();
    held->path = project / ".nestrel" / lock_name;
    held->folder = std::move(*folder);
    held->file = std::move(*created);
    ::fstat(held->file.get(), &held->identity);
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
