#pragma once

namespace ostley::app {

// The program's start: builds the context, assembles and runs the application. Returns when the event
// loop has ended, or ends the process itself (0 after a bundle relaunch, 101 on a fatal failure).
int run();

}
