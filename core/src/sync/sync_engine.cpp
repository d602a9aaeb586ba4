#include "sync/sync_engine.h"

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "store/local_records.h"
#include "sync/owner_rules.h"
#include "sync/pull_rules.h"
#include "sync/server_id_rules.h"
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
      db_file_(std::move(options.db_file)),
      on_step_(std::move(options.on_step)) {
  listener_is_noop_ = dynamic_cast<NoopListener*>(listener_.get()) != nullptr;
  created_at_ms_.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
  LoadedState loaded = load_state(db_path());
  db_ = std::move(loaded.db);
  disk_base_ = loaded.base;
  // Files written before server ids were checked may hold an empty or a shared one.
  const bool ids_settled = settle_loaded_server_ids(db_.tracked);
  index_.rebuild(db_.tracked);
  index_.rebuild_binds(db_.binds);
  paused_.store(db_.sync_paused);
  pool_threads_ = std::max<size_t>(1, options.pool_threads);
  pool_ = std::make_unique<BlockingPool>(pool_threads_);
  if (loaded.problem) std::fprintf(stderr, "[sync] %s\n", loaded.problem->c_str());
  settle_open_pulls(std::move(loaded.pulls));
  // The run starts from one complete local.json and an empty journal that names it.
  if (loaded.records > 0 || loaded.torn_tail || loaded.problem || !loaded.journal_current || ids_settled)
    checkpoint();
}

SyncEngine::~SyncEngine() { stop(); }

void SyncEngine::settle_open_pulls(std::vector<PullIntent> pulls) {
  for (const PullIntent& p : pulls) {
    std::optional<TrackedFile> entry = tracked_file(p.local_id);
    if (!entry) continue;
    // The content on disk is the pulled one exactly when its hash is the recorded one; anything
    // else (the rename never happened, or the user edited since) is left to the check.
    Expected<std::string, std::string> hash = file_ops_->sha256(entry->path);
    std::optional<FileMeta> meta = file_ops_->read_meta(entry->path);
    const bool landed = hash && *hash == p.hash;
    change([&](Txn& t) {
      t.end_pull(p.local_id);
      if (!landed) return;
      std::optional<size_t> pos = t.find(p.local_id);
      if (!pos) return;
      TrackedFile f = t.tracked()[*pos];
      apply_pull_result(f, p.hash, p.rev, meta ? meta->size : f.size, clock_->now_rfc3339());
      t.replace(*pos, std::move(f));
    });
  }
}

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

std::optional<std::string> SyncEngine::session_user() const {
  std::lock_guard<std::mutex> lock(db_mu_);
  return session_user_of(db_.session);
}

bool SyncEngine::not_for_token(const std::optional<std::string>& owner, const std::string& token) const {
  std::lock_guard<std::mutex> lock(db_mu_);
  return held_for_owner(owner, db_.session) || !db_.session || db_.session->access_token != token;
}

void SyncEngine::tell_held() {
  const auto [user, binds] = read_db([](const LocalDb& db, const TrackedIndex&) {
    return std::make_pair(session_user_of(db.session), held_bind_count(db));
  });
  std::lock_guard<std::mutex> lock(held_told_mu_);
  if (binds == 0) {
    held_told_.reset();
    return;
  }
  if (held_told_ == user) return;
  held_told_ = user;
  std::fprintf(stderr,
               "[sync] %zu bind milik pengguna lain ditahan: tidak disinkronkan sampai pengguna itu "
               "masuk lagi\n",
               binds);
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
  if (pos < tracked_before_) before_.try_emplace(pos, slot);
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

void SyncEngine::Txn::set_session(std::optional<SessionData> session) {
  if (db_.session == session) return;
  db_.session = std::move(session);
  session_touched_ = true;
  changed_ = true;
}

void SyncEngine::Txn::set_bind(size_t pos, PathBindLocal bind) {
  if (db_.binds[pos] == bind) return;
  const bool moved = path_key(db_.binds[pos].path) != path_key(bind.path);
  db_.binds[pos] = std::move(bind);
  if (moved) index_.rebuild_binds(db_.binds);
  binds_touched_.insert(pos);
  changed_ = true;
}

void SyncEngine::Txn::push_bind(PathBindLocal bind) {
  const size_t pos = db_.binds.size();
  binds_touched_.insert(pos);
  index_.bind_added(pos, bind);
  db_.binds.push_back(std::move(bind));
  changed_ = true;
}

void SyncEngine::Txn::begin_pull(PullIntent intent) {
  std::erase_if(pulls_, [&](const PullIntent& p) { return p.local_id == intent.local_id; });
  pulls_.push_back(intent);
  pull_begun_ = std::move(intent);
  changed_ = true;
}

void SyncEngine::Txn::end_pull(const std::string& local_id) {
  const size_t before = pulls_.size();
  std::erase_if(pulls_, [&](const PullIntent& p) { return p.local_id == local_id; });
  if (pulls_.size() == before) return;
  pulls_ended_.push_back(local_id);
  changed_ = true;
}

Expected<std::string, std::string> SyncEngine::Txn::record() const {
  JsonTextWriter w(/*pretty=*/false);
  w.begin_object();
  bool any_tracked = false;
  auto tracked_key = [&] {
    if (any_tracked) return;
    w.begin_array("t", false);
    any_tracked = true;
  };
  for (const auto& [pos, old] : before_) {
    if (old == db_.tracked[pos]) continue;  // changed and changed back
    tracked_key();
    write_tracked_changes(w, pos, old, db_.tracked[pos]);
  }
  for (size_t pos = tracked_before_; pos < db_.tracked.size(); ++pos) {
    tracked_key();
    write_tracked(w, db_.tracked[pos], pos);
  }
  if (any_tracked) w.end_array();
  if (!binds_touched_.empty()) {
    w.begin_array("b", false);
    for (size_t pos : binds_touched_) write_bind(w, db_.binds[pos], pos);
    w.end_array();
  }
  if (session_touched_) {
    if (db_.session) {
      Expected<SessionData, std::string> stored = protected_session(*db_.session);
      if (!stored) return unexpected(stored.error());
      write_session(w, *stored, "s");
    } else {
      w.null("s");
    }
  }
  if (pull_begun_) write_pull_member(w, *pull_begun_);
  if (!pulls_ended_.empty()) {
    w.begin_array("pull_end", false);
    for (const std::string& id : pulls_ended_) {
      w.element();
      w.value(id);
    }
    w.end_array();
  }
  w.end_object();
  if (!w.error.empty()) return unexpected(w.error);
  return frame_journal_record(w.out);
}

std::filesystem::path SyncEngine::db_path() const {
  if (db_file_) return *db_file_;
  return data_home() / "local.json";
}

bool SyncEngine::change(const std::function<void(Txn&)>& fn, bool tell_unchanged) {
  bool changed = false;
  uint64_t seq = 0;
  std::vector<TrackedFile> copy;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    Txn txn(db_, index_, open_pulls_);
    fn(txn);
    changed = txn.changed();
    if (changed) {
      seq = ++change_seq_;
      Expected<std::string, std::string> rec = txn.record();
      std::lock_guard<std::mutex> jlock(journal_mu_);
      if (rec && !journal_broken_) {
        queued_.emplace_back(seq, std::move(*rec));
      } else {
        // Without its record the journal no longer follows memory: from now on only a whole
        // local.json can bring the disk up to date.
        if (!rec) std::fprintf(stderr, "[sync] simpan local.json gagal: %s\n", rec.error().c_str());
        journal_broken_ = true;
        checkpoint_wanted_ = true;
        queued_.emplace_back(seq, std::string());
      }
    }
    if (!listener_is_noop_ && (changed || tell_unchanged)) copy = db_.tracked;
  }
  // The change is on disk before anybody hears of it and before the caller's next step.
  if (changed) wait_durable(seq);
  if (changed || tell_unchanged) tell_listener(copy);
  return changed;
}

void SyncEngine::wait_durable(uint64_t seq) {
  std::unique_lock<std::mutex> lock(journal_mu_);
  if (writer_running_) {
    // The journal's own thread writes: a thread that sleeps here instead of in the flush itself
    // is back at its next request sooner.
    writer_cv_.notify_one();
    journal_cv_.wait(lock, [&] { return durable_seq_ >= seq || !writer_running_; });
  }
  while (durable_seq_ < seq) {
    if (writing_) {
      journal_cv_.wait(lock);
      continue;
    }
    // No journal thread (not started, or stopped): this thread writes for everybody waiting.
    write_round(lock);
  }
}

void SyncEngine::journal_writer() {
  std::unique_lock<std::mutex> lock(journal_mu_);
  for (;;) {
    writer_cv_.wait(lock, [&] { return writer_stop_ || (!queued_.empty() && !writing_); });
    if (queued_.empty() || writing_) {
      if (writer_stop_) break;
      continue;
    }
    // Every record queued so far, with one flush (group commit).
    write_round(lock);
  }
  writer_running_ = false;
  journal_cv_.notify_all();
}

void SyncEngine::start_journal_writer() {
  std::lock_guard<std::mutex> lock(journal_mu_);
  if (writer_running_ || writer_stop_) return;
  try {
    journal_thread_ = std::thread([this] { journal_writer(); });
    writer_running_ = true;
  } catch (const std::system_error&) {
    // No thread to be had: each waiter writes for itself, as before the start.
  }
}

void SyncEngine::stop_journal_writer() {
  {
    std::lock_guard<std::mutex> lock(journal_mu_);
    writer_stop_ = true;
  }
  writer_cv_.notify_one();
  if (journal_thread_.joinable()) journal_thread_.join();
}

void SyncEngine::write_round(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  std::vector<std::pair<uint64_t, std::string>> batch;
  batch.swap(queued_);
  // After the stop, local.json itself takes every change (a checkpoint that began before this
  // change may clear checkpoint_wanted_ when it ends).
  const bool want_checkpoint = checkpoint_wanted_ || fold_every_change_;
  lock.unlock();
  uint64_t top = 0;
  std::string bytes;
  for (auto& [n, rec] : batch) {
    top = std::max(top, n);
    bytes += rec;
  }
  std::optional<std::string> err;
  uint64_t written_delta = 0;
  if (!want_checkpoint && !bytes.empty()) {
    const uint64_t written_before = journal_.bytes_written();
    if (!journal_.is_open()) {
      auto home_ok = db_file_ ? Expected<std::filesystem::path, std::string>(db_file_->parent_path())
                              : ensure_data_home();
      const std::filesystem::path jpath = journal_path_for(db_path());
      if (!home_ok)
        err = home_ok.error();
      else if (::access(jpath.c_str(), F_OK) == 0)
        err = journal_.open(jpath);  // the one that start-up found following local.json
      else
        err = journal_.replace(jpath, journal_header_record(disk_base_));
    }
    if (!err) err = journal_.append_durable(bytes);
    written_delta = journal_.bytes_written() - written_before;
  }
  bool checkpoint_now = want_checkpoint || err.has_value();
  if (err) std::fprintf(stderr, "[sync] simpan local.json gagal: %s\n", err->c_str());
  if (!checkpoint_now && journal_.size() > std::max(timings_.checkpoint_min_bytes, 2 * checkpoint_size_))
    checkpoint_now = true;
  lock.lock();
  bytes_written_ += written_delta;
  durable_seq_ = std::max(durable_seq_, top);
  if (err) {
    // Records may be missing or cut off in the file: nothing more is appended after them until
    // a whole local.json has been written.
    journal_broken_ = true;
    checkpoint_wanted_ = true;
  }
  if (checkpoint_now) {
    lock.unlock();
    // Still the writer: nobody appends to the journal while it is replaced.
    checkpoint_as_writer();
    lock.lock();
  }
  writing_ = false;
  journal_cv_.notify_all();
}

std::optional<std::string> SyncEngine::checkpoint() {
  std::unique_lock<std::mutex> lock(journal_mu_);
  journal_cv_.wait(lock, [&] { return !writing_; });
  writing_ = true;
  lock.unlock();
  std::optional<std::string> err = checkpoint_as_writer();
  lock.lock();
  writing_ = false;
  journal_cv_.notify_all();
  writer_cv_.notify_one();  // records queued meanwhile
  return err;
}

std::optional<std::string> SyncEngine::checkpoint_as_writer() {
  // The whole database goes into the temporary file under the db lock (no flush, no copy of the
  // database); every change up to `upto` is then in it.
  uint64_t upto = 0;
  std::vector<PullIntent> pulls;
  std::optional<LocalFileWrite> file;
  std::optional<std::string> err;
  const std::filesystem::path path = [&] {
    if (db_file_) return *db_file_;
    auto home = ensure_data_home();
    if (!home) err = home.error();
    return home ? *home / "local.json" : std::filesystem::path();
  }();
  if (!err) {
    std::lock_guard<std::mutex> lock(db_mu_);
    upto = change_seq_;
    pulls = open_pulls_;
    auto begun = LocalFileWrite::begin(path, db_);
    if (begun)
      file.emplace(std::move(*begun));
    else
      err = begun.error();
  }
  uint64_t size = 0;
  const uint64_t written_before = journal_.bytes_written();
  if (file) {
    file->on_step = on_step_;
    err = file->flush();
    size = file->base().size;
  }
  // The journal starts again, naming the new local.json and empty but for the pulls still under
  // way. It is made before local.json is renamed, so that a crash between the two renames
  // leaves it beside the old journal and a restart takes it up.
  if (!err) {
    std::string head = journal_header_record(file->base());
    for (const PullIntent& p : pulls) head += journal_pull_record(p);
    err = journal_.prepare(journal_path_for(path), head);
  }
  bool published = false;
  if (!err) err = file->publish();
  if (!err) {
    published = true;
    err = journal_.install();
  }
  if (!err) disk_base_ = file->base();
  {
    std::lock_guard<std::mutex> lock(journal_mu_);
    bytes_written_ += journal_.bytes_written() - written_before;
    if (err) {
      std::fprintf(stderr, "[sync] simpan local.json gagal: %s\n", err->c_str());
      if (published) {
        // local.json is new but the journal still names the old one: a record written there
        // would not be replayed, so only another checkpoint brings the disk up to date.
        journal_broken_ = true;
        checkpoint_wanted_ = true;
        return err;
      }
      // Tried again once the journal has grown by another bound, not at every change.
      checkpoint_size_ = std::max<uint64_t>(checkpoint_size_, journal_.size());
      return err;
    }
    bytes_written_ += size;
    checkpoint_size_ = size;
    journal_broken_ = false;
    checkpoint_wanted_ = false;
    // What was queued meanwhile for changes up to `upto` is in local.json already.
    std::erase_if(queued_, [&](const auto& q) { return q.first <= upto; });
    durable_seq_ = std::max(durable_seq_, upto);
  }
  step("checkpoint:done");
  return std::nullopt;
}

uint64_t SyncEngine::journal_bytes() const {
  std::lock_guard<std::mutex> lock(journal_mu_);
  return journal_.size();
}

uint64_t SyncEngine::state_bytes_written() const {
  std::lock_guard<std::mutex> lock(journal_mu_);
  return bytes_written_;
}

void SyncEngine::tell_listener(const std::vector<TrackedFile>& tracked) {
  if (listener_is_noop_) return;
  listener_->tracked_changed(tracked);
  listener_->status_changed(status());
}

// ---- changes ----

bool SyncEngine::mark_uploading(const std::string& local_id) {
  bool marked = false;
  change(
      [&](Txn& t) {
        auto pos = t.find(local_id);
        if (!pos || t.tracked()[*pos].state != kStateWaiting) return;
        TrackedFile f = t.tracked()[*pos];
        f.state = kStateUploading;
        f.updated_at = clock_->now_rfc3339();
        t.replace(*pos, std::move(f));
        marked = true;
      });
  return marked;
}

void SyncEngine::upsert_tracked(TrackedFile file) {
  change([&](Txn& t) { t.upsert(std::move(file)); });
}

void SyncEngine::push_tracked(TrackedFile file) {
  change([&](Txn& t) { t.push(std::move(file)); });
}

void SyncEngine::store_session(SessionData session) {
  change([&](Txn& t) { t.set_session(std::move(session)); });
}

void SyncEngine::set_session(std::optional<SessionData> session) {
  auth_problem_.store(false);
  change([&](Txn& t) { t.set_session(std::move(session)); });
  tell_held();
  // New files that waited for this user are bound now.
  bool waiting;
  {
    std::lock_guard<std::mutex> lock(discover_mu_);
    waiting = !held_discover_.empty();
  }
  if (waiting) discover_notify_.notify_one();
  dispatcher_notify_.notify_one();
}

void SyncEngine::set_bind_server_id(const std::string& path, const std::string& server_bind_id) {
  const std::string key = path_key(path);
  change([&](Txn& t) {
    std::optional<size_t> pos = t.find_bind(key);
    if (!pos) return;
    PathBindLocal b = t.binds()[*pos];
    b.server_bind_id = server_bind_id;
    t.set_bind(*pos, std::move(b));
  });
}

void SyncEngine::upsert_bind(const std::string& local_id, const std::string& kind, const std::string& path,
                             const std::optional<std::string>& label,
                             const std::optional<std::string>& user_id) {
  PathBindLocal bind{local_id, std::nullopt, kind, path, label, user_id};
  const std::string key = path_key(path);
  change([&](Txn& t) {
    if (std::optional<size_t> pos = t.find_bind(key)) {
      bind.server_bind_id = t.binds()[*pos].server_bind_id;
      t.set_bind(*pos, std::move(bind));
      return;
    }
    t.push_bind(std::move(bind));
  });
}

bool SyncEngine::update_tracked(const std::string& local_id, const std::function<bool(TrackedFile&)>& fn) {
  bool updated = false;
  change(
      [&](Txn& t) {
        auto pos = t.find(local_id);
        if (!pos) return;
        TrackedFile f = t.tracked()[*pos];
        if (!fn(f)) return;
        t.replace(*pos, std::move(f));
        updated = t.changed();
      });
  return updated;
}

void SyncEngine::set_online(bool online) {
  if (online_.exchange(online) != online && !listener_is_noop_) listener_->status_changed(status());
}

}  // namespace lantara
