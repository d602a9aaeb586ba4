// The real inotify watcher, and the engine on top of it, in temporary folders.
#include <fstream>

#include "engine_kit.h"

namespace lantara {
namespace {

using test::eventually;
using test::TempDir;
namespace fs = std::filesystem;
using Kind = WatchEvent::Kind;

// Keeps the events the watcher delivers so that a test can poll for them; mu_ guards events_
// because the handler may run while the test thread is searching.
class Collector {
 public:
  // The lambda holds a bare this, so the Collector must outlive the watcher. The tests declare it
  // before the watcher, which makes it the later one to be destroyed.
  WatchHandler handler() {
    return [this](WatchEvent ev) {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(std::move(ev));
    };
  }
  // Matches the kind and the whole path list in order: a rename stored as {a, b} is not found by
  // {a} or {b, a}. Nothing is consumed, so an old event keeps matching until clear().
  bool saw(Kind kind, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& e : events_)
      if (e.kind == kind && e.paths == paths) return true;
    return false;
  }
  // Looser than saw(): the kind does not matter and either side of a rename counts.
  bool saw_path(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& e : events_)
      for (const auto& p : e.paths)
        if (p == path) return true;
    return false;
  }
  // An event still on its way can land after this call, so the checks that follow it use file
  // names not seen before.
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<WatchEvent> events_;
};

// Creates the file if it is missing. The temporary stream is destroyed at the end of the
// statement, so the text is written and the file closed before the function returns.
void append(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::app) << text; }

TEST(InotifyWatcher, CreateModifyRenameDeleteAndNewSubfolders) {
  TempDir dir;
  Collector c;
  auto w = make_inotify_watcher(c.handler());
  ASSERT_TRUE(w) << w.error();
  const std::string root = dir.path().string();
  // watch() returns an error or nothing, so a false result is the success case.
  ASSERT_FALSE((*w)->watch(root, true));

  const std::string a = root + "/a.txt";
  // One call gives two events to look for: opening creates the file, and writing the four bytes
  // modifies it.
  append(a, "satu");
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Create, {a}); }));
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Modify, {a}); }));

  const std::string b = root + "/b.txt";
  fs::rename(a, b);
  // Both halves of the rename must arrive as one event, old path first.
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Rename, {a, b}); }));

  // A new subfolder is watched at once; a file put into it right away is heard of too.
  fs::create_directories(root + "/sub/deeper");
  // The file may be there before the watch on deeper is, so only its path is checked, not the kind
  // of event.
  append(root + "/sub/deeper/x.txt", "x");
  EXPECT_TRUE(eventually([&] { return c.saw_path(root + "/sub/deeper/x.txt"); }));
  c.clear();
  append(root + "/sub/deeper/y.txt", "y");
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Create, {root + "/sub/deeper/y.txt"}); }));

  // A watched folder that moves keeps reporting, under its new path.
  fs::rename(root + "/sub", root + "/moved");
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Rename, {root + "/sub", root + "/moved"}); }));
  c.clear();
  append(root + "/moved/deeper/z.txt", "z");
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Create, {root + "/moved/deeper/z.txt"}); }));
  // Inotify ties a watch to the folder itself and not to its name, so a watcher that failed to
  // update its stored path would report z.txt under the old one.
  EXPECT_FALSE(c.saw_path(root + "/sub/deeper/z.txt"));

  fs::remove(b);
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Remove, {b}); }));
  (*w)->stop();
}

// Neither plain watch covers the other folder: in-sub.txt is heard of through the watch on sub,
// top.txt through the one on root. The second stop() at the end must do no harm.
TEST(InotifyWatcher, PlainWatchSeesOnlyItsOwnEntriesAndSharedWatchesAreCounted) {
  TempDir dir;
  Collector c;
  auto w = make_inotify_watcher(c.handler());
  ASSERT_TRUE(w);
  const std::string root = dir.path().string();
  fs::create_directories(root + "/sub");
  ASSERT_FALSE((*w)->watch(root + "/sub", false));
  ASSERT_FALSE((*w)->watch(root, false));
  append(root + "/sub/in-sub.txt", "1");
  append(root + "/top.txt", "1");
  EXPECT_TRUE(eventually([&] { return c.saw_path(root + "/top.txt") && c.saw_path(root + "/sub/in-sub.txt"); }));

  // The recursive watch of the root and the plain one of sub share sub's inotify watch:
  // dropping the recursive one leaves sub watched.
  (*w)->unwatch(root);
  // Root is watched again, now recursively, which takes in sub a second time. The unwatch that
  // follows must give back just that one use.
  ASSERT_FALSE((*w)->watch(root, true));
  (*w)->unwatch(root);
  c.clear();
  append(root + "/sub/after.txt", "2");
  append(root + "/top-after.txt", "2");
  EXPECT_TRUE(eventually([&] { return c.saw_path(root + "/sub/after.txt"); }));
  // top-after.txt was written last, so hearing of after.txt does not show that its event had time
  // to arrive. The pause gives a wrongly kept watch on root the chance to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(c.saw_path(root + "/top-after.txt"));
  (*w)->stop();
  (*w)->stop();
}

TEST(InotifyWatcher, AFolderMovedOutOfTheWatchedPlacesIsNoLongerReported) {
  TempDir dir;
  TempDir outside;
  Collector c;
  auto w = make_inotify_watcher(c.handler());
  ASSERT_TRUE(w);
  const std::string root = dir.path().string();
  fs::create_directories(root + "/sub");
  ASSERT_FALSE((*w)->watch(root, true));
  const std::string away = (outside.path() / "sub").string();
  fs::rename(root + "/sub", away);
  // The target folder is not watched, so no second half turns up and the event carries the old
  // path alone.
  EXPECT_TRUE(eventually([&] { return c.saw(Kind::Rename, {root + "/sub"}); }));
  append(away + "/later.txt", "x");
  // The marker is written after later.txt. Inotify queues events in order, so once the marker is
  // seen, an event for later.txt would have come before it, and the two checks below need no
  // pause.
  append(root + "/marker.txt", "x");
  ASSERT_TRUE(eventually([&] { return c.saw_path(root + "/marker.txt"); }));
  EXPECT_FALSE(c.saw_path(away + "/later.txt"));
  // A leftover watch could report the file under the folder's former path, so that name is ruled
  // out as well.
  EXPECT_FALSE(c.saw_path(root + "/sub/later.txt"));
  (*w)->stop();
}

TEST(InotifyWatcher, LinkCycleBelowARecursiveWatchEnds) {
  TempDir dir;
  Collector c;
  auto w = make_inotify_watcher(c.handler());
  ASSERT_TRUE(w);
  const std::string root = dir.path().string();
  fs::create_directories(root + "/a/b");
  // loop points back to a, so a walk that follows links without noting where it has been would go
  // down a/b/loop/b/loop and so on. The event for f.txt shows that watch() came back and the real
  // folder is covered.
  fs::create_directory_symlink(root + "/a", root + "/a/b/loop");
  ASSERT_FALSE((*w)->watch(root, true));
  append(root + "/a/b/f.txt", "x");
  EXPECT_TRUE(eventually([&] { return c.saw_path(root + "/a/b/f.txt"); }));
  (*w)->stop();
}

TEST(InotifyWatcher, MissingFolderIsAnError) {
  Collector c;
  auto w = make_inotify_watcher(c.handler());
  ASSERT_TRUE(w);
  auto err = (*w)->watch("/nonexistent-lantara-folder", true);
  ASSERT_TRUE(err);
  // Error 2 is ENOENT; the system's number must survive into the message.
  EXPECT_NE(err->find("(os error 2)"), std::string::npos);
}

// The engine on real inotify and the system clock.
class EngineOnInotify : public ::testing::Test {
 protected:
  // The clock and the watcher factory are replaced before the engine is made. Starting is left to
  // each test, so that it can store its entries first.
  void SetUp() override {
    k.cfg.debounce_ms = 100;
    auto o = k.options();
    o.clock = std::make_shared<SystemClock>();
    o.watcher_factory = make_inotify_watcher;
    k.make(std::move(o));
    bound = (k.files / "bound").string();
    fs::create_directories(bound);
    k.engine->upsert_bind("b", "folder", bound, std::string("bound"));
  }
  // GoogleTest also runs this after a failed ASSERT in the test body, so the engine is stopped on
  // early exits too.
  void TearDown() override { k.engine->stop(); }
  // Stores an entry in the synced state for a file the caller has already written, and returns its
  // id. The tests call it before start(), so the engine finds the entry when it starts.
  std::string track(const std::string& path) {
    TrackedFile f = k.entry_for(path, kStateSynced, true);
    f.updated_at = "2026-01-01T00:00:00+00:00";
    k.engine->upsert_tracked(f);
    return f.local_id;
  }
  test::EngineKit k;
  std::string bound;
};

TEST_F(EngineOnInotify, RenameAndMoveInsideABoundFolderKeepTheEntry) {
  const std::string a = k.write("bound/a.txt", "isi");
  auto id = track(a);
  k.engine->start();
  // Wait for the start-up check (a forced hash) to pass.
  ASSERT_TRUE(eventually([&] { return k.ops->hashes >= 1; }));
  // The hash count can rise while the entry is still scheduled; no due time means that nothing is
  // pending when the rename happens.
  ASSERT_TRUE(eventually([&] { return !k.engine->due_time(id); }));

  fs::rename(a, bound + "/b.txt");
  ASSERT_TRUE(eventually([&] {
    auto f = k.engine->tracked_file(id);
    return f && f->path == bound + "/b.txt";
  }));
  auto f = *k.engine->tracked_file(id);
  EXPECT_EQ(f.original_name, "b.txt");
  // The server id must survive the rename: a local id beginning with 12345678 goes with
  // srv-12345678.
  EXPECT_EQ(f.server_file_id, std::optional<std::string>("srv-" + id.substr(0, 8)));
  EXPECT_TRUE(k.engine->in_meta_set(id));

  // The target folders are made just before the move, so the file can arrive in a folder whose
  // watch is not set up yet. The entry must follow it all the same.
  fs::create_directories(bound + "/deep/er");
  fs::rename(bound + "/b.txt", bound + "/deep/er/b.txt");
  ASSERT_TRUE(eventually([&] {
    auto g = k.engine->tracked_file(id);
    return g && g->path == bound + "/deep/er/b.txt";
  }));
  size_t with_id = 0;
  // Each comparison adds 0 or 1, so a sum of 1 rules out both a lost and a doubled entry.
  for (const auto& t : k.engine->list_tracked()) with_id += t.local_id == id;
  EXPECT_EQ(with_id, 1u);
}

TEST_F(EngineOnInotify, AnEditIsHashedAndWaitsForUpload) {
  const std::string a = k.write("bound/a.txt", "isi");
  auto id = track(a);
  k.engine->start();
  ASSERT_TRUE(eventually([&] { return k.ops->hashes >= 1; }));
  // Appending before the first hash was counted would let the start-up check read the longer text
  // itself, and the test could pass without any watcher event.
  append(a, " tambahan");
  ASSERT_TRUE(eventually([&] {
    auto f = k.engine->tracked_file(id);
    return f && f->content_hash == sha256_hex("isi tambahan");
  }));
  const auto f = *k.engine->tracked_file(id);
  // An entry without a synced hash is compared as an empty string.
  EXPECT_NE(f.content_hash, f.synced_hash.value_or(""));
  // No session is stored, so nothing takes it into an upload.
  EXPECT_EQ(f.state, kStateWaiting);
}

TEST_F(EngineOnInotify, AFileBesideATrackedFileIsHeardOfForDiscovery) {
  // lone lies beside bound and not below it, so the bind made in SetUp does not cover it.
  fs::create_directories(k.files / "lone");
  const std::string a = k.write("lone/a.txt", "isi");
  track(a);
  k.engine->start();
  // Another folder bind would also find it on a rescan; this one is only heard of.
  const std::string beside = (k.files / "lone/beside.txt").string();
  append(beside, "baru");
  // Either outcome will do, as the file may already have become a tracked entry or still be
  // waiting in the discovery list.
  EXPECT_TRUE(eventually([&] {
    for (const auto& t : k.engine->list_tracked())
      if (t.path == beside) return true;
    for (const auto& p : k.engine->discover_snapshot())
      if (p == beside) return true;
    return false;
  }));
}

}  // namespace
}  // namespace lantara
