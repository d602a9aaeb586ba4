#pragma once
// A small fixture for engine tests: a fresh data home, a fake clock, file operations that can
// make a file "held by another program", and a listener that counts what it is told.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "identity/file_identity.h"
#include "identity/file_names.h"
#include "identity/sha256.h"
#include "support/temp_dir.h"
#include "support/tracked_entry.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "util/uuid.h"

namespace lantara::test {

// The real file system, with a few knobs.
class ScriptedFileOps final : public FileOps {
 public:
  bool is_regular_file(const std::string& path) override { return real_->is_regular_file(path); }
  Expected<FileIdentity, std::string> identity(const std::string& path) override {
    return real_->identity(path);
  }
  Expected<std::optional<std::string>, std::string> find_by_file_id(
      const std::string& hint, const FileIdentity& id, const IdentitySearch& where) override {
    return real_->find_by_file_id(hint, id, where);
  }
  std::optional<FileMeta> read_meta(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (unreadable_.count(path)) return std::nullopt;
    }
    return real_->read_meta(path);
  }
  // The path's size and time cannot be read (it is still a regular file).
  void set_meta_unreadable(const std::string& path, bool unreadable) {
    std::lock_guard<std::mutex> lock(mu_);
    if (unreadable) unreadable_.insert(path);
    else unreadable_.erase(path);
  }
  Expected<std::string, std::string> sha256(const std::string& path) override {
    ++hashes;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hook = on_hash_;
      auto it = errors_.find(path);
      if (it != errors_.end()) return unexpected(it->second);
    }
    if (hook) hook();
    return real_->sha256(path);
  }

  // Hashing the path fails with this text (none: works again).
  void set_hash_error(const std::string& path, std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(mu_);
    if (text) errors_[path] = *text;
    else errors_.erase(path);
  }
  void set_in_use(const std::string& path, bool in_use) {
    set_hash_error(path, in_use ? std::optional<std::string>(kInUseText) : std::nullopt);
  }
  // Runs while a hash is computed (after the check took its copy, before it saves).
  void on_hash(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    on_hash_ = std::move(hook);
  }

  std::atomic<int> hashes{0};

 private:
  std::shared_ptr<FileOps> real_ = system_file_ops();
  std::mutex mu_;
  std::map<std::string, std::string> errors_;
  std::set<std::string> unreadable_;
  std::function<void()> on_hash_;
};

class CountingListener final : public SyncListener {
 public:
  explicit CountingListener(std::shared_ptr<std::atomic<int>> tracked, std::shared_ptr<std::atomic<int>> status)
      : tracked_(std::move(tracked)), status_(std::move(status)) {}
  void tracked_changed(const std::vector<TrackedFile>&) override { ++*tracked_; }
  void status_changed(const SyncStatus&) override { ++*status_; }

 private:
  std::shared_ptr<std::atomic<int>> tracked_;
  std::shared_ptr<std::atomic<int>> status_;
};

// Records the watcher calls the engine makes.
class RecordingWatcher final : public FileWatcher {
 public:
  struct Log {
    std::mutex mu;
    std::vector<std::string> calls;  // "watch R /p", "watch N /p", "unwatch /p"
  };
  explicit RecordingWatcher(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::optional<std::string> watch(const std::string& path, bool recursive) override {
    std::lock_guard<std::mutex> lock(log_->mu);
    log_->calls.push_back(std::string("watch ") + (recursive ? "R " : "N ") + path);
    return std::nullopt;
  }
  void unwatch(const std::string& path) override {
    std::lock_guard<std::mutex> lock(log_->mu);
    log_->calls.push_back("unwatch " + path);
  }
  void stop() override {}

 private:
  std::shared_ptr<Log> log_;
};

struct EngineKit {
  ScopedDataHome home;
  TempDir files{"lantara-files"};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ScriptedFileOps> ops = std::make_shared<ScriptedFileOps>();
  std::shared_ptr<std::atomic<int>> tracked_calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> status_calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<RecordingWatcher::Log> watch_log = std::make_shared<RecordingWatcher::Log>();
  AppConfig cfg{"http://127.0.0.1:9/api/v1", true, "https://dashboard.invalid", 1200};
  std::shared_ptr<SyncEngine> engine;

  EngineOptions options() {
    EngineOptions o;
    o.clock = clock;
    o.file_ops = ops;
    o.pool_threads = 2;
    o.timings.link_wait = std::chrono::milliseconds(0);  // the tests of linking set their own
    auto log = watch_log;
    o.watcher_factory = [log](WatchHandler) -> Expected<std::unique_ptr<FileWatcher>, std::string> {
      return std::unique_ptr<FileWatcher>(std::make_unique<RecordingWatcher>(log));
    };
    AppConfig* c = &cfg;
    o.config_loader = [c] { return *c; };
    return o;
  }

  void make(EngineOptions o) {
    engine = SyncEngine::create(std::make_shared<ApiClient>(),
                                std::make_unique<CountingListener>(tracked_calls, status_calls), std::move(o));
  }
  void make() { make(options()); }

  std::filesystem::path db_path() const { return home.file("local.json"); }
  std::filesystem::path journal_path() const { return home.file("local.journal"); }
  // What a restart would find: local.json with its journal replayed (nothing on disk is touched).
  LocalDb on_disk() const { return load_state(db_path(), /*repair=*/false).db; }
  // Both state files' bytes, for looking for text that must never be stored.
  std::string disk_bytes() const { return read_file(db_path()) + read_file(journal_path()); }

  // A tracked entry made from what is on disk now.
  TrackedFile entry_for(const std::string& path, const std::string& state, bool synced) {
    TrackedFile f = tracked_entry_from_disk(path, state, clock->now_rfc3339());
    if (synced) {
      f.server_file_id = "srv-" + f.local_id.substr(0, 8);
      f.synced_hash = f.content_hash;
      f.server_rev = 1;
    }
    return f;
  }

  std::string write(const std::string& rel, const std::string& content) {
    return files.write(rel, content).string();
  }
};

// Polls until pred holds or a few seconds have passed.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(8)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

}  // namespace lantara::test
