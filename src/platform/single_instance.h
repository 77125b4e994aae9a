#pragma once

// One running copy of the program per home folder. The first launch holds an flock on
// "instance.lock" in the program's folder of that home and answers on the socket "instance.sock"
// beside it; a later launch hands its arguments over that socket to the running copy and ends, as
// desktop applications do, so that two copies never write the same state files over each other.
// Programs started with different homes (as the tests start them) stay independent.

#include "base/result.h"
#include "platform/fd.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostley::platform {

// Set in the environment of a copy that the program starts to take its own place (a restart): that
// copy waits for the claim to be given up instead of handing its arguments to the copy that ends.
inline constexpr std::string_view restart_variable = "OSTLEY_RESTARTED_FROM";

// The claim of the first launch, held while the object lives.
class InstanceClaim {
public:
    InstanceClaim(Fd lock, Fd folder, Fd listener);
    ~InstanceClaim();
    InstanceClaim(InstanceClaim const&) = delete;
    InstanceClaim& operator=(InstanceClaim const&) = delete;

    // From now on hands each later launch's arguments to `on_launch`, on a thread of the claim's own,
    // and tells that launch it may end. Launches that came before this call wait until it is made.
    void answer_launches(std::function<void(std::vector<std::string> args)> on_launch);

private:
    void serve();

    Fd m_lock;
    Fd m_folder;
    Fd m_listener;
    Fd m_wake_read;
    Fd m_wake_write;
    std::function<void(std::vector<std::string>)> m_on_launch;
    std::thread m_thread;
};

enum class Handover : std::uint8_t {
    Yes, // a running copy gets this launch's arguments
    No, // wait for the running copy to end (a restart)
};

// Claims the home's single instance in `folder` (made when missing). Answers the claim when this is
// the first launch, or nothing once the arguments were handed to the running copy. When the running
// copy does not answer (it is ending), waits up to `patience` for its claim to be given up.
Result<std::unique_ptr<InstanceClaim>> claim_instance(std::filesystem::path const& folder, std::vector<std::string> const& args,
    Handover handover = Handover::Yes, std::chrono::milliseconds patience = std::chrono::seconds(30));

}
