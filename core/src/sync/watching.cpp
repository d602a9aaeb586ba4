// Starting and stopping the engine, watching folders, file events and debouncing.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "identity/file_identity.h"
#include "identity/file_names.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "util/text.h"

namespace lantara {
namespace {

constexpr size_t kMaxRenameHints = 10000;
constexpr size_t kLargeRound = 1000;  // due files in one tick that make a large round

bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

void join_thread(std::jthread& t) {
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

}  // namespace

void SyncEngine::start() {
  if (started_.exchange(true) || stopping_.load()) return;
  start_journal_writer();
  auto channel = std::make_shared<Channel<WatchEvent>>();
  {
    std::lock_guard<std::mutex> lock(fs_tx_mu_);
    fs_tx_ = channel;
  }
  auto watcher = watcher_factory_([this](WatchEvent ev) { forward_watch_event(std::move(ev)); });
  if (!watcher) {
    std::fprintf(stderr, "[sync] watcher tidak tersedia: %s\n", watcher.error().c_str());
  } else {
    std::unique_ptr<FileWatcher> old;
    {
      std::lock_guard<std::mutex> lock(watch_mu_);
      old = std::move(watcher_);
      watcher_ = std::move(*watcher);
    }
    if (old) old->stop();
  }

  // Every tracked file is read and hashed again at every start.
  for (const auto& f : list_tracked()) {
    if (auto parent = parent_dir(f.path)) watch_path(*parent, false);
    schedule(f.local_id, 0);
  }
  for (const auto& folder : folder_bind_paths()) {
    if (is_directory(folder)) watch_path(folder, true);
  }
  tell_held();

  event_thread_ = std::jthread([this](std::stop_token st) { event_loop(st); });
  debounce_thread_ = std::jthread([this](std::stop_token st) { debounce_loop(st); });
  dispatcher_thread_ = std::jthread([this](std::stop_token st) { upload_dispatcher(st); });
  discover_thread_ = std::jthread([this](std::stop_token st) { discover_loop(st); });
  reconcile_thread_ = std::jthread([this](std::stop_token st) { reconcile_loop(st); });
}

void SyncEngine::stop() {
  std::lock_guard<std::mutex> serial(stop_mu_);
  if (!stopping_.load()) step("stop:begin");
  stopping_.store(true);
  for (auto* t : {&event_thread_, &debounce_thread_, &dispatcher_thread_, &discover_thread_,
                  &reconcile_thread_}) {
    t->request_stop();
  }
  {
    std::lock_guard<std::mutex> lock(fs_tx_mu_);
    if (fs_tx_) fs_tx_->close();
  }
  std::unique_ptr<FileWatcher> watcher;
  {
    std::lock_guard<std::mutex> lock(watch_mu_);
    watcher = std::move(watcher_);
    watched_.clear();
  }
  if (watcher) watcher->stop();
  for (auto* t : {&event_thread_, &debounce_thread_, &dispatcher_thread_, &discover_thread_,
                  &reconcile_thread_}) {
    join_thread(*t);
  }
  if (pool_) pool_->stop();
  {
    // A registration under way gets a moment to answer and store its id (see begin_registration).
    std::unique_lock<std::mutex> lock(registering_mu_);
    registering_cv_.wait_for(lock, std::chrono::seconds(1), [&] { return registering_ == 0; });
  }
  // Every change is on disk already; local.json is brought up to date so that the next start
  // (and any reader of local.json alone) begins from the whole state.
  // Whatever the journal thread still holds is written before it ends; later changes are
  // written by their own threads.
  stop_journal_writer();
  bool journal_has_records = false;
  {
    // A writer still appending holds records that are neither queued nor counted yet: wait for it.
    std::unique_lock<std::mutex> lock(journal_mu_);
    journal_cv_.wait(lock, [&] { return !writing_; });
    journal_has_records = journal_.size() > 0 || !queued_.empty() || checkpoint_wanted_;
    // A caller's thread may still finish a change (the last group of a bind): from here on each
    // one rewrites local.json whole, so that local.json alone stays the whole state.
    fold_every_change_ = true;
  }
  if (journal_has_records) checkpoint();
}

void SyncEngine::forward_watch_event(WatchEvent ev) {
  std::shared_ptr<Channel<WatchEvent>> tx;
  {
    std::lock_guard<std::mutex> lock(fs_tx_mu_);
    tx = fs_tx_;
  }
  if (tx) tx->send(std::move(ev));  // a closed channel drops the event
}

void SyncEngine::watch_path(const std::string& path, bool recursive) {
  const std::string key = path_key(path);
  std::lock_guard<std::mutex> lock(watch_mu_);
  if (watched_.count(key)) {
    if (!recursive) return;
    if (watcher_) watcher_->unwatch(path);
    watched_.erase(key);
  }
  if (!watcher_) return;
  if (auto err = watcher_->watch(path, recursive)) {
    std::fprintf(stderr, "[sync] gagal watch %s: %s\n", path.c_str(), err->c_str());
    return;
  }
  watched_.insert(key);
}

void SyncEngine::resync_watches() {
  std::set<std::string> wanted;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    for (const auto& f : db_.tracked) {
      if (parent_dir(f.path)) {
        if (auto k = parent_key(f.path)) wanted.insert(*k);
      }
    }
    for (const auto& b : db_.binds) {
      if (b.kind == "folder") wanted.insert(path_key(b.path));
    }
  }
  std::lock_guard<std::mutex> lock(watch_mu_);
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (wanted.count(*it)) {
      ++it;
      continue;
    }
    if (watcher_) watcher_->unwatch(it->empty() ? std::string("/") : *it);
    it = watched_.erase(it);
  }
}

void SyncEngine::schedule(const std::string& local_id, uint64_t delay_ms) {
  {
    std::lock_guard<std::mutex> lock(force_hash_mu_);
    force_hash_.insert(local_id);
  }
  const int64_t due = saturating_add_ms(clock_->now_ms(), delay_ms);
  std::lock_guard<std::mutex> lock(debounce_mu_);
  debounce_[local_id] = due;
  debounce_cv_.notify_one();
}

void SyncEngine::queue_check(const std::string& local_id) {
  const int64_t now = clock_->now_ms();
  std::lock_guard<std::mutex> lock(debounce_mu_);
  if (debounce_.emplace(local_id, now).second) debounce_cv_.notify_one();
}

void SyncEngine::queue_check_tracked() {
  const int64_t now = clock_->now_ms();
  std::lock_guard<std::mutex> lock(debounce_mu_);
  if (sweep_pending_) return;
  sweep_pending_ = true;
  sweep_at_ = now;
  debounce_cv_.notify_one();
}

SyncEngine::DueRound SyncEngine::take_due_round(bool sweep_allowed) {
  const int64_t now = clock_->now_ms();
  DueRound r;
  std::lock_guard<std::mutex> lock(debounce_mu_);
  for (auto it = debounce_.begin(); it != debounce_.end();) {
    if (it->second <= now) {
      r.due.push_back(it->first);
      it = debounce_.erase(it);
    } else {
      ++it;
    }
  }
  if (sweep_allowed && sweep_pending_ && sweep_at_ <= now) {
    sweep_pending_ = false;
    r.sweep = true;
    r.still_queued.reserve(debounce_.size());
    for (const auto& [id, at] : debounce_) r.still_queued.push_back(id);
  }
  return r;
}

std::vector<size_t> SyncEngine::sweep_positions(const DueRound& round) const {
  std::vector<size_t> out;
  std::lock_guard<std::mutex> lock(db_mu_);
  // Files with a due time of their own are checked then (or in this tick), not twice.
  std::unordered_set<size_t> skip;
  for (const auto* ids : {&round.due, &round.still_queued})
    for (const std::string& id : *ids)
      for (size_t pos : index_.by_id(id)) skip.insert(pos);
  out.reserve(db_.tracked.size());
  for (size_t pos = 0; pos < db_.tracked.size(); ++pos)
    if (db_.tracked[pos].state != kStateUploading && (skip.empty() || !skip.count(pos))) out.push_back(pos);
  return out;
}

std::vector<std::string> SyncEngine::take_due() {
  DueRound r = take_due_round(true);
  if (r.sweep) {
    const std::vector<size_t> positions = sweep_positions(r);
    std::lock_guard<std::mutex> lock(db_mu_);
    for (size_t pos : positions) r.due.push_back(db_.tracked[pos].local_id);
  }
  return std::move(r.due);
}

void SyncEngine::debounce_tick() {
  DueRound round = take_due_round(sweep_jobs_.load() == 0);
  const size_t threads = std::max<size_t>(1, pool_threads_);
  auto group_size = [&](size_t n) {
    const size_t spread = (n + threads - 1) / threads;
    return std::max<size_t>(1, std::min(timings_.check_group, spread));
  };
  if (round.sweep) {
    const std::vector<size_t> positions = sweep_positions(round);
    const size_t group = std::max<size_t>({1, timings_.sweep_group, (positions.size() + threads - 1) / threads});
    // The count goes down as soon as a job has run (before the pool counts it as done), or when
    // a stopping pool drops it unrun.
    struct JobDone {
      explicit JobDone(std::atomic<size_t>& j) : jobs(j) { jobs.fetch_add(1); }
      JobDone(const JobDone&) = delete;
      JobDone& operator=(const JobDone&) = delete;
      ~JobDone() { release(); }
      void release() {
        if (!released.exchange(true)) jobs.fetch_sub(1);
      }
      std::atomic<size_t>& jobs;
      std::atomic<bool> released{false};
    };
    for (size_t at = 0; at < positions.size(); at += group) {
      std::vector<size_t> part(positions.begin() + static_cast<std::ptrdiff_t>(at),
                               positions.begin() + static_cast<std::ptrdiff_t>(std::min(positions.size(), at + group)));
      auto done = std::make_shared<JobDone>(sweep_jobs_);
      if (!pool_->submit([this, done, part = std::move(part)] {
            check_positions(part);
            done->release();
          }))
        break;
    }
  }
  std::vector<std::string> due = std::move(round.due);
  if (due.empty()) return;
  if (due.size() >= kLargeRound) large_round_.store(true);  // the ticker is running: no wake-up needed
  const size_t group = group_size(due.size());
  std::vector<std::string> busy =
      pool_->submit_keyed_batch(std::move(due), group, [this](const std::vector<std::string>& ids) { check_files(ids); });
  // A check of these files is still running: look again at the next tick rather than pile up.
  if (busy.empty() || stopping_.load()) return;
  const int64_t now = clock_->now_ms();
  std::lock_guard<std::mutex> lock(debounce_mu_);
  for (auto& id : busy) debounce_.emplace(std::move(id), now);
}

void SyncEngine::debounce_loop(std::stop_token st) {
  while (!st.stop_requested()) {
    debounce_tick();
    // Saves, uploads and rounds over thousands of files leave freed memory behind, spread over
    // the threads' heaps: once such a round is done it is handed back (a few ms for 10,000 files).
    if (large_round_.load() && pool_->idle()) {
      large_round_.store(false);
      ::malloc_trim(0);
    }
    // Nothing is due or queued: instead of ticking for nothing, wait until something is; the
    // tick after that comes at once, so no check waits longer than with a steady ticker.
    bool waited = false;
    {
      std::unique_lock<std::mutex> lock(debounce_mu_);
      auto work = [&] { return !debounce_.empty() || sweep_pending_ || large_round_.load(); };
      if (!work()) {
        debounce_cv_.wait(lock, st, work);
        waited = true;
      }
    }
    if (!waited && !sleep_for(st, timings_.debounce_tick)) break;
  }
}

void SyncEngine::hand_back_memory_soon() {
  large_round_.store(true);
  std::lock_guard<std::mutex> lock(debounce_mu_);
  debounce_cv_.notify_one();
}

void SyncEngine::event_loop(std::stop_token st) {
  std::shared_ptr<Channel<WatchEvent>> rx;
  {
    std::lock_guard<std::mutex> lock(fs_tx_mu_);
    rx = fs_tx_;
  }
  if (!rx) return;
  while (auto ev = rx->receive(st)) handle_event(*ev);
}

void SyncEngine::remember_rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(hints_mu_);
  if (rename_hints_.size() >= kMaxRenameHints) rename_hints_.clear();
  rename_hints_[path_key(from)] = to;
}

IdentitySearch SyncEngine::identity_search_for(const std::string& old_path, bool walk_roots) {
  IdentitySearch where;
  {
    // Follow a chain of renames (a -> b -> c) a few steps.
    std::lock_guard<std::mutex> lock(hints_mu_);
    std::string key = path_key(old_path);
    for (int i = 0; i < 8; ++i) {
      auto it = rename_hints_.find(key);
      if (it == rename_hints_.end()) break;
      where.candidates.push_back(it->second);
      key = path_key(it->second);
    }
  }
  if (!walk_roots) return where;
  std::set<std::string> roots;
  for (auto& p : folder_bind_paths()) roots.insert(path_key(p));
  {
    std::lock_guard<std::mutex> lock(watch_mu_);
    roots.insert(watched_.begin(), watched_.end());
  }
  for (const auto& r : roots) where.roots.push_back(r.empty() ? std::string("/") : r);
  return where;
}

void SyncEngine::handle_event(const WatchEvent& event) {
  if (event.kind == WatchEvent::Kind::Access) return;
  if (event.kind == WatchEvent::Kind::Overflow) {
    // Events were lost: every tracked file is looked at again, and every bound folder read.
    rescan_all_.store(true);
    for (const auto& f : list_tracked()) queue_check(f.local_id);
    return;
  }
  if (event.kind == WatchEvent::Kind::Rename && event.paths.size() == 2) {
    remember_rename(event.paths[0], event.paths[1]);
  }
  if ((event.kind == WatchEvent::Kind::Remove || event.kind == WatchEvent::Kind::Rename) &&
      !event.paths.empty()) {
    // A watched folder itself went away (or moved): forget it, so that watching it again once
    // it is back is not taken for a watch that already exists.
    const std::string gone = path_key(event.paths[0]);
    std::lock_guard<std::mutex> lock(watch_mu_);
    if (watched_.erase(gone) && watcher_) watcher_->unwatch(gone.empty() ? std::string("/") : gone);
  }
  const AppConfig cfg = config();
  std::unordered_set<std::string> to_schedule;

  for (const auto& path : event.paths) {
    if (!is_valid_utf8(path)) {
      // local.json is JSON text: such a name cannot be stored.
      std::fprintf(stderr, "[sync] nama bukan UTF-8 dilewati: %s\n", to_utf8_lossy(path).c_str());
      continue;
    }
    const std::string key = path_key(path);
    const auto parent = parent_dir(path) ? parent_key(path) : std::nullopt;
    std::string name;
    if (!key.empty() && key.find('/') != std::string::npos) name = key.substr(key.rfind('/') + 1);
    else name = key;

    bool matched = false;
    std::vector<std::pair<std::string, std::string>> siblings;  // (local_id, path)
    bool discover = false;
    int64_t now = clock_->now_ms();
    bool probe = false;
    if (parent) {
      std::lock_guard<std::mutex> lock(hints_mu_);
      auto it = folder_probe_.find(*parent);
      int64_t window = static_cast<int64_t>(std::min<uint64_t>(cfg.debounce_ms, 1000));
      if (it == folder_probe_.end() || now - it->second >= window || now < it->second) {
        probe = true;
      }
    }
    {
      std::lock_guard<std::mutex> lock(db_mu_);
      for (size_t pos : index_.by_path_key(key)) {
        to_schedule.insert(db_.tracked[pos].local_id);
        matched = true;
      }
      if (!matched && !is_ignored_name(name) && parent) {
        if (probe) {
          for (size_t pos : index_.by_parent_key(*parent)) {
            siblings.emplace_back(db_.tracked[pos].local_id, db_.tracked[pos].path);
          }
        }
        for (const auto& b : db_.binds) {
          if (b.kind != "folder") continue;
          const std::string bk = path_key(b.path);
          if (bk == *parent || key_is_below(*parent, bk)) {
            discover = true;
            break;
          }
        }
        if (!discover) discover = index_.has_parent_key(*parent);
      }
    }
    if (matched || is_ignored_name(name) || !parent) continue;
    if (probe) {
      {
        std::lock_guard<std::mutex> lock(hints_mu_);
        folder_probe_[*parent] = now;
      }
      // The old name of a file just renamed or moved within this folder: the check follows it.
      for (const auto& [id, p] : siblings) {
        if (!file_ops_->read_meta(p)) to_schedule.insert(id);
      }
    }
    if (discover) {
      {
        std::lock_guard<std::mutex> lock(discover_mu_);
        discover_.insert(path);
      }
      discover_notify_.notify_one();
    }
  }
  for (const auto& id : to_schedule) schedule(id, cfg.debounce_ms);
}

// ---- inspection ----

std::optional<int64_t> SyncEngine::due_time(const std::string& local_id) const {
  int64_t sweep_at = 0;
  {
    std::lock_guard<std::mutex> lock(debounce_mu_);
    auto it = debounce_.find(local_id);
    if (it != debounce_.end()) return it->second;
    if (!sweep_pending_) return std::nullopt;
    sweep_at = sweep_at_;
  }
  std::lock_guard<std::mutex> lock(db_mu_);
  auto pos = index_.first_by_id(local_id);
  if (!pos || db_.tracked[*pos].state == kStateUploading) return std::nullopt;
  return sweep_at;
}

bool SyncEngine::force_hash_pending(const std::string& local_id) const {
  std::lock_guard<std::mutex> lock(force_hash_mu_);
  return force_hash_.count(local_id) > 0;
}

bool SyncEngine::in_meta_set(const std::string& local_id) const {
  std::lock_guard<std::mutex> lock(meta_mu_);
  return meta_set_.count(local_id) > 0;
}

std::set<std::string> SyncEngine::watched_keys() const {
  std::lock_guard<std::mutex> lock(watch_mu_);
  return watched_;
}

std::vector<std::string> SyncEngine::discover_snapshot() const {
  std::lock_guard<std::mutex> lock(discover_mu_);
  return std::vector<std::string>(discover_.begin(), discover_.end());
}

}  // namespace lantara
