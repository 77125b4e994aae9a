#pragma once

#include <functional>

namespace ostley::commands {

// Runs command bodies off the main thread. Bodies may block for a long time (a sign-in waits for the
// browser up to half an hour, a task waits for an agent slot), so a fixed number of threads could be
// starved by a few waiting calls: an idle thread is reused, else a new one is started, up to a cap.
void run_blocking(std::function<void()> job);

}
