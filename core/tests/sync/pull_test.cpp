/*
 * Runs reconcile passes against the fake portal and checks when server content replaces a local
 * file and when the file must stay as it is. The fixture first binds and syncs one file, so each
 * test starts with disk, tracked entry and server in agreement and then disturbs that state.
 * Results are read from the file, the entry, the captured log and the portal's request journal. A
 * local edit wins over the server's version, whether it came before the pass or during the
 * download.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

namespace fs = std::filesystem;

class Pull : public EngineTest {
 protected:
  // A fatal failure in here keeps the test body from running, so tests may rely on a synced entry,
  // and the server id is dereferenced only after the state was checked.
  void SetUp() override {
    make_engine();
    sign_in();
    path_ = file("laporan.txt", "versi lokal");
    entry_ = bind_synced(path_);
    ASSERT_EQ(entry_.state, kStateSynced);
    id_ = *entry_.server_file_id;
  }
  // Reads the entry afresh, while entry_ stays the snapshot from SetUp to compare against. The
  // entry must still be tracked, as the result is dereferenced unchecked.
  TrackedFile now() { return *engine().tracked_file(entry_.local_id); }
  std::string temp() const { return path_ + ".lantara-pull"; }
  // One reconcile pass with the standard error stream captured.
  std::string pass() {
    ::testing::internal::CaptureStderr();
    // The pass does its pulls before it returns, so callers can look at the file straight away
    // without draining.
    engine().reconcile_pass();
    return ::testing::internal::GetCapturedStderr();
  }

  std::string path_;
  TrackedFile entry_;
  std::string id_;
};

TEST_F(Pull, ServerChangeIsWrittenOverTheUnchangedFile) {
  portal_.set_content(id_, "versi server yang baru");
  const std::string err = pass();
  EXPECT_EQ(read_file(path_), "versi server yang baru");
  const TrackedFile f = now();
  const std::string h = sha256_hex_of("versi server yang baru");
  EXPECT_EQ(f.state, kStateSynced);
  EXPECT_EQ(f.content_hash, h);
  EXPECT_EQ(f.synced_hash, h);
  EXPECT_EQ(f.server_rev, portal_.file(id_)->rev);
  EXPECT_EQ(f.size, std::string("versi server yang baru").size());
  EXPECT_EQ(f.mtime_ms, entry_.mtime_ms);  // the next check records the new time
  EXPECT_NE(err.find("[sync] pull OK " + entry_.local_id + "\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(temp()));

  // The check that follows hashes the pulled file and finds nothing to upload.
  portal_.clear_journal();
  engine().check_file(entry_.local_id);
  drain();
  EXPECT_EQ(now().state, kStateSynced);
  EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), 0u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  // A second pass has nothing to pull.
  portal_.clear_journal();
  pass();
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
}

TEST_F(Pull, LocalEditIsNeverOverwritten) {
  // The pause gives the edit a later time than the recorded mtime_ms, so it would show even if the
  // size had stayed equal (here it goes from 11 to 15 bytes).
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  write_file(path_, "suntingan lokal");
  portal_.set_content(id_, "versi server");
  pass();
  EXPECT_EQ(read_file(path_), "suntingan lokal");
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
  EXPECT_TRUE(engine().force_hash_pending(entry_.local_id));  // checked (and uploaded) instead
}

TEST_F(Pull, ModeOfTheFileIsKept) {
  // Changing the mode leaves the modification time alone, so the file still counts as unchanged
  // and is pulled.
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  portal_.set_content(id_, "versi server");
  pass();
  ASSERT_EQ(read_file(path_), "versi server");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Pull, DownloadThatDoesNotMatchTheServerHashLeavesTheFile) {
  auto clock = std::make_shared<FakeClock>();
  // Replaces the engine from SetUp before any pass, so the wait can be crossed by advancing the
  // clock. The new engine must know the same entry, as now() looks it up by the old local id.
  make_engine(clock);
  portal_.set_content(id_, "versi server");
  portal_.script("GET", "/sync/files/*/content",
                 ScriptedAnswer::text(200, "rusak di jalan", "application/octet-stream"));
  const std::string err = pass();
  EXPECT_EQ(read_file(path_), "versi lokal");
  EXPECT_FALSE(fs::exists(temp()));
  // The whole entry is compared: a failed pull may not touch its hashes, revision, size or state.
  EXPECT_EQ(now(), entry_);
  EXPECT_NE(err.find("[sync] pull gagal " + id_ + ": "), std::string::npos) << err;
  // The same record is not downloaded again on the next pass...
  portal_.clear_journal();
  pass();
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
  EXPECT_EQ(read_file(path_), "versi lokal");
  // ...but after a wait, and then it succeeds.
  clock->advance(60000);
  // The scripted answer served one request only, so this download gets the real content and its
  // hash matches.
  pass();
  EXPECT_EQ(read_file(path_), "versi server");
}

TEST_F(Pull, FailedDownloadIsReportedAndLeavesNoTemporaryFile) {
  portal_.set_content(id_, "versi server");
  portal_.script("GET", "/sync/files/*/content", ScriptedAnswer::text(500, "gangguan"));
  const std::string err = pass();
  EXPECT_NE(err.find("[sync] pull gagal " + id_ + ": 500: gangguan\n"), std::string::npos) << err;
  EXPECT_EQ(read_file(path_), "versi lokal");
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(Pull, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
  TempDir outside("lantara-outside");
  const fs::path victim = outside.write("korban.txt", "jangan diubah");
  // Writing through this link would change the file outside the folder; the pull must replace or
  // remove the link itself.
  fs::create_symlink(victim, temp());
  portal_.set_content(id_, "versi server");
  pass();
  EXPECT_EQ(read_file(victim), "jangan diubah");
  EXPECT_EQ(read_file(path_), "versi server");
  // symlink_status looks at the link and not its target, so even a dangling leftover would be
  // found.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));
}

TEST_F(Pull, FileDeletedLocallyIsNotCreatedAgain) {
  // The entry is still tracked as synced and the server hash differs, so only the absent file
  // stops the pull.
  fs::remove(path_);
  portal_.set_content(id_, "versi server");
  pass();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(Pull, EditDuringTheDownloadWins) {
  portal_.set_content(id_, "versi server");
  auto gate = portal_.gate("GET", "/sync/files/*/content");
  // The gate blocks the pass in its download, so it needs a thread of its own while the test edits
  // the file.
  std::thread pass_thread([&] { engine().reconcile_pass(); });
  // Once the request has arrived, the pass has already judged the file unchanged. The edit must
  // come after that, so that only a second look after the download can notice it.
  ASSERT_TRUE(gate->wait_arrived(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  write_file(path_, "diedit saat mengunduh");
  gate->open();
  pass_thread.join();
  EXPECT_EQ(read_file(path_), "diedit saat mengunduh");
  EXPECT_FALSE(fs::exists(temp()));
  // Keeping the old synced hash leaves the edit visible as a change still to be uploaded.
  EXPECT_EQ(now().synced_hash, entry_.synced_hash);
  EXPECT_TRUE(engine().force_hash_pending(entry_.local_id));
}

TEST_F(Pull, OnlySyncedTrackedFilesArePulled) {
  // This server file has no local entry, while the fixture's file has one that is not synced.
  // Neither may cause a download.
  const std::string stranger =
      portal_.add_file("asing.txt", files_.path().string() + "/asing.txt", "x");
  (void)stranger;
  engine().update_tracked(entry_.local_id, [](TrackedFile& f) {
    f.state = kStateFailed;
    return true;
  });
  portal_.set_content(id_, "versi server");
  pass();
  EXPECT_EQ(read_file(path_), "versi lokal");
  EXPECT_FALSE(fs::exists(files_.path() / "asing.txt"));  // a pull never creates files
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
}

}  // namespace
}  // namespace lantara::test::portal
