// The rescan of bound folders passes over a folder only when nothing can have arrived in it:
// every change of its entries, a folder it does not trust, a change too recent to judge by its
// times, lost events or a tracked file's moved path make it read the folder again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine_kit.h"
#include "sync/folder_scan.h"

namespace lantara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kShortSettleNs = 30'000'000;  // 30 ms instead of 2 s
void let_settle() { std::this_thread::sleep_for(60ms); }

std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

class FolderScanTest : public ::testing::Test {
 protected:
  std::string touch(const std::string& rel) {
    const fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  FolderScan::Found walk(FolderScan& scan, bool trusted = true) {
    FolderScan::Found f = scan.walk({root()}, [trusted](const std::string&) { return trusted; });
    scan.settle({});
    return f;
  }
  std::string root() const { return dir_.path().string(); }
  test::TempDir dir_{"lantara-scan"};
};

TEST_F(FolderScanTest, AnUnchangedFolderIsPassedOverAndEveryChangeOfItsEntriesIsRead) {
  touch("a.txt");
  touch("sub/b.txt");
  touch("sub/lama.txt");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::set<std::string> found;  // relative to the root
  };
  const std::vector<Case> cases = {
      {"new file in the root", [&] { touch("baru.txt"); }, {"a.txt", "baru.txt"}},
      {"new file in a subfolder", [&] { touch("sub/c.txt"); }, {"sub/b.txt", "sub/c.txt", "sub/lama.txt"}},
      {"new subfolder with a file", [&] { touch("sub/dalam/d.txt"); },
       {"sub/b.txt", "sub/c.txt", "sub/lama.txt", "sub/dalam/d.txt"}},
      {"rename in a subfolder",
       [&] { fs::rename(dir_.path() / "sub/lama.txt", dir_.path() / "sub/nama-baru.txt"); },
       {"sub/b.txt", "sub/c.txt", "sub/nama-baru.txt"}},
      {"file removed and another made", [&] {
         fs::remove(dir_.path() / "baru.txt");
         touch("lain.txt");
       },
       {"a.txt", "lain.txt"}},
  };
  FolderScan scan(kShortSettleNs);
  FolderScan::Found first = walk(scan);
  EXPECT_EQ(first.folders_read, 2u);
  EXPECT_EQ(first.files.size(), 3u);
  for (const Case& c : cases) {
    // The folder read just after its change is read once more after it settled, then passed.
    let_settle();
    walk(scan);
    FolderScan::Found quiet = walk(scan);
    EXPECT_EQ(quiet.folders_read, 0u) << c.what;
    EXPECT_TRUE(quiet.files.empty()) << c.what;
    c.change();
    FolderScan::Found after = walk(scan);
    std::set<std::string> found;
    for (const std::string& f : after.files) found.insert(fs::relative(f, dir_.path()).string());
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_GE(after.folders_read, 1u) << c.what;
  }
}

TEST_F(FolderScanTest, AFolderIsReadAgainWhenUntrustedJustChangedUnsettledOrForgotten) {
  const std::string a = touch("a.txt");
  const std::string b = touch("sub/b.txt");
  const std::set<std::string> all = {a, b};
  {
    // Changed less than the default two seconds ago: its times cannot be trusted yet.
    FolderScan scan;
    EXPECT_EQ(as_set(walk(scan).files), all);
    EXPECT_EQ(as_set(walk(scan).files), all);
  }
  FolderScan scan(kShortSettleNs);
  let_settle();
  walk(scan);
  EXPECT_EQ(walk(scan).folders_passed, 2u);
  // A folder without a watch (the watcher could not add one, or there is no watcher).
  EXPECT_EQ(as_set(walk(scan, /*trusted=*/false).files), all);
  // Forgotten (events were lost): everything is read.
  scan.forget();
  FolderScan::Found f = scan.walk({root()}, [](const std::string&) { return true; });
  EXPECT_EQ(as_set(f.files), all);
  ASSERT_EQ(f.folder_of.size(), 2u);
  // A folder whose files were not all tracked (its new files are being bound) is read again.
  const size_t folder_of_b = f.folder_of[f.files[0] == b ? 0 : 1];
  scan.settle({folder_of_b});
  f = walk(scan);
  EXPECT_EQ(f.files, std::vector<std::string>{b});
  EXPECT_EQ(f.folders_read, 1u);
}

// A watcher that has a watch on every folder below what it was asked to watch and never
// reports anything: as if every event had been lost.
class SilentWatcher final : public FileWatcher {
 public:
  explicit SilentWatcher(std::shared_ptr<std::atomic<bool>> claims) : claims_(std::move(claims)) {}
  std::optional<std::string> watch(const std::string& path, bool recursive) override {
    std::lock_guard<std::mutex> lock(mu_);
    roots_.emplace_back(path, recursive);
    return std::nullopt;
  }
  void unwatch(const std::string&) override {}
  void stop() override {}
  std::vector<std::string> watched_folders() const override {
    if (!claims_->load()) return {};
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& [root, recursive] : roots_) {
      out.push_back(path_key(root));
      std::error_code ec;
      if (recursive)
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
          if (it->is_directory()) out.push_back(path_key(it->path().string()));
    }
    return out;
  }

 private:
  std::shared_ptr<std::atomic<bool>> claims_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, bool>> roots_;
};

class Rescan : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions o = k.options();
    o.timings.folder_settle = 30ms;
    auto claims = claims_;
    o.watcher_factory = [claims](WatchHandler) -> Expected<std::unique_ptr<FileWatcher>, std::string> {
      return std::unique_ptr<FileWatcher>(std::make_unique<SilentWatcher>(claims));
    };
    k.make(o);
    k.write("terikat/a.txt", "a");
    k.write("terikat/sub/b.txt", "b");
    folder = (k.files.path() / "terikat").string();
    k.engine->start();
    k.engine->bind_folder(folder);
  }
  void TearDown() override { k.engine->stop(); }
  bool tracked(const std::string& path) {
    for (const TrackedFile& f : k.engine->list_tracked())
      if (f.path == path) return true;
    return false;
  }
  // A rescan once every folder's last change has settled and was read after that.
  SyncEngine::RescanCounts settled_rescan() {
    let_settle();
    k.engine->rescan_folders();
    return k.engine->rescan_folders();
  }
  test::EngineKit k;
  std::shared_ptr<std::atomic<bool>> claims_ = std::make_shared<std::atomic<bool>>(true);
  std::string folder;
};

TEST_F(Rescan, AFileMadeWhileNoEventCameIsFoundByTheNextPass) {
  k.engine->rescan_folders();
  EXPECT_EQ(settled_rescan().folders_read, 0u);  // the shortcut is taken
  const std::string fresh = k.write("terikat/sub/tanpa-event.txt", "baru");
  const SyncEngine::RescanCounts c = k.engine->rescan_folders();
  EXPECT_EQ(c.files_bound, 1u);
  EXPECT_TRUE(tracked(fresh));
  // Also through the reconcile pass itself, in a folder made meanwhile.
  const std::string deeper = k.write("terikat/sub/baru/lagi.txt", "lagi");
  k.engine->reconcile_pass();
  EXPECT_TRUE(tracked(deeper));
}

TEST_F(Rescan, LostEventsAMovedPathOrAFolderWithoutWatchMakeEveryFolderBeRead) {
  k.engine->rescan_folders();
  ASSERT_EQ(settled_rescan().folders_read, 0u);
  k.engine->handle_event(WatchEvent{WatchEvent::Kind::Overflow, {}});
  EXPECT_EQ(k.engine->rescan_folders().folders_read, 2u);
  ASSERT_EQ(settled_rescan().folders_read, 0u);

  // A tracked file followed to its new name: everything is read once more.
  const std::string old_path = folder + "/sub/b.txt";
  std::string id;
  for (const TrackedFile& f : k.engine->list_tracked())
    if (f.path == old_path) id = f.local_id;
  ASSERT_FALSE(id.empty());
  fs::rename(old_path, folder + "/sub/b-baru.txt");
  k.engine->check_file(id);
  ASSERT_EQ(k.engine->tracked_file(id)->path, folder + "/sub/b-baru.txt");
  let_settle();
  EXPECT_EQ(k.engine->rescan_folders().folders_read, 2u);
  ASSERT_EQ(settled_rescan().folders_read, 0u);

  // The watcher holds no watch on the folders (it could not add them): read on every pass.
  claims_->store(false);
  EXPECT_EQ(settled_rescan().folders_read, 2u);
  EXPECT_EQ(settled_rescan().folders_read, 2u);
}

}  // namespace
}  // namespace lantara
