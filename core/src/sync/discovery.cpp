// Taking in files that appear in bound places after the bind: through the watcher's discover
// set, and by walking the bound folders again on every reconcile pass.
#include "identity/file_identity.h"
#include "sync/list_files.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"

namespace lantara {

void SyncEngine::discover_loop(std::stop_token st) {
  while (!st.stop_requested()) {
    if (!discover_notify_.wait(st)) continue;
    // A burst of events (a folder copied in) is bound in one batch.
    if (!sleep_for(st, timings_.discover_pause)) break;
    if (discover_step()) dispatcher_notify_.notify_one();
  }
}

bool SyncEngine::discover_step() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(discover_mu_);
    paths.assign(discover_.begin(), discover_.end());
    discover_.clear();
  }
  paths = keep_regular_files(paths);
  if (paths.empty()) return false;
  bind_files(paths, true);
  return true;
}

void SyncEngine::rescan_folders() {
  const std::vector<std::string> folders = folder_bind_paths();
  if (folders.empty()) return;
  std::vector<std::string> listed;
  for (const std::string& folder : folders) {
    if (stopping()) return;
    std::vector<std::string> files = list_files(folder);
    listed.insert(listed.end(), std::make_move_iterator(files.begin()),
                  std::make_move_iterator(files.end()));
  }
  std::vector<std::string> fresh = read_db([&](const LocalDb&, const TrackedIndex& index) {
    std::vector<std::string> out;
    for (const std::string& p : listed)
      if (!index.has_path_key(path_key(p))) out.push_back(p);
    return out;
  });
  if (!fresh.empty()) bind_files(fresh, true);
}

}  // namespace lantara
