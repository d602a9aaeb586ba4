// Due files are checked in groups on the pool: no file may be lost or looked at twice, and a file
// whose check is still running is not checked again meanwhile but kept for a later tick.
#include <condition_variable>
#include <set>
#include <fstream>

#include "engine_kit.h"

namespace lantara {
namespace {

using test::EngineKit;

// The real file system; counts the looks at each path and can hold the look at one path.
class CountingOps final : public FileOps {
 public:
  bool is_regular_file(const std::string& path) override { return real_->is_regular_file(path); }
  Expected<FileIdentity, std::string> identity(const std::string& path) override { return real_->identity(path); }
  Expected<std::optional<std::string>, std::string> find_by_file_id(const std::string& hint, const FileIdentity& id,
                                                                    const IdentitySearch& where) override {
    return real_->find_by_file_id(hint, id, where);
  }
  std::optional<FileMeta> read_meta(const std::string& path) override { return real_->read_meta(path); }
  Expected<std::string, std::string> sha256(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++hashes_[path];
    return real_->sha256(path);
  }
  FileProbe probe(const std::string& path) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++probes_[path];
    if (path == held_) {
      holding_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return held_.empty(); });
    }
    lock.unlock();
    return real_->probe(path);
  }
  void hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = path;
  }
  bool wait_holding() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(8), [&] { return holding_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    held_.clear();
    cv_.notify_all();
  }
  int probes(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return probes_[path];
  }
  int hashes(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return hashes_[path];
  }

 private:
  std::shared_ptr<FileOps> real_ = system_file_ops();
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> probes_, hashes_;
  std::string held_;
  bool holding_ = false;
};

class CheckGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions o = k.options();
    o.file_ops = ops;
    o.pool_threads = 3;
    o.timings.check_group = 4;
    o.timings.sweep_group = 4;
    k.make(o);
    for (int i = 0; i < kFiles; ++i) {
      TrackedFile f = k.entry_for(k.write("f" + std::to_string(i) + ".txt", "isi " + std::to_string(i)),
                                  kStateSynced, true);
      k.engine->push_tracked(f);
      ids.push_back(f.local_id);
      paths.push_back(f.path);
    }
  }
  void queue_all() {
    for (const auto& id : ids) k.engine->queue_check(id);
  }
  static constexpr int kFiles = 37;  // not a multiple of the group size
  EngineKit k;
  std::shared_ptr<CountingOps> ops = std::make_shared<CountingOps>();
  std::vector<std::string> ids, paths;
};

TEST_F(CheckGroups, EveryDueFileIsCheckedExactlyOnce) {
  queue_all();
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ops->probes(paths[i]), 1) << paths[i];
    EXPECT_EQ(ops->hashes(paths[i]), 0) << "untouched file hashed: " << paths[i];
    EXPECT_FALSE(k.engine->due_time(ids[i]));
  }

  // Forced checks hash each file once, and a changed file's news reaches its own entry.
  std::ofstream(paths[5], std::ios::app) << " diubah";
  std::ofstream(paths[36], std::ios::app) << " diubah juga";
  for (const auto& id : ids) k.engine->schedule(id, 0);
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ops->hashes(paths[i]), 1) << paths[i];
    EXPECT_FALSE(k.engine->force_hash_pending(ids[i]));
    auto f = k.engine->tracked_file(ids[i]);
    ASSERT_TRUE(f);
    const bool changed = i == 5 || i == 36;
    EXPECT_EQ(f->state, changed ? kStateWaiting : kStateSynced) << paths[i];
    EXPECT_EQ(f->content_hash == *f->synced_hash, !changed) << paths[i];
  }
}

TEST_F(CheckGroups, AFileStillBeingCheckedWaitsForALaterTick) {
  ops->hold(paths[0]);
  queue_all();
  k.engine->debounce_tick();
  ASSERT_TRUE(ops->wait_holding());
  auto in_flight = [&] {
    std::set<std::string> out;
    for (const auto& id : ids)
      if (k.engine->pool().in_flight(id)) out.insert(id);
    return out;
  };
  // Only the held group is left in flight (at most one group of four).
  ASSERT_TRUE(test::eventually([&] { return in_flight().size() <= 4; }));
  const std::set<std::string> held = in_flight();
  EXPECT_TRUE(held.count(ids[0]));

  // The second round finds the held group in flight: exactly those files stay due, the others run.
  queue_all();
  k.engine->debounce_tick();
  std::set<std::string> kept;
  for (const auto& id : ids)
    if (k.engine->due_time(id)) kept.insert(id);
  EXPECT_EQ(kept, held);

  ops->release();
  k.engine->pool().wait_idle();
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ops->probes(paths[i]), 2) << paths[i];
    EXPECT_FALSE(k.engine->due_time(ids[i]));
  }
}

// The reconcile pass's re-queue of every file goes by position in the tracked list; each pass
// must look at every file again, find a change, and leave alone what has a check of its own.
TEST_F(CheckGroups, EveryPassLooksAtEveryFileAgainAndFindsAChange) {
  for (int round = 1; round <= 3; ++round) {
    if (round == 2) std::ofstream(paths[7], std::ios::app) << " diubah";
    k.engine->queue_check_tracked();
    EXPECT_TRUE(k.engine->due_time(ids[0]));
    k.engine->debounce_tick();
    k.engine->pool().wait_idle();
    for (int i = 0; i < kFiles; ++i) {
      // (The changed file, now waiting, gets the full check as well, with a look of its own.)
      if (i != 7) EXPECT_EQ(ops->probes(paths[i]), round) << paths[i] << " round " << round;
      EXPECT_FALSE(k.engine->due_time(ids[i]));
    }
  }
  EXPECT_EQ(k.engine->tracked_file(ids[7])->state, kStateWaiting);
  EXPECT_EQ(ops->hashes(paths[7]), 1);
  EXPECT_EQ(k.engine->tracked_file(ids[8])->state, kStateSynced);
}

TEST_F(CheckGroups, ThePassLeavesFilesWithTheirOwnDueTimeAndUploadingFilesAlone) {
  k.engine->schedule(ids[3], 5000);  // an edit heard of: checked (and hashed) after the debounce
  TrackedFile waiting = *k.engine->tracked_file(ids[4]);
  waiting.state = kStateWaiting;
  k.engine->upsert_tracked(waiting);
  ASSERT_TRUE(k.engine->mark_uploading(ids[4]));
  const int64_t due = *k.engine->due_time(ids[3]);
  k.engine->queue_check_tracked();
  EXPECT_FALSE(k.engine->due_time(ids[4]));
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  EXPECT_EQ(ops->probes(paths[3]), 0);
  EXPECT_EQ(ops->probes(paths[4]), 0);
  EXPECT_EQ(ops->probes(paths[5]), 1);
  EXPECT_EQ(k.engine->due_time(ids[3]), std::optional<int64_t>(due));
  EXPECT_TRUE(k.engine->force_hash_pending(ids[3]));
  k.clock->advance(5000);
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  EXPECT_GT(ops->probes(paths[3]), 0);
  EXPECT_EQ(ops->hashes(paths[3]), 1);
}

TEST_F(CheckGroups, APassStillBeingCheckedHoldsBackTheNextOne) {
  ops->hold(paths[0]);
  struct Release {
    CountingOps& ops;
    ~Release() { ops.release(); }  // also when an assertion ends the test early
  } release{*ops};
  k.engine->queue_check_tracked();
  k.engine->debounce_tick();
  ASSERT_TRUE(ops->wait_holding());
  // The 37 files are spread over the three pool threads: all but the held group get done.
  ASSERT_TRUE(test::eventually([&] {
    int done = 0;
    for (int i = 1; i < kFiles; ++i) done += ops->probes(paths[i]) >= 1;
    return done >= kFiles - 13;
  }));
  // The next pass's re-queue waits: nothing is looked at twice while the first is unfinished.
  k.engine->queue_check_tracked();
  k.engine->debounce_tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < kFiles; ++i) EXPECT_LE(ops->probes(paths[i]), 1) << paths[i];
  EXPECT_TRUE(k.engine->due_time(ids[5]));
  ops->release();
  k.engine->pool().wait_idle();
  k.engine->debounce_tick();
  k.engine->pool().wait_idle();
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(ops->probes(paths[i]), 2) << paths[i];
}

// With nothing due the ticker waits instead of ticking; whatever falls due wakes it at once.
TEST_F(CheckGroups, AnIdleTickerWakesForWhatFallsDue) {
  k.engine->start();
  ASSERT_TRUE(test::eventually([&] { return ops->probes(paths[kFiles - 1]) >= 1 && k.engine->pool().idle(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int before = ops->probes(paths[9]);
  k.engine->queue_check_tracked();
  ASSERT_TRUE(test::eventually([&] { return ops->probes(paths[9]) > before; }, std::chrono::seconds(2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::ofstream(paths[3], std::ios::app) << " diubah";
  k.engine->schedule(ids[3], 0);
  EXPECT_TRUE(test::eventually([&] { return k.engine->tracked_file(ids[3])->state == kStateWaiting; },
                               std::chrono::seconds(2)));
  k.engine->stop();
}

}  // namespace
}  // namespace lantara
