// Asking a running procedure to stop from outside: Ctrl+C (SIGINT) on a
// terminal, or a window system's stop key. The run-time polls the request
// between statements and ends the run with 122 ("User Canceled").
#pragma once

namespace tessera::platform {

// From now on Ctrl+C (SIGINT) asks the run to stop instead of killing the
// process. Once is enough; later calls do nothing.
void CatchInterrupt();
// Asks the run to stop (what Ctrl+C does; a window system's stop key too).
void RequestInterrupt();
// Whether a stop was asked for since the last call; the request is taken.
bool TakeInterrupt();

}  // namespace tessera::platform
