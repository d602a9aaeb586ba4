#pragma once
// The sync engine: the local database under its lock, the scheduling tables of the watcher and
// the file check, the file watcher, the wake-ups of the dispatcher and of discovery, and the five
// long-lived tasks (file events, debounce ticker, upload dispatcher, discovery, reconcile).
//
// Threads: every long-lived task is one std::jthread; checks, scans and hashes run on a fixed
// blocking pool; the watcher has its own thread and feeds the event task through a channel.
// Every method blocks its caller and may be called from any thread.
//
// Lock order: "locked" may be held while taking "force_hash", "debounce" or the db lock (the file
// check's in-use handling); otherwise no two engine mutexes are held together. The db lock is a
// leaf: no network, no listener call, no hashing and no file-system walk while it is held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/api_client.h"
#include "api/records.h"
#include "identity/file_ops.h"
#include "store/config.h"
#include "store/local_store.h"
#include "store/local_journal.h"
#include "sync/blocking_pool.h"
#include "sync/channel.h"
#include "sync/clock.h"
#include "sync/folder_scan.h"
#include "sync/notify.h"
#include "sync/pull_rules.h"
#include "sync/tracked_index.h"
#include "sync/watcher.h"

namespace lantara {

struct UploadOutcome;  // sync/upload_rules.h

struct SyncStatus {
  size_t waiting_count = 0;
  size_t uploading_count = 0;
  size_t synced_count = 0;
  size_t failed_count = 0;
  size_t missing_count = 0;
  bool paused = false;
  bool online = true;
  bool auth_problem = false;
  bool operator==(const SyncStatus&) const = default;
};

// Told of every change, after the change is on disk, on the thread that made it.
class SyncListener {
 public:
  virtual ~SyncListener() = default;
  virtual void tracked_changed(const std::vector<TrackedFile>& tracked) = 0;
  virtual void status_changed(const SyncStatus& status) = 0;
};

class NoopListener final : public SyncListener {
 public:
  void tracked_changed(const std::vector<TrackedFile>&) override {}
  void status_changed(const SyncStatus&) override {}
};

// The engine's delays and periods, in one place so that tests can shorten them.
struct EngineTimings {
  std::chrono::milliseconds debounce_tick{250};
  int64_t uploading_recheck_ms = 1000;  // a file being uploaded is looked at again after this
  int64_t unreadable_retry_ms = 2000;   // metadata could not be read
  int64_t in_use_retry_ms = 2000;       // another program holds the file
  uint32_t in_use_limit = 90;           // consecutive in-use failures retried; the next is "gagal"
  std::chrono::milliseconds dispatcher_idle{1000};
  std::chrono::milliseconds discover_pause{250};
  std::chrono::milliseconds reconcile_interval{3000};
  // local.json is rewritten (a checkpoint) when the journal has grown past the larger of this
  // and twice the last checkpoint's size, so that the bytes written stay a small multiple of the
  // database's size.
  uint64_t checkpoint_min_bytes = 4u << 20;
  // A file without a server id is not created on the server before a manifest read of this run
  // had the chance to link it to a file the server already has; a portal whose manifest keeps
  // failing gets its uploads after this long all the same.
  std::chrono::milliseconds link_wait{30000};
  // At most this many due files are checked by one pool job (fewer when few are due, so that
  // they still spread over the pool's threads).
  size_t check_group = 256;
  // The reconcile pass's look at every file goes in jobs of at least this many (each job wakes a
  // pool thread, which costs more than a few thousand statx calls); more files are spread over
  // the pool's threads.
  size_t sweep_group = 2048;
  // The rescan passes over a watched, unchanged folder only when its last change is at least this
  // old (see FolderScan).
  std::chrono::milliseconds folder_settle{2000};
};

struct EngineOptions {
  std::shared_ptr<Clock> clock;            // default: the system clock
  std::shared_ptr<FileOps> file_ops;       // default: the real file system
  WatcherFactory watcher_factory;          // default: inotify
  EngineTimings timings;
  size_t pool_threads = 6;
  // Loads the configuration for each use; default load_config (config.json read afresh).
  std::function<AppConfig()> config_loader;
  // Where local.json goes; default data_home()/local.json (save_local). Its journal lies beside it.
  std::optional<std::filesystem::path> db_file;
  // Told the name of each step that crash tests stop the process at ("create:done",
  // "content:sending", "pull:renamed", "bind:registered", "checkpoint:written",
  // "checkpoint:renamed", "checkpoint:done", "stop:begin"); default nothing.
  std::function<void(const char*)> on_step;
};

class SyncEngine {
 public:
  // Loads local.json; starts nothing.
  static std::shared_ptr<SyncEngine> create(std::shared_ptr<ApiClient> api,
                                            std::unique_ptr<SyncListener> listener,
                                            EngineOptions options = {});
  SyncEngine(std::shared_ptr<ApiClient> api, std::unique_ptr<SyncListener> listener,
             EngineOptions options = {});
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // ---- queries (the db lock is held only while copying) ----
  std::vector<TrackedFile> list_tracked() const;
  std::optional<TrackedFile> tracked_file(const std::string& local_id) const;
  std::optional<SessionData> session() const;
  // The stored session's user id (none: no session, or its profile was not read).
  std::optional<std::string> session_user() const;
  SyncStatus status() const;
  AppConfig config() const;
  std::vector<std::string> folder_bind_paths() const;
  std::vector<PathBindLocal> list_binds() const;

  // ---- changes: lock, change, save, copy, unlock, tell the listener ----
  // Every change is on disk (its journal record flushed) before the call returns and before the
  // listener hears of it; changes made at the same time share one flush.
  bool mark_uploading(const std::string& local_id);
  void upsert_tracked(TrackedFile file);
  void push_tracked(TrackedFile file);
  void store_session(SessionData session);
  void set_session(std::optional<SessionData> session);
  void set_bind_server_id(const std::string& path, const std::string& server_bind_id);
  void upsert_bind(const std::string& local_id, const std::string& kind, const std::string& path,
                   const std::optional<std::string>& label,
                   const std::optional<std::string>& user_id = std::nullopt);
  // Runs fn on a copy of the entry with this local_id under the db lock and stores it when fn
  // returns true. False (nothing saved) when there is no such entry or nothing changed.
  bool update_tracked(const std::string& local_id, const std::function<bool(TrackedFile&)>& fn);
  // Writes local.json whole from memory and starts an empty journal (also done by stop(), and
  // when the journal outgrows its bound). nullopt = ok, else the error text (also reported).
  std::optional<std::string> checkpoint();
  // Bytes of the journal not yet folded into local.json (for tests and benchmarks).
  uint64_t journal_bytes() const;
  // Bytes written for the state files so far: journal records and checkpoints.
  uint64_t state_bytes_written() const;

  // ---- flags ----
  void set_online(bool online);
  bool online() const { return online_.load(); }
  bool auth_problem() const { return auth_problem_.load(); }
  bool paused() const { return paused_.load(); }

  // ---- watching and debouncing ----
  // Opens the watcher, watches tracked files' folders and folder binds, schedules every tracked
  // file with a forced re-hash and spawns the five tasks. Once.
  void start();
  // Requests stop, wakes every waiter and the watcher's thread, joins. Idempotent.
  void stop();
  void watch_path(const std::string& path, bool recursive);
  void watch_dir(const std::string& folder) { watch_path(folder, false); }
  void resync_watches();
  void schedule(const std::string& local_id, uint64_t delay_ms);
  void queue_check(const std::string& local_id);
  // queue_check for every tracked file that is not "mengunggah" (the reconcile pass's re-queue),
  // without walking the list here: the next tick checks the files by position. A file already
  // due keeps its due time.
  void queue_check_tracked();
  void handle_event(const WatchEvent& event);
  // One tick of the debounce ticker: takes the due files and starts their checks on the pool.
  void debounce_tick();
  // The due part of a tick without starting checks (for tests): removed from the table, and the
  // files of a pending queue_check_tracked() by id.
  std::vector<std::string> take_due();
  // Due time of a file, if any (for tests and diagnostics).
  std::optional<int64_t> due_time(const std::string& local_id) const;
  bool force_hash_pending(const std::string& local_id) const;
  bool in_meta_set(const std::string& local_id) const;
  std::set<std::string> watched_keys() const;
  std::vector<std::string> discover_snapshot() const;

  // ---- file check ----
  void check_file(const std::string& local_id);
  // Checks a group of files one after another, reading the engine's tables once for the group.
  void check_files(const std::vector<std::string>& ids);
  // The same for the entries at these positions of the tracked list, without a forced hash.
  void check_positions(const std::vector<size_t>& positions);

  // ---- upload, binding, discovery, reconcile ----
  // (Implemented in session.cpp, upload.cpp, dispatcher.cpp, bind.cpp, discovery.cpp and
  // reconcile.cpp; this section may be extended by their owner.)
  std::optional<std::string> valid_token(const AppConfig& cfg);
  // valid_token for work on something of `owner` (a bind's or tracked file's user): none while
  // the stored session is another user's.
  std::optional<std::string> token_for(const AppConfig& cfg, const std::optional<std::string>& owner);
  std::optional<std::string> refresh_session(const AppConfig& cfg, const SessionData& session);
  // The refresh request itself and the storing of its answer (refresh_session joins callers).
  std::optional<std::string> send_refresh(const AppConfig& cfg, const SessionData& session);
  // accepted_hash, when given, receives the content hash the server now holds for the file: the
  // hash the content request carried, or the copy's own hash when no content was sent.
  ApiResult<ServerFile> upload(const AppConfig& cfg, const std::string& token, const TrackedFile& file,
                               std::string* accepted_hash = nullptr);
  void upload_dispatcher(std::stop_token st);
  // One pass of the dispatcher: starts an upload task for each due file while a permit is free.
  void dispatch_pass();
  // Waits until no upload task is queued or running (for tests).
  void wait_uploads_idle();
  void upload_task(std::string local_id);
  // One upload and its outcome; the next due file, already marked, when one was taken up.
  std::optional<std::string> upload_one(const std::string& local_id);
  UploadOutcome upload_attempt(const AppConfig& cfg, const TrackedFile& file, bool may_retry);
  // `user`: whose binds and entries the call makes, the user signed in when it began (a
  // hand-over while a long bind runs does not give the rest of it to the next user).
  void add_bind(const std::string& kind, const std::string& path, const std::optional<std::string>& user);
  std::vector<TrackedFile> bind_files(const std::vector<std::string>& paths);
  // Discovery and the rescan: files that are tracked by the time they are claimed (a bind that
  // was working on them finished meanwhile) are left alone instead of being bound again.
  std::vector<TrackedFile> bind_files(const std::vector<std::string>& paths, bool only_untracked,
                                      const std::optional<std::string>& user);
  std::vector<TrackedFile> bind_folder(const std::string& path);
  std::vector<TrackedFile> bind_folder(const std::string& path, const std::optional<std::string>& user);
  void discover_loop(std::stop_token st);
  // Takes the discover set, keeps the regular files and binds them; false when nothing was left.
  bool discover_step();
  // Binds every file below a folder bind whose path is not tracked. Returns how many folders it
  // read and how many it passed over as unchanged.
  struct RescanCounts {
    size_t folders_read = 0;
    size_t folders_passed = 0;
    size_t files_bound = 0;
  };
  RescanCounts rescan_folders();
  // Puts a file into the meta set: its next upload tells the server its new path and name.
  void mark_renamed(const std::string& local_id);
  // Reads the manifest and links; true when the manifest could be read (linking had its chance).
  bool link_manifest();
  // Whether files without a server id may be created now (see EngineTimings::link_wait).
  bool may_create();
  // `reader`: the user whose token read the manifest; when another user is signed in by the time
  // it is linked (a hand-over came meanwhile), the manifest says nothing about their files.
  void link_server_files(const std::vector<ServerFile>& files, bool& changed,
                         const std::optional<std::string>& reader = std::nullopt);
  void reconcile_loop(std::stop_token st);
  void reconcile_pass();
  // Writes the server's content over one tracked file; false when it was left as it was.
  bool pull_file(const AppConfig& cfg, const std::string& token, const ServerFile& file,
                 const TrackedFile& entry);

  // ---- handles for the tasks ----
  Notify& dispatcher_notify() { return dispatcher_notify_; }
  Notify& discover_notify() { return discover_notify_; }
  BlockingPool& pool() { return *pool_; }
  const Clock& clock() const { return *clock_; }
  const EngineTimings& timings() const { return timings_; }
  ApiClient& api() { return *api_; }
  // Raised by stop(): transfers end promptly.
  const std::atomic<bool>* cancel_flag() const { return &stopping_; }
  bool stopping() const { return stopping_.load(); }

  // Runs fn on the blocking pool and returns its future (a broken promise after stop()).
  template <class F>
  auto run_blocking(F fn) -> std::future<decltype(fn())> {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> fut = task->get_future();
    pool_->submit([task] { (*task)(); });
    return fut;
  }

 protected:
  // A change under the db lock. Mutations go through it so the indexes stay right, the journal
  // record holds exactly what changed, and nothing is written when nothing changed.
  class Txn {
   public:
    Txn(LocalDb& db, TrackedIndex& index, std::vector<PullIntent>& pulls)
        : db_(db), index_(index), pulls_(pulls), tracked_before_(db.tracked.size()) {}
    const LocalDb& db() const { return db_; }
    const std::vector<TrackedFile>& tracked() const { return db_.tracked; }
    std::optional<size_t> find(const std::string& local_id) const { return index_.first_by_id(local_id); }
    std::optional<size_t> find_by_identity(uint32_t vs, uint64_t fi) const {
      return index_.first_by_identity(vs, fi);
    }
    std::optional<size_t> find_by_server_id(const std::string& id) const {
      return index_.first_by_server_id(id);
    }
    std::vector<size_t> find_all_by_server_id(const std::string& id) const { return index_.by_server_id(id); }
    // Positions of every entry whose path_key equals the key, in list order.
    std::vector<size_t> find_by_path_key(const std::string& key) const { return index_.by_path_key(key); }
    const std::set<size_t>& waiting_positions() const { return index_.waiting(); }
    // Replaces the entry at pos (indexes follow).
    void replace(size_t pos, TrackedFile file);
    // The upsert rule: same local_id, else same identity (volume_serial != 0), else append.
    size_t upsert(TrackedFile file);
    size_t push(TrackedFile file);
    void set_session(std::optional<SessionData> session);
    const std::vector<PathBindLocal>& binds() const { return db_.binds; }
    // The first bind whose path has this path key.
    std::optional<size_t> find_bind(const std::string& key) const {
      return index_.first_bind_by_path_key(key);
    }
    void set_bind(size_t pos, PathBindLocal bind);
    void push_bind(PathBindLocal bind);
    // A pull about to rename its content over a tracked file, and its end.
    void begin_pull(PullIntent intent);
    void end_pull(const std::string& local_id);
    bool changed() const { return changed_; }
    // The journal record of everything changed (tokens protected). Error = the record cannot be
    // written (no token key, text that is not UTF-8).
    Expected<std::string, std::string> record() const;

   private:
    LocalDb& db_;
    TrackedIndex& index_;
    std::vector<PullIntent>& pulls_;
    size_t tracked_before_;
    bool changed_ = false;
    std::map<size_t, TrackedFile> before_;  // first version of each replaced entry
    std::set<size_t> binds_touched_;
    bool session_touched_ = false;
    std::optional<PullIntent> pull_begun_;
    std::vector<std::string> pulls_ended_;
  };

  // The change pattern: fn runs under the db lock; when it changed anything the database is
  // saved (a burst of changes from several threads is written once), then the listener is told.
  // Returns whether fn changed anything.
  // With tell_unchanged false the listener hears nothing of a change that changed nothing.
  bool change(const std::function<void(Txn&)>& fn, bool tell_unchanged = true);

  // Read access under the db lock (fn must not block or call out).
  template <class F>
  auto read_db(F&& fn) const {
    std::lock_guard<std::mutex> lock(db_mu_);
    return fn(static_cast<const LocalDb&>(db_), static_cast<const TrackedIndex&>(index_));
  }

 private:
  // Returns once change number `seq` is on disk. Records queued meanwhile share one flush (group
  // commit), written by the journal thread while the engine runs, else by the first waiter.
  void wait_durable(uint64_t seq);
  // Writes and flushes every queued record, and checkpoints when the journal is over its bound;
  // called with journal_mu_ held and writing_ clear, returns with it held again.
  void write_round(std::unique_lock<std::mutex>& lock);
  void journal_writer();
  void start_journal_writer();
  void stop_journal_writer();
  // Writes local.json from memory and replaces the journal by an empty one; the caller is the
  // writer (writing_ is set).
  std::optional<std::string> checkpoint_as_writer();
  // Applies pulls whose content landed but whose result was not recorded (a crash between the
  // rename and the record): such a file is synced at the pulled revision, not a local edit.
  void settle_open_pulls(std::vector<PullIntent> pulls);
  std::filesystem::path db_path() const;
  void step(const char* name) const {
    if (on_step_) on_step_(name);
  }
  void tell_listener(const std::vector<TrackedFile>& tracked);
  void event_loop(std::stop_token st);
  void debounce_loop(std::stop_token st);
  void forward_watch_event(WatchEvent ev);
  // Where an identity search for a file last seen at old_path looks: the rename pairs the
  // watcher saw, and (when `walk_roots`) bound folders and watched folders.
  IdentitySearch identity_search_for(const std::string& old_path, bool walk_roots);
  void remember_rename(const std::string& from, const std::string& to);
  // The check of one file from its entry as read at the start of its group.
  void check_entry(TrackedFile copy, bool forced, bool renamed);
  // Whether the check of f, whose path was just probed, would find nothing to hash or write.
  // probed_path null: the path is known to be the entry's own.
  static bool nothing_to_check(const TrackedFile& f, const std::string* probed_path, const FileProbe& probe,
                               bool forced, bool renamed);
  struct CheckItem {
    std::string id;  // empty for a periodic look while no file is in the meta or re-hash set
    std::string path;
    size_t pos = 0;
    bool forced = false;
    bool renamed = false;
    FileProbe probe;
  };
  // The common part of check_files and check_positions; seq = change number when read.
  void check_items(std::vector<CheckItem> items, uint64_t seq);
  // What one tick takes: the due files of the debounce table, and whether the pending re-queue
  // of every file is taken too (then the ids still in the table, which keep their due time).
  struct DueRound {
    std::vector<std::string> due;
    bool sweep = false;
    std::vector<std::string> still_queued;
  };
  DueRound take_due_round(bool sweep_allowed);
  // Positions the taken re-queue covers: not "mengunggah", not due in the table.
  std::vector<size_t> sweep_positions(const DueRound& round) const;
  // Writes what a check owns into the current entry, unless it is being uploaded (then the file
  // is looked at again later). `apply` gets the fresh entry; false when nothing was written.
  bool save_check(const std::string& local_id, const std::function<void(TrackedFile&)>& apply);
  // Tracked files whose folder a new name appeared in are looked at no more than once per
  // debounce period per folder (folder key -> last time).
  std::unordered_map<std::string, int64_t> folder_probe_;  // under hints_mu_

  // immutable
  std::shared_ptr<ApiClient> api_;
  std::unique_ptr<SyncListener> listener_;
  bool listener_is_noop_ = false;  // then no copies are made for it
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<FileOps> file_ops_;
  WatcherFactory watcher_factory_;
  EngineTimings timings_;
  std::function<AppConfig()> config_loader_;
  std::optional<std::filesystem::path> db_file_;
  std::function<void(const char*)> on_step_;

  // the db lock
  mutable std::mutex db_mu_;
  LocalDb db_;
  TrackedIndex index_;
  uint64_t change_seq_ = 0;  // under db_mu_: number of the latest change
  std::vector<PullIntent> open_pulls_;  // under db_mu_
  // The manifest answer of the last reconcile pass that found nothing to link or pull, and the
  // change number then (under db_mu_).
  ApiClient::ManifestFiles quiet_manifest_;
  uint64_t quiet_seq_ = 0;
  // A quiet pass that held pulls back is quiet only until the first of them may run again.
  int64_t quiet_until_ = INT64_MAX;  // under db_mu_, engine clock
  PullBackoff pull_backoff_;  // pulls whose bytes failed their hash

  // The journal: records queued under journal_mu_ (taken after the db lock, never before it),
  // written and flushed by one writer at a time (writing_) without the lock.
  mutable std::mutex journal_mu_;
  std::condition_variable journal_cv_;
  std::vector<std::pair<uint64_t, std::string>> queued_;  // (change number, framed record)
  uint64_t durable_seq_ = 0;
  bool writing_ = false;
  std::thread journal_thread_;
  std::condition_variable writer_cv_;  // wakes the journal thread
  bool writer_running_ = false;
  bool writer_stop_ = false;
  bool journal_broken_ = false;  // a record could not be made: only a checkpoint catches up
  bool checkpoint_wanted_ = false;
  bool fold_every_change_ = false;  // set by stop(): no more records, every change a checkpoint
  uint64_t checkpoint_size_ = 0;  // bytes of local.json at the last checkpoint
  uint64_t bytes_written_ = 0;
  JournalFile journal_;  // used by the writer only
  LocalFileBase disk_base_;  // the local.json on disk (the writer's)

  Notify dispatcher_notify_;
  Notify discover_notify_;

  mutable std::mutex debounce_mu_;  // "debounce"
  std::unordered_map<std::string, int64_t> debounce_;
  // A re-queue of every tracked file, due at sweep_at_ (under debounce_mu_), and the pool jobs
  // of the one being checked: a new one waits until those are done, as a queued file keeps its
  // due time and a file being checked is not checked again meanwhile.
  std::condition_variable_any debounce_cv_;  // the ticker waits here while nothing is due
  bool sweep_pending_ = false;
  int64_t sweep_at_ = 0;
  std::atomic<size_t> sweep_jobs_{0};
  std::mutex locked_mu_;  // "locked"
  std::unordered_map<std::string, uint32_t> locked_counts_;
  mutable std::mutex meta_mu_;  // "meta"
  std::unordered_set<std::string> meta_set_;
  mutable std::mutex force_hash_mu_;  // "force_hash"
  std::unordered_set<std::string> force_hash_;
  mutable std::mutex discover_mu_;  // "discover"
  std::unordered_set<std::string> discover_;
  mutable std::mutex watch_mu_;  // "watch"
  std::unique_ptr<FileWatcher> watcher_;
  std::set<std::string> watched_;  // path keys
  std::mutex fs_tx_mu_;            // "fs_tx"
  std::shared_ptr<Channel<WatchEvent>> fs_tx_;
  std::mutex hints_mu_;  // rename pairs the watcher saw: old path key -> new path
  std::unordered_map<std::string, std::string> rename_hints_;

  std::atomic<bool> online_{true};
  std::atomic<bool> auth_problem_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> linked_{false};           // a manifest of this run was read and linked
  std::atomic<bool> link_fallback_told_{false};
  std::atomic<int64_t> created_at_ms_{0};     // steady time of construction, for link_wait

  // ---- state of upload, binding, discovery, reconcile (extend here) ----
  // Binds a group of files (no folders): a few saves of local.json for the whole group.
  void bind_file_group(const std::vector<std::string>& paths, const std::optional<std::string>& user);
  // The bind rules for many binds inside one change (same path: replaced in place with the old
  // server id kept; a server id goes to the first bind of its path).
  static void upsert_binds_in(Txn& t, std::vector<PathBindLocal> binds);
  static void set_bind_server_ids_in(Txn& t, const std::vector<std::pair<std::string, std::string>>& ids);
  // Paths (by path key) that a bind is working on: discovery and the rescan may meet the same
  // new file at once, and it is bound (and registered) only once.
  // The rescan's memory of the bound folders (see FolderScan), taken out while a rescan runs;
  // and a lost-event flag.
  std::mutex rescan_mu_;
  std::unique_ptr<FolderScan> folder_scan_;
  std::atomic<bool> rescan_all_{false};
  std::mutex binding_mu_;
  std::unordered_set<std::string> binding_;
  // Whether a request for something of `owner` must not go out with `token`: the stored session
  // is another user's, or no longer the one the token came from (a hand-over came meanwhile).
  bool not_for_token(const std::optional<std::string>& owner, const std::string& token) const;
  // Writes one line when the stored session starts holding other users' binds back.
  void tell_held();
  std::mutex held_told_mu_;
  std::optional<std::string> held_told_;  // under held_told_mu_: the user the line was for
  // New files found in other users' places while they are not signed in, under discover_mu_:
  // bound once their owner is signed in again.
  std::unordered_set<std::string> held_discover_;
  // File registrations under way. They are not cut off by stop(), which waits a little for them
  // instead: a registration the server answered but whose id was dropped is repeated at the
  // next start.
  std::mutex registering_mu_;
  std::condition_variable registering_cv_;
  int registering_ = 0;  // under registering_mu_
  bool begin_registration();  // false once stopping
  void end_registration();
  std::counting_semaphore<2> upload_permits_{2};
  // Upload tasks have threads of their own: a burst of file checks on the shared pool must not
  // keep them waiting. Made on first use; stopped when the dispatcher ends.
  std::once_flag upload_pool_once_;
  std::unique_ptr<BlockingPool> upload_pool_;
  BlockingPool& upload_pool();
  std::mutex refresh_mu_;  // joins simultaneous refreshes into one request
  struct RefreshFlight;
  std::shared_ptr<RefreshFlight> refresh_flight_;  // under refresh_mu_: the refresh being sent

  std::unique_ptr<BlockingPool> pool_;
  size_t pool_threads_ = 1;
  std::atomic<bool> large_round_{false};  // a tick started checks of many files (memory is handed back)
  std::atomic<bool> was_quiet_{false};    // the last reconcile pass found nothing to do
  // Asks the ticker to hand freed memory back once no check runs.
  void hand_back_memory_soon();
  std::mutex stop_mu_;
  // Declared last: stopped and joined first when the engine goes away.
  std::jthread event_thread_;
  std::jthread debounce_thread_;
  std::jthread dispatcher_thread_;
  std::jthread discover_thread_;
  std::jthread reconcile_thread_;
};

}  // namespace lantara
