#include "platform/atomic_write.h"

#include "platform/fd.h"
#include "platform/system_error.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace ostley {

namespace {

    // The temporary name depends only on the target and the process, so two threads writing the same
    // target would share it; each target therefore has its own turn lock for as long as it is in use.
    class TargetLocks {
    public:
        void lock(std::string const& key)
        {
            std::unique_lock guard(m_mutex);
            m_released.wait(guard, [&] { return !m_busy.contains(key); });
            m_busy.insert(key);
        }

        void unlock(std::string const& key)
        {
            {
                std::lock_guard guard(m_mutex);
                m_busy.erase(key);
            }
            m_released.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_released;
        std::set<std::string> m_busy;
    };

    TargetLocks& target_locks()
    {
        static TargetLocks locks;
        return locks;
    }

    class TargetTurn {
    public:
        explicit TargetTurn(std::string key)
            : m_key(std::move(key))
        {
            target_locks().lock(m_key);
        }
        ~TargetTurn() { target_locks().unlock(m_key); }
        TargetTurn(TargetTurn const&) = delete;
        TargetTurn& operator=(TargetTurn const&) = delete;

    private:
        std::string m_key;
    };

    std::unexpected<Error> system_failure(int error_number)
    {
        return fail(platform::system_error_text(error_number));
    }

    Result<void> write_and_flush(std::filesystem::path const& temporary, std::string_view bytes)
    {
        platform::Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd)
            return system_failure(errno);
        while (!bytes.empty()) {
            ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return system_failure(errno);
            bytes.remove_prefix(size_t(count));
        }
        if (::fsync(fd.get()) != 0)
            return system_failure(errno);
        if (::close(fd.release()) != 0)
            return system_failure(errno);
        return {};
    }

}

Result<void> write_atomic(std::filesystem::path const& target, std::string_view bytes)
{
    auto parent = target.parent_path();
    if (parent.empty() || !target.has_filename())
        return fail("no parent dir");

    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return system_failure(error.value());

    // The same folder reached through two spellings is still one target.
    auto folder = std::filesystem::weakly_canonical(parent, error);
    if (error)
        folder = std::filesystem::absolute(parent, error).lexically_normal();
    TargetTurn turn((folder / target.filename()).string());

    // A name of its own for every write: no two writers ever share a temporary file, and one left
    // behind by a crash is never written into. The count is process-wide like the pid beside it.
    static std::atomic<std::uint64_t> writes { 0 };
    auto temporary = parent / fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(), ++writes);
    auto written = write_and_flush(temporary, bytes);
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0)
        written = system_failure(errno);
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

}
