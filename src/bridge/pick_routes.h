#pragma once
// The picker routes: a native dialog, then the engine binds what was picked.

#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_response.h"
#include "bridge/picker.h"
#include "sync/sync_engine.h"

namespace lantara {

// Picked paths are byte strings; invalid UTF-8 becomes U+FFFD.
std::vector<std::string> paths_to_text(const std::vector<std::string>& paths);

BridgeResponse cancelled_answer();
// 409 for a pick asked for while another dialog (or its bind) is still running.
BridgeResponse busy_answer();

// Blocking while the dialog is open; the lock keeps one dialog (with its bind) at a time, and a
// pick that finds it taken answers busy at once instead of holding a thread while it waits.
BridgeResponse pick_files_route(SyncEngine& engine, Picker& picker, std::mutex& lock);
BridgeResponse pick_folder_route(SyncEngine& engine, Picker& picker, std::mutex& lock);

}  // namespace lantara
