/*
 * Feeds watch events straight into the engine and checks what it plans, using a clock the tests
 * move by hand. An event on a tracked file sets a due time and marks the file for a forced hash;
 * take_due hands out the ids whose time has come, and check_file uses up the mark. A new path goes
 * to the discovery list if it lies in a bound folder or beside a tracked file. The later tests
 * call start() first, then check which folders are watched through a log of watcher calls.
 */
#include <algorithm>
#include <limits>

#include "engine_kit.h"

namespace lantara {
namespace {

using test::EngineKit;
namespace fs = std::filesystem;
using Kind = WatchEvent::Kind;

class WatchEvents : public ::testing::Test {
 protected:
  void SetUp() override { k.make(); }
  std::string track(const std::string& rel, const std::string& state = kStateSynced) {
    TrackedFile f = k.entry_for(k.write(rel, "isi " + rel), state, true);
    k.engine->upsert_tracked(f);
    return f.local_id;
  }
  std::vector<std::string> discovered() {
    // Sorted because the tests compare the set of paths, not the order in which they were found.
    auto d = k.engine->discover_snapshot();
    std::sort(d.begin(), d.end());
    return d;
  }
  std::vector<std::string> calls() {
    // The log is copied under its mutex, since a running engine may add calls from another thread.
    std::lock_guard<std::mutex> lock(k.watch_log->mu);
    return k.watch_log->calls;
  }
  EngineKit k;
};

TEST_F(WatchEvents, DebounceCollectsTheFileOnceAfterTheLastEvent) {
  auto id = track("a.txt");
  const std::string path = k.engine->tracked_file(id)->path;
  const int64_t t0 = k.clock->now_ms();
  // An event moves the due time back instead of adding a second one. The first event alone would
  // be due by 1250 ms, yet nothing is due at 2000. After the last event at 2000 the file is still
  // held at 3000 and released at 3250.
  for (int64_t at : {0, 1000, 2000}) {
    k.clock->set(t0 + at);
    k.engine->handle_event({Kind::Modify, {path}});
    EXPECT_TRUE(k.engine->take_due().empty()) << at;
  }
  k.clock->set(t0 + 3000);
  EXPECT_TRUE(k.engine->take_due().empty());
  k.clock->set(t0 + 3250);
  EXPECT_EQ(k.engine->take_due(), std::vector<std::string>{id});
  EXPECT_TRUE(k.engine->force_hash_pending(id));
  k.clock->set(t0 + 3500);
  // take_due removes what it returns, so one burst of events leads to one check.
  EXPECT_TRUE(k.engine->take_due().empty());
}

TEST_F(WatchEvents, HugeDebounceSaturatesInsteadOfOverflowing) {
  auto id = track("a.txt");
  // The largest unsigned value does not fit the signed clock. Converted or added carelessly it
  // could land in the past and make the file due at once; it must stop at the int64_t maximum. The
  // setting is changed after the engine was made, so it is read when the event arrives.
  k.cfg.debounce_ms = std::numeric_limits<uint64_t>::max();
  k.engine->handle_event({Kind::Modify, {k.engine->tracked_file(id)->path}});
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(std::numeric_limits<int64_t>::max()));
  k.clock->advance(1000000);
  EXPECT_TRUE(k.engine->take_due().empty());
  k.engine->schedule(id, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(std::numeric_limits<int64_t>::max()));
}

TEST_F(WatchEvents, PathsMatchExactlyWithTrailingSlashIgnored) {
  auto id = track("Data/a.txt");
  const std::string path = k.engine->tracked_file(id)->path;
  k.engine->handle_event({Kind::Modify, {path + "/"}});
  EXPECT_TRUE(k.engine->due_time(id));
  k.clock->advance(5000);
  EXPECT_EQ(k.engine->take_due(), std::vector<std::string>{id});
  // An access changes nothing.
  k.engine->handle_event({Kind::Access, {path}});
  EXPECT_FALSE(k.engine->due_time(id));
  // Another letter case is another file on Linux: a new file beside a tracked one.
  std::string upper = path;
  // "a.txt" is five characters long, so this index is its first letter.
  upper[upper.size() - 5] = 'A';
  k.engine->handle_event({Kind::Create, {upper}});
  // The tracked file is still on disk, so an event for its neighbour does not schedule it.
  EXPECT_FALSE(k.engine->due_time(id));
  EXPECT_EQ(discovered(), std::vector<std::string>{upper});
}

TEST_F(WatchEvents, IgnoredNamesAreNeitherScheduledNorDiscoveredUnlessTracked) {
  const std::string bound = (k.files / "bound").string();
  fs::create_directories(bound);
  // The folder is bound so that these names would be discovered if they were not ignored.
  k.engine->upsert_bind("b", "folder", bound, std::string("bound"));
  for (const char* name : {"~$laporan.docx", "x.tmp", ".catatan.swp", "4913", "a.lantara-pull"}) {
    k.engine->handle_event({Kind::Create, {bound + "/" + name}});
  }
  EXPECT_TRUE(discovered().empty());
  // Being tracked wins over the ignored-name pattern: a file the user already syncs keeps being
  // checked.
  auto id = track("bound/~$tracked.docx");
  k.engine->handle_event({Kind::Modify, {k.engine->tracked_file(id)->path}});
  EXPECT_TRUE(k.engine->due_time(id));
}

TEST_F(WatchEvents, WhatIsDiscovered) {
  const std::string bound = (k.files / "bound").string();
  fs::create_directories(bound + "/sub/deeper");
  k.engine->upsert_bind("b", "folder", bound, std::string("bound"));
  auto single = track("single/only.txt");
  (void)single;
  fs::create_directories(k.files / "elsewhere");
  fs::create_directories(k.files / "boundary");
  // A bound folder covers any depth below it, while a tracked file covers only its own folder.
  // "boundary" begins with "bound" but is another folder, so the match must end at a path
  // separator. A leading dot alone does not make a name ignored.
  const std::vector<std::string> paths = {
      bound + "/new.txt", bound + "/sub/deeper/new.txt", (k.files / "single/beside.txt").string(),
      (k.files / "elsewhere/x.txt").string(), (k.files / "boundary/x.txt").string(),
      bound + "/.hidden.txt"};
  for (const auto& p : paths) k.engine->handle_event({Kind::Create, {p}});
  std::vector<std::string> want = {bound + "/.hidden.txt", bound + "/new.txt", bound + "/sub/deeper/new.txt",
                                   (k.files / "single/beside.txt").string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(discovered(), want);
  EXPECT_TRUE(k.engine->discover_notify().has_pending());
}

TEST_F(WatchEvents, RenameInFolderSchedulesTheVanishedFileAndDiscoversTheNewName) {
  auto a = track("f/a.txt");
  auto b = track("f/b.txt");
  const std::string old_path = k.engine->tracked_file(a)->path;
  const std::string new_path = (k.files / "f/a-renamed.txt").string();
  // The rename must happen before the event, because the engine looks on disk for tracked files
  // that are gone. b.txt is still there and so is not scheduled.
  fs::rename(old_path, new_path);
  // The new name's event alone: every tracked file of the folder that is gone is due.
  k.engine->handle_event({Kind::Create, {new_path}});
  EXPECT_TRUE(k.engine->due_time(a));
  EXPECT_FALSE(k.engine->due_time(b));
  EXPECT_EQ(discovered(), std::vector<std::string>{new_path});
  k.engine->take_due();
  k.clock->advance(5000);
  // The pair: the old name matches directly.
  k.engine->handle_event({Kind::Rename, {old_path, new_path}});
  EXPECT_TRUE(k.engine->due_time(a));
}

TEST_F(WatchEvents, QueueCheckKeepsAnEarlierDueTimeAndForcesNothing) {
  auto id = track("a.txt");
  k.engine->schedule(id, 1000);
  const int64_t due = *k.engine->due_time(id);
  // A plain check would be due now, but the time already set, 1000 ms ahead, is kept. Moving it
  // forward would cut the debounce short and could read a file still being written.
  k.engine->queue_check(id);
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(due));

  k.clock->advance(1000);
  ASSERT_EQ(k.engine->take_due(), std::vector<std::string>{id});
  k.engine->check_file(id);  // takes the forced hash
  ASSERT_FALSE(k.engine->force_hash_pending(id));
  // With nothing planned, queue_check makes the file due now but forces no hash; schedule with
  // delay 0 gives the same due time and does force one.
  k.engine->queue_check(id);
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(k.clock->now_ms()));
  EXPECT_FALSE(k.engine->force_hash_pending(id));
  k.engine->schedule(id, 0);
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(k.clock->now_ms()));
  EXPECT_TRUE(k.engine->force_hash_pending(id));
}

TEST_F(WatchEvents, OverflowLooksAtEveryTrackedFileAgain) {
  auto a = track("a.txt");
  auto b = track("sub/b.txt");
  // An overflow means events were lost and carries no paths, so any tracked file may have changed.
  k.engine->handle_event({Kind::Overflow, {}});
  EXPECT_TRUE(k.engine->due_time(a));
  EXPECT_TRUE(k.engine->due_time(b));
}

TEST_F(WatchEvents, NamesThatAreNotUtf8AreSkippedWithALine) {
  const std::string bound = (k.files / "bound").string();
  fs::create_directories(bound);
  k.engine->upsert_bind("b", "folder", bound, std::string("bound"));
  testing::internal::CaptureStderr();
  // The byte 0xff never occurs in UTF-8. The folder is bound, so the bad name is the only reason
  // to skip the path, and the log line tells the user why it does not sync.
  k.engine->handle_event({Kind::Create, {bound + "/bad\xff.txt"}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(discovered().empty());
  EXPECT_EQ(err.rfind("[sync] ", 0), 0u) << err;
}

TEST_F(WatchEvents, WatchPathRecursionRules) {
  k.engine->start();
  const std::string dir = (k.files / "w").string();
  fs::create_directories(dir);
  // The repeated call does nothing. Asking for recursion replaces the plain watch, old one removed
  // first, and a later plain request does not take recursion away, since that would drop events
  // from subfolders.
  k.engine->watch_path(dir, false);
  k.engine->watch_path(dir, false);
  k.engine->watch_path(dir, true);
  k.engine->watch_path(dir, false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"watch N " + dir, "unwatch " + dir, "watch R " + dir}));
  EXPECT_EQ(k.engine->watched_keys(), std::set<std::string>{dir});
  // Nothing needs the folder: dropped.
  k.engine->resync_watches();
  EXPECT_TRUE(k.engine->watched_keys().empty());
  EXPECT_EQ(calls().back(), "unwatch " + dir);
  k.engine->stop();
}

TEST_F(WatchEvents, AWatchedFolderThatGoesAwayCanBeWatchedAgain) {
  k.engine->start();
  const std::string dir = (k.files / "w").string();
  fs::create_directories(dir);
  k.engine->watch_path(dir, true);
  fs::remove_all(dir);
  // The record of a vanished folder must go, or the next watch_path would take it as still watched
  // and do nothing. The plain watch that follows shows that the old recursive one was forgotten.
  k.engine->handle_event({Kind::Remove, {dir}});
  EXPECT_TRUE(k.engine->watched_keys().empty());
  fs::create_directories(dir);
  k.engine->watch_path(dir, false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"watch R " + dir, "unwatch " + dir, "watch N " + dir}));
  // A file removed from a watched folder leaves the folder's watch alone.
  k.engine->handle_event({Kind::Remove, {dir + "/file.txt"}});
  EXPECT_EQ(k.engine->watched_keys(), std::set<std::string>{dir});
  k.engine->stop();
}

// A tracked file needs only a plain watch on its folder, a bound folder a recursive one, and a
// bound folder not on disk is passed over. The failed entry is included to show that state does
// not matter.
TEST_F(WatchEvents, StartWatchesFoldersAndSchedulesEveryFileWithAForcedHash) {
  auto a = track("one/a.txt");
  auto b = track("two/b.txt", kStateFailed);
  const std::string bound = (k.files / "bound").string();
  fs::create_directories(bound);
  k.engine->upsert_bind("b", "folder", bound, std::string("bound"));
  k.engine->upsert_bind("gone", "folder", (k.files / "gone").string(), std::nullopt);
  k.engine->take_due();
  k.engine->start();
  auto c = calls();
  EXPECT_NE(std::find(c.begin(), c.end(), "watch N " + (k.files / "one").string()), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "watch N " + (k.files / "two").string()), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "watch R " + bound), c.end());
  EXPECT_EQ(std::find(c.begin(), c.end(), "watch R " + (k.files / "gone").string()), c.end());
  // Every tracked file, whatever its state, is read and hashed again.
  EXPECT_TRUE(test::eventually([&] { return k.ops->hashes >= 2; }));
  // The mark is used up by the check, so it is gone once the hashing has run.
  EXPECT_FALSE(k.engine->force_hash_pending(a));
  EXPECT_FALSE(k.engine->force_hash_pending(b));
  k.engine->stop();
}

TEST(WatchWithoutWatcher, NothingIsRecordedAndNothingIsWritten) {
  EngineKit k;
  auto o = k.options();
  o.watcher_factory = [](WatchHandler) -> Expected<std::unique_ptr<FileWatcher>, std::string> {
    return unexpected(std::string("Too many open files (os error 24)"));
  };
  k.make(std::move(o));
  testing::internal::CaptureStderr();
  // A watcher that cannot be created is reported once and does not stop the engine from starting.
  // Later watch_path calls stay silent and record no key, as a key would claim a watch that does
  // not exist.
  k.engine->start();
  const std::string start_err = testing::internal::GetCapturedStderr();
  EXPECT_NE(start_err.find("[sync] watcher tidak tersedia: Too many open files (os error 24)\n"),
            std::string::npos);
  testing::internal::CaptureStderr();
  k.engine->watch_path(k.files.path().string(), true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(k.engine->watched_keys().empty());
  k.engine->stop();
}

TEST(WatchFailure, AFolderThatCannotBeWatchedIsReportedAndTriedAgain) {
  EngineKit k;
  auto o = k.options();
  // The watcher is handed over to the engine, so the test keeps its own share of the flag to end
  // the failure later. It is atomic because engine threads may read it.
  auto fail = std::make_shared<std::atomic<bool>>(true);
  struct Failing final : FileWatcher {
    std::shared_ptr<std::atomic<bool>> fail;
    std::optional<std::string> watch(const std::string&, bool) override {
      if (*fail) return std::string("No space left on device (os error 28)");
      return std::nullopt;
    }
    void unwatch(const std::string&) override {}
    void stop() override {}
  };
  o.watcher_factory = [fail](WatchHandler) -> Expected<std::unique_ptr<FileWatcher>, std::string> {
    auto w = std::make_unique<Failing>();
    w->fail = fail;
    return std::unique_ptr<FileWatcher>(std::move(w));
  };
  k.make(std::move(o));
  k.engine->start();
  const std::string dir = k.files.path().string();
  testing::internal::CaptureStderr();
  k.engine->watch_path(dir, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sync] gagal watch " + dir + ": No space left on device (os error 28)\n");
  // A path is recorded only after its watch succeeds. That is why the second call tries again
  // instead of treating the folder as already watched.
  EXPECT_TRUE(k.engine->watched_keys().empty());
  *fail = false;
  k.engine->watch_path(dir, true);
  EXPECT_EQ(k.engine->watched_keys(), std::set<std::string>{dir});
  k.engine->stop();
}

}  // namespace
}  // namespace lantara
