// Taking in files that appear in bound places after the bind: through the watcher's discover
// set, and by walking the bound folders again on every reconcile pass.
#include "identity/file_identity.h"
#include <unordered_set>

#include "sync/folder_scan.h"
#include "sync/list_files.h"
#include "sync/owner_rules.h"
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
    // Files that waited for their user are looked at again with the session stored now.
    paths.insert(paths.end(), held_discover_.begin(), held_discover_.end());
    held_discover_.clear();
  }
  paths = keep_regular_files(paths);
  std::vector<std::string> held;
  // The files are bound for the user they were not held from, even when a hand-over comes before
  // their binding is done.
  const std::optional<std::string> user = read_db([&](const LocalDb& db, const TrackedIndex& index) {
    NewFilePlaces places(db, index);
    std::erase_if(paths, [&](const std::string& p) {
      if (!places.held(p)) return false;
      held.push_back(p);
      return true;
    });
    return session_user_of(db.session);
  });
  if (!held.empty()) {
    std::lock_guard<std::mutex> lock(discover_mu_);
    held_discover_.insert(held.begin(), held.end());
  }
  if (paths.empty()) return false;
  bind_files(paths, true, user);
  return true;
}

SyncEngine::RescanCounts SyncEngine::rescan_folders() {
  RescanCounts counts;
  // Folders of a user who is not signed in are left for that user's next session.
  const std::vector<std::string> folders = read_db([](const LocalDb& db, const TrackedIndex&) {
    std::vector<std::string> out;
    for (const PathBindLocal& b : db.binds)
      if (b.kind == "folder" && !held_for_owner(b.user_id, db.session)) out.push_back(b.path);
    return out;
  });
  if (folders.empty()) return counts;
  // The walk's memory of the folders is taken out while it runs (a second walk at the same time
  // starts from nothing and reads everything).
  std::unique_ptr<FolderScan> scan;
  {
    std::lock_guard<std::mutex> lock(rescan_mu_);
    scan = std::move(folder_scan_);
  }
  if (!scan)
    scan = std::make_unique<FolderScan>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(timings_.folder_settle).count());
  // A lost event, or a tracked file whose path moved (its old path may hold a file nobody tracks
  // now), makes every folder be read again.
  const uint64_t moves = read_db([](const LocalDb&, const TrackedIndex& index) { return index.path_moves(); });
  if (rescan_all_.exchange(false) || moves != scan->stamp) scan->forget();
  scan->stamp = moves;
  // Only a folder the watcher has a watch on may be passed over: without one nothing would
  // report a file put into it.
  std::unordered_set<std::string> watched;
  {
    std::lock_guard<std::mutex> lock(watch_mu_);
    if (watcher_)
      for (std::string& k : watcher_->watched_folders()) watched.insert(std::move(k));
  }
  auto may_pass = [&](const std::string& dir) {
    if (watched.empty()) return false;
    const std::string key = path_key(dir);
    return watched.count(key.empty() ? std::string("/") : key) > 0;
  };
  if (stopping()) return counts;
  FolderScan::Found found = scan->walk(folders, may_pass);

  std::vector<size_t> not_clean;
  std::optional<std::string> user;  // as in discover_step
  std::vector<std::string> fresh = read_db([&](const LocalDb& db, const TrackedIndex& index) {
    NewFilePlaces places(db, index);
    user = session_user_of(db.session);
    std::vector<std::string> out;
    for (size_t i = 0; i < found.files.size(); ++i) {
      if (index.has_path_key(path_key(found.files[i]))) continue;
      if (not_clean.empty() || not_clean.back() != found.folder_of[i]) not_clean.push_back(found.folder_of[i]);
      // (a held folder bound inside one that is not: its new files wait, and it is read again)
      if (places.held(found.files[i])) continue;
      out.push_back(found.files[i]);
    }
    return out;
  });
  scan->settle(not_clean);
  {
    std::lock_guard<std::mutex> lock(rescan_mu_);
    if (!folder_scan_) folder_scan_ = std::move(scan);
  }
  counts.folders_read = found.folders_read;
  counts.folders_passed = found.folders_passed;
  counts.files_bound = fresh.size();
  if (!fresh.empty()) bind_files(fresh, true, user);
  return counts;
}

}  // namespace lantara
