#include "sync/sync_engine.h"

#include <algorithm>
#include <cstdio>

#include "sync/state_rules.h"

namespace lantara {

std::shared_ptr<SyncEngine> SyncEngine::create(std::shared_ptr<ApiClient> api,
                                               std::unique_ptr<SyncListener> listener,
                                               EngineOptions options) {
  return std::make_shared<SyncEngine>(std::move(api), std::move(listener), std::move(options));
}

SyncEngine::SyncEngine(std::shared_ptr<ApiClient> api, std::unique_ptr<SyncListener> listener,
                       EngineOptions options)
    : api_(std::move(api)),
      listener_(listener ? std::move(listener) : std::make_unique<NoopListener>()),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      file_ops_(options.file_ops ? std::move(options.file_ops) : system_file_ops()),
      watcher_factory_(options.watcher_factory ? std::move(options.watcher_factory)
                                               : WatcherFactory(make_inotify_watcher)),
      timings_(options.timings),
      config_loader_(options.config_loader ? std::move(options.config_loader)
                                           : std::function<AppConfig()>(load_config)),
      db_file_(std::move(options.db_file)) {
  listener_is_noop_ = dynamic_cast<NoopListener*>(listener_.get()) != nullptr;
  db_ = db_file_ ? load_local_from(*db_file_) : load_local();
  index_.rebuild(db_.tracked);
  paused_.store(db_.sync_paused);
  pool_threads_ = std::max<size_t>(1, options.pool_threads);
  pool_ = std::make_unique<BlockingPool>(pool_threads_);
  saver_thread_ = std::jthread([this](std::stop_token st) { saver_loop(st); });
}

SyncEngine::~SyncEngine() { stop(); }

// ---- queries ----

std::vector<TrackedFile> SyncEngine::list_tracked() const {
  std::lock_guard<std::mutex> lock(db_mu_);
  return db_.tracked;
}

std::optional<TrackedFile> SyncEngine::tracked_file(const std::string& local_id) const {
  std::lock_guard<std::mutex> lock(db_mu_);
  auto pos = index_.first_by_id(local_id);
  if (!pos) return std::nullopt;
  return db_.tracked[*pos];
}

std::optional<SessionData> SyncEngine::session() const {
  std::lock_guard<std::mutex> lock(db_mu_);
  return db_.session;
}

SyncStatus SyncEngine::status() const {
  SyncStatus s;
  {
    // Counting needs no copy of the list.
    std::lock_guard<std::mutex> lock(db_mu_);
    for (const auto& f : db_.tracked) {
      if (f.state == kStateWaiting) ++s.waiting_count;
      else if (f.state == kStateUploading) ++s.uploading_count;
      else if (f.state == kStateSynced) ++s.synced_count;
      else if (f.state == kStateFailed) ++s.failed_count;
      else if (f.state == kStateMissing) ++s.missing_count;
    }
  }
  s.paused = paused_.load();
  s.online = online_.load();
  s.auth_problem = auth_problem_.load();
  return s;
}

AppConfig SyncEngine::config() const { return config_loader_(); }

std::vector<std::string> SyncEngine::folder_bind_paths() const {
  std::lock_guard<std::mutex> lock(db_mu_);
  std::vector<std::string> out;
  for (const auto& b : db_.binds) {
    if (b.kind == "folder") out.push_back(b.path);
  }
  return out;
}

std::vector<PathBindLocal> SyncEngine::list_binds() const {
  std::lock_guard<std::mutex> lock(db_mu_);
  return db_.binds;
}

// ---- the change pattern ----

void SyncEngine::Txn::replace(size_t pos, TrackedFile file) {
  TrackedFile& slot = db_.tracked[pos];
  if (slot == file) return;
  index_.replace(pos, slot, file);
  slot = std::move(file);
  changed_ = true;
}

size_t SyncEngine::Txn::upsert(TrackedFile file) {
  std::optional<size_t> pos = index_.first_by_id(file.local_id);
  if (!pos && file.volume_serial != 0) pos = index_.first_by_identity(file.volume_serial, file.file_index);
  if (!pos) return push(std::move(file));
  replace(*pos, std::move(file));
  return *pos;
}

size_t SyncEngine::Txn::push(TrackedFile file) {
  size_t pos = db_.tracked.size();
  index_.add(pos, file);
  db_.tracked.push_back(std::move(file));
  changed_ = true;
  return pos;
}

bool SyncEngine::change(const std::function<void(Txn&)>& fn, Durability durability, bool tell_unchanged) {
  // Once the background saver is gone (stop), every change is written at once.
  const bool soon = durability == Durability::Soon && !saver_stopped_.load();
  bool changed = false;
  uint64_t seq = 0;
  std::vector<TrackedFile> copy;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    Txn txn(db_, index_);
    fn(txn);
    changed = txn.changed();
    if (changed) seq = ++change_seq_;
    if (!listener_is_noop_ && !(soon && changed) && (changed || tell_unchanged)) copy = db_.tracked;
  }
  if (changed && soon) {
    {
      std::lock_guard<std::mutex> lock(save_mu_);
      if (seq > soon_seq_) soon_seq_ = seq;
    }
    save_cv_.notify_all();
    return true;  // the saver tells the listener after the write
  }
  // The change is on disk before anybody hears of it and before the caller's next step.
  if (changed) wait_saved(seq);
  if (changed || tell_unchanged) tell_listener(copy);
  return changed;
}

void SyncEngine::saver_loop(std::stop_token st) {
  std::unique_lock<std::mutex> lock(save_mu_);
  while (save_cv_.wait(lock, st, [&] { return soon_seq_ > saved_seq_; })) {
    lock.unlock();
    // Let a burst of changes gather into one write.
    if (!sleep_for(st, timings_.soon_save_delay)) break;
    flush();
    lock.lock();
  }
}

void SyncEngine::flush() {
  uint64_t target = 0;
  std::vector<TrackedFile> copy;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    target = change_seq_;
    if (!listener_is_noop_) copy = db_.tracked;
  }
  bool soon_pending = false;
  {
    std::lock_guard<std::mutex> lock(save_mu_);
    soon_pending = soon_seq_ > saved_seq_;
  }
  wait_saved(target);
  if (soon_pending) tell_listener(copy);
}

void SyncEngine::wait_saved(uint64_t seq) {
  std::unique_lock<std::mutex> lock(save_mu_);
  while (saved_seq_ < seq) {
    if (saving_) {
      save_cv_.wait(lock);
      continue;
    }
    // This thread writes for everybody waiting: the snapshot holds every change made so far.
    saving_ = true;
    lock.unlock();
    LocalDb snapshot;
    uint64_t snapshot_seq = 0;
    {
      std::lock_guard<std::mutex> db_lock(db_mu_);
      snapshot = db_;
      snapshot_seq = change_seq_;
    }
    // Changes that change nothing never get here (Txn::changed), so every snapshot is written.
    std::optional<std::string> err;
    try {
      err = db_file_ ? save_local_to(*db_file_, snapshot) : save_local(snapshot);
    } catch (const std::exception& e) {
      err = std::string(e.what());
    }
    if (err) std::fprintf(stderr, "[sync] simpan local.json gagal: %s\n", err->c_str());
    lock.lock();
    saving_ = false;
    if (snapshot_seq > saved_seq_) saved_seq_ = snapshot_seq;
    save_cv_.notify_all();
  }
}

void SyncEngine::tell_listener(const std::vector<TrackedFile>& tracked) {
  if (listener_is_noop_) return;
  listener_->tracked_changed(tracked);
  listener_->status_changed(status());
}

// ---- changes ----

bool SyncEngine::mark_uploading(const std::string& local_id) {
  bool marked = false;
  // Written soon rather than at once: a "mengunggah" read back from disk is "menunggu" again, so
  // a crash before the write loses nothing, and every upload is spared one wait for the disk.
  change(
      [&](Txn& t) {
        auto pos = t.find(local_id);
        if (!pos || t.tracked()[*pos].state != kStateWaiting) return;
        TrackedFile f = t.tracked()[*pos];
        f.state = kStateUploading;
        f.updated_at = clock_->now_rfc3339();
        t.replace(*pos, std::move(f));
        marked = true;
      },
      Durability::Soon);
  return marked;
}

void SyncEngine::upsert_tracked(TrackedFile file, Durability durability) {
  change([&](Txn& t) { t.upsert(std::move(file)); }, durability);
}

void SyncEngine::push_tracked(TrackedFile file) {
  change([&](Txn& t) { t.push(std::move(file)); });
}

void SyncEngine::store_session(SessionData session) {
  change([&](Txn& t) {
    if (t.db().session == session) return;
    t.session() = std::move(session);
  });
}

void SyncEngine::set_session(std::optional<SessionData> session) {
  auth_problem_.store(false);
  change([&](Txn& t) {
    if (t.db().session == session) return;
    t.session() = std::move(session);
  });
  dispatcher_notify_.notify_one();
}

void SyncEngine::set_bind_server_id(const std::string& path, const std::string& server_bind_id) {
  const std::string key = path_key(path);
  change([&](Txn& t) {
    const auto& binds = t.db().binds;
    for (size_t i = 0; i < binds.size(); ++i) {
      if (path_key(binds[i].path) != key) continue;
      if (binds[i].server_bind_id != server_bind_id) t.binds()[i].server_bind_id = server_bind_id;
      return;
    }
  });
}

void SyncEngine::upsert_bind(const std::string& local_id, const std::string& kind, const std::string& path,
                             const std::optional<std::string>& label) {
  PathBindLocal bind{local_id, std::nullopt, kind, path, label};
  const std::string key = path_key(path);
  change([&](Txn& t) {
    const auto& binds = t.db().binds;
    for (size_t i = 0; i < binds.size(); ++i) {
      if (path_key(binds[i].path) != key) continue;
      bind.server_bind_id = binds[i].server_bind_id;
      if (!(binds[i] == bind)) t.binds()[i] = std::move(bind);
      return;
    }
    t.binds().push_back(std::move(bind));
  });
}

bool SyncEngine::update_tracked(const std::string& local_id, const std::function<bool(TrackedFile&)>& fn,
                                Durability durability) {
  bool updated = false;
  change(
      [&](Txn& t) {
        auto pos = t.find(local_id);
        if (!pos) return;
        TrackedFile f = t.tracked()[*pos];
        if (!fn(f)) return;
        t.replace(*pos, std::move(f));
        updated = t.changed();
      },
      durability);
  return updated;
}

void SyncEngine::set_online(bool online) {
  if (online_.exchange(online) != online && !listener_is_noop_) listener_->status_changed(status());
}

}  // namespace lantara
