/*
 * Lets one process per folder hold an exclusive flock and carries later launches' arguments to it
 * over a Unix socket. claim_instance tries the lock: the winner binds the socket and gets an
 * InstanceClaim owning lock, folder and listener, while a loser connects, sends its arguments and
 * waits for "shown". answer_launches starts the thread that runs serve, which takes one connection
 * at a time. The destructor stops that thread through a pipe before it removes the socket.
 */
#include "platform/single_instance.h"

#include "platform/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    constexpr char const* lock_name = "instance.lock";
    constexpr char const* socket_name = "instance.sock";
    constexpr std::size_t longest_message = 1 << 20;
    constexpr auto answer_wait = std::chrono::seconds(5);
    constexpr auto retry_pause = std::chrono::milliseconds(50);

    using Clock = std::chrono::steady_clock;

    // The socket's address through the open folder, which keeps the address short however long the
    // home folder's path is.
    sockaddr_un socket_address(int folder)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // "/proc/self/fd/7/instance.sock" is 29 characters, well within sun_path's 108 bytes on
        // Linux; size() + 1 copies the closing NUL as well. The folder must stay open while the
        // address is used.
        auto path = fmt::format("/proc/self/fd/{}/{}", folder, socket_name);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return address;
    }

    int milliseconds_until(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A passed deadline becomes 0, so poll looks once without blocking; a negative timeout
        // would make it wait forever.
        return left < 0 ? 0 : int(left);
    }

    // Waits until `fd` is readable or the deadline passes.
    bool readable_by(int fd, Clock::time_point deadline)
    {
        for (;;) {
            pollfd entry { fd, POLLIN, 0 };
            // The time left is worked out again on each turn, so signals do not stretch the wait.
            int ready = ::poll(&entry, 1, milliseconds_until(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0;
        }
    }

    bool send_all(int fd, std::string_view bytes)
    {
        // send may take only part of the bytes, so the view shrinks by what went out. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE that would end the process.
        while (!bytes.empty()) {
            auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(std::size_t(sent));
        }
        return true;
    }

    // Reads until the other side ends its half, at most `longest_message` bytes.
    std::optional<std::string> receive_all(int fd, Clock::time_point deadline)
    {
        std::string received;
        char buffer[4096];
        for (;;) {
            // One deadline covers the whole message, so a peer that trickles bytes cannot renew
            // it.
            if (!readable_by(fd, deadline))
                return std::nullopt;
            auto count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                return received;
            received.append(buffer, std::size_t(count));
            // Tested after the append, so the string may exceed the limit by up to one 4096-byte
            // buffer before it is dropped.
            if (received.size() > longest_message)
                return std::nullopt;
        }
    }

    // Hands the arguments to the copy that holds the claim; false when none answered "shown".
    bool hand_over(int folder, std::vector<std::string> const& args, Clock::time_point deadline)
    {
        Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection)
            return false;
        auto address = socket_address(folder);
        if (::connect(connection.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
            return false;
        std::string message;
        // Each argument ends in a NUL, which no program argument can contain: {"a", "bc"} travels
        // as the 5 bytes a, NUL, b, c, NUL.
        for (auto const& arg : args) {
            message += arg;
            message.push_back('\0');
        }
        // Ending the write half is what lets the other side's receive_all finish; the read half
        // stays open for the answer.
        if (!send_all(connection.get(), message) || ::shutdown(connection.get(), SHUT_WR) != 0)
            return false;
        auto answer = receive_all(connection.get(), deadline);
        return answer && *answer == "shown\n";
    }

    // Call only with the lock held, since it removes the existing name. A failure gives an empty
    // Fd, with which the claim still stands but answer_launches does nothing.
    Fd listen_beside(int folder)
    {
        // A socket left by a copy that ended without removing it: whoever holds the lock owns the name.
        ::unlinkat(folder, socket_name, 0);
        Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener)
            return {};
        auto address = socket_address(folder);
        // From here the kernel queues connections, even before a thread accepts them.
        if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
            || ::listen(listener.get(), 16) != 0)
            return {};
        return listener;
    }

    std::vector<std::string> split_arguments(std::string_view message)
    {
        std::vector<std::string> args;
        // Inverse of the joining in hand_over: a, NUL, NUL, b, NUL gives "a", "" and "b". A last
        // piece without its NUL is kept too.
        while (!message.empty()) {
            auto end = message.find('\0');
            args.emplace_back(message.substr(0, end));
            message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
        }
        return args;
    }

}

InstanceClaim::InstanceClaim(Fd lock, Fd folder, Fd listener)
    : m_lock(std::move(lock))
    , m_folder(std::move(folder))
    , m_listener(std::move(listener))
{
}

InstanceClaim::~InstanceClaim()
{
    // The thread uses this object's members, so it must end before they go. join also waits for a
    // callback in progress, so the claim must not be destroyed from that callback.
    if (m_thread.joinable()) {
        char wake = 1;
        (void)::write(m_wake_write.get(), &wake, 1);
        m_thread.join();
    }
    // Done while m_lock is still held; after its release the name could already belong to the next
    // holder's socket.
    if (m_listener)
        ::unlinkat(m_folder.get(), socket_name, 0);
}

void InstanceClaim::answer_launches(std::function<void(std::vector<std::string>)> on_launch)
{
    // A second call changes nothing: the first callback stays in use.
    if (!m_listener || m_thread.joinable())
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_wake_read.reset(ends[0]);
    m_wake_write.reset(ends[1]);
    // Stored before the thread starts, because serve reads it without a lock.
    m_on_launch = std::move(on_launch);
    m_thread = std::thread([this] { serve(); });
}

void InstanceClaim::serve()
{
    for (;;) {
        pollfd entries[2] { { m_listener.get(), POLLIN, 0 }, { m_wake_read.get(), POLLIN, 0 } };
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at first, so stopping wins over a launch that arrives at the same moment.
        if (entries[1].revents != 0)
            return;
        Fd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection)
            continue;
        // Only a launch by this same user may bring the window forward.
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
            continue;
        // Connections are served in turn, so a silent peer holds up the others for at most
        // answer_wait.
        auto message = receive_all(connection.get(), Clock::now() + answer_wait);
        if (!message)
            continue;
        // The callback returns before the answer goes out, so the launch ends only after its
        // arguments were dealt with.
        m_on_launch(split_arguments(*message));
        (void)send_all(connection.get(), "shown\n");
    }
}

Result<std::unique_ptr<InstanceClaim>> claim_instance(
    std::filesystem::path const& folder, std::vector<std::string> const& args, Handover handover, std::chrono::milliseconds patience)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(system_error_text(error.value()));
    Fd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd)
        return fail(system_error_text(errno));
    // The lock belongs to the open file, not to the file's existence, so a leftover lock file
    // blocks nobody.
    Fd lock(::openat(folder_fd.get(), lock_name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return fail(system_error_text(errno));

    // Shared by all the attempts below, including the wait for an answer inside hand_over.
    auto deadline = Clock::now() + patience;
    for (;;) {
        // Non-blocking, so that a held lock leaves room to hand over the arguments between tries.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto listener = listen_beside(folder_fd.get());
            return std::make_unique<InstanceClaim>(std::move(lock), std::move(folder_fd), std::move(listener));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(system_error_text(errno));
        // A failed handover leads to another try at the lock, as the holder may be ending.
        if (handover == Handover::Yes && hand_over(folder_fd.get(), args, deadline))
            return nullptr;
        // Tested after the attempt, so even a patience of 0 tries the lock once.
        if (Clock::now() >= deadline)
            return fail(fmt::format("Vemra Ostley is already running for this home folder ({}) and did not answer.", folder.string()));
        std::this_thread::sleep_for(retry_pause);
    }
}

}
