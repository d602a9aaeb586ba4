#pragma once
// Ending the process with the engine stopped first, so that its last changes are folded into
// local.json and uploads cut off go back to "menunggu". Closing the window, SIGTERM and SIGINT
// all end here; a second signal ends the process at once.
#include <chrono>
#include <memory>

namespace lantara {

class SyncEngine;

// The engine stopped before the process ends (none: nothing to stop).
void set_process_engine(std::shared_ptr<SyncEngine> engine);

// Stops the engine, waiting at most `limit` (every change is on disk already; the stop adds the
// checkpoint), then ends the process with `code` without running static destructors: worker
// threads may still be inside bridge jobs. A second caller waits for the first to end the process.
[[noreturn]] void stop_engine_and_exit(int code,
                                       std::chrono::milliseconds limit = std::chrono::seconds(2));

// SIGTERM and SIGINT end the process through stop_engine_and_exit(code); a second one while the
// stop runs ends it at once with 128 + the signal's number. No signal mask is changed, so
// programs started later (the web view's processes) inherit nothing.
void install_stop_signals(int code = 0);

}  // namespace lantara
