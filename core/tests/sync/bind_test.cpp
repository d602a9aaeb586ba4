/*
 * Checks what binding files and folders leaves in the engine's bind list, in its tracked entries
 * and in the portal's request journal. A bind registers the path with the portal and leaves a new
 * entry waiting; sending content or names comes later. Tests that need an uploaded file start from
 * bind_synced, and drain lets pending work reach the portal before its effects are checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

// Signs in before the test body, because registering a bind needs a session. A test of the
// signed-out case drops the session itself.
class Bind : public EngineTest {
 protected:
  void SetUp() override {
    make_engine();
    sign_in();
  }
  std::string root() const { return files_.path().string(); }
  std::vector<PathBindLocal> binds_of(const std::string& kind) {
    std::vector<PathBindLocal> out;
    for (const PathBindLocal& b : engine().list_binds())
      if (b.kind == kind) out.push_back(b);
    return out;
  }
  // Sorted, so expected lists have to be written in path order whatever order the engine tracked
  // the files in.
  std::vector<std::string> tracked_paths() {
    std::vector<std::string> out;
    for (const TrackedFile& f : engine().list_tracked()) out.push_back(f.path);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Bind, FolderTreeSkipsIgnoredAndDotNames) {
  const std::string a = file("proyek/a.txt", "a");
  const std::string b = file("proyek/sub/b.docx", "b");
  file("proyek/~$b.docx", "lock");
  file("proyek/Thumbs.db", "t");
  file("proyek/unduh.crdownload", "p");
  file("proyek/.env", "secret");
  file("proyek/.git/HEAD", "ref");
  const std::string folder = root() + "/proyek";
  const std::vector<TrackedFile> got = engine().bind_folder(folder);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(tracked_paths(), (std::vector<std::string>{a, b}));
  for (const TrackedFile& f : got) {
    EXPECT_EQ(f.state, kStateWaiting);
    EXPECT_FALSE(f.server_file_id);
    // The order of the returned entries is not assumed, so the expected content is picked by path.
    EXPECT_EQ(f.content_hash, sha256_hex_of(f.path == a ? "a" : "b"));
    // A scanned file carries the identity of its volume; an entry that could not be scanned keeps
    // 0 here.
    EXPECT_NE(f.volume_serial, 0u);
  }
  ASSERT_EQ(binds_of("folder").size(), 1u);
  EXPECT_EQ(binds_of("folder")[0].path, folder);
  EXPECT_EQ(binds_of("folder")[0].label, "proyek");
  ASSERT_EQ(binds_of("file").size(), 2u);
  for (const PathBindLocal& bind : engine().list_binds())
    EXPECT_TRUE(bind.server_bind_id) << bind.path;
  // N + 1 registrations, each with its kind, path and label.
  const auto regs = portal_.requests("POST", "/sync/binds");
  ASSERT_EQ(regs.size(), 3u);
  // The folder is registered before its two files. The body is compared as text, which also pins
  // the compact form and the alphabetical key order.
  EXPECT_EQ(regs[0].body, R"({"kind":"folder","label":"proyek","local_path":")" + folder + R"("})");
  // Every bound file is due for a check at once.
  for (const TrackedFile& f : got) EXPECT_TRUE(engine().force_hash_pending(f.local_id));
}

// bind_files notices that the path is a folder and takes the folder route, so one argument gives a
// folder bind plus a file bind for x.txt.
TEST_F(Bind, FolderGivenToBindFilesIsBoundAsAFolder) {
  file("d/x.txt", "x");
  engine().bind_files({root() + "/d"});
  EXPECT_EQ(binds_of("folder").size(), 1u);
  EXPECT_EQ(binds_of("file").size(), 1u);
  EXPECT_EQ(tracked_paths(), (std::vector<std::string>{root() + "/d/x.txt"}));
}

// The result holds file entries and not binds, so an empty result does not mean that nothing was
// bound.
TEST_F(Bind, EmptyFolderGivesABindAndNoFiles) {
  std::filesystem::create_directories(root() + "/kosong");
  EXPECT_TRUE(engine().bind_folder(root() + "/kosong").empty());
  EXPECT_EQ(binds_of("folder").size(), 1u);
}

// The refusal comes before a bind is stored or a request is sent. The caller learns of it only
// from the returned entry, whose volume_serial stays 0 because no scan filled it in.
TEST_F(Bind, FolderBindOfAFileIsAFailureEntry) {
  const std::string p = file("bukan-folder.txt", "x");
  const std::vector<TrackedFile> got = engine().bind_folder(p);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].state, kStateFailed);
  EXPECT_EQ(got[0].last_error, "bukan folder");
  EXPECT_EQ(got[0].original_name, "bukan-folder.txt");
  EXPECT_EQ(got[0].volume_serial, 0u);
  EXPECT_TRUE(engine().list_binds().empty());
  EXPECT_TRUE(portal_.journal().empty());
}

// The second call finds the existing bind and entry and reuses them. Only the registration is
// repeated, which is why the local id stays and the server's bind id changes.
TEST_F(Bind, SameFileTwiceIsOneBindAndOneEntry) {
  const std::string p = file("a.txt", "a");
  engine().bind_files({p});
  const std::string first_id = *engine().list_binds().at(0).server_bind_id;
  const std::string local_id = engine().list_tracked().at(0).local_id;
  engine().bind_files({p});
  ASSERT_EQ(engine().list_binds().size(), 1u);
  EXPECT_NE(*engine().list_binds().at(0).server_bind_id, first_id);  // registered again, new id
  ASSERT_EQ(engine().list_tracked().size(), 1u);
  EXPECT_EQ(engine().list_tracked().at(0).local_id, local_id);
}

TEST_F(Bind, MovedFileKeepsItsEntryAndTellsTheServer) {
  const std::string old_path = file("lama.txt", "isi");
  TrackedFile f = bind_synced(old_path);
  ASSERT_EQ(f.state, kStateSynced);
  const std::string new_path = root() + "/sub/baru.txt";
  std::filesystem::create_directories(root() + "/sub");
  // A rename keeps the file's identity on disk, which is what lets the engine match the new path
  // to the old entry instead of adding a second one.
  std::filesystem::rename(old_path, new_path);

  engine().bind_files({new_path});
  ASSERT_EQ(engine().list_tracked().size(), 1u);
  TrackedFile moved = engine().list_tracked().at(0);
  EXPECT_EQ(moved.local_id, f.local_id);
  EXPECT_EQ(moved.server_file_id, f.server_file_id);
  EXPECT_EQ(moved.synced_hash, f.synced_hash);
  EXPECT_EQ(moved.path, new_path);
  EXPECT_EQ(moved.original_name, "baru.txt");
  EXPECT_EQ(moved.state, kStateWaiting);
  // The meta set marks an entry whose name or path has to be sent to the server; it is emptied
  // once the PATCH succeeds.
  EXPECT_TRUE(engine().in_meta_set(f.local_id));

  // bind_synced has already uploaded the content, and that PUT would spoil the count of zero
  // below.
  portal_.clear_journal();
  drain();
  const auto patches = portal_.requests("PATCH", "/sync/files/*");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].json(),
            (nlohmann::json{{"client_path", new_path}, {"logical_name", "baru.txt"}}));
  // The content still equals synced_hash, so the move costs one PATCH and no upload.
  EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), 0u);
  EXPECT_EQ(portal_.file(*f.server_file_id)->client_path, new_path);
  EXPECT_EQ(engine().tracked_file(f.local_id)->state, kStateSynced);
  EXPECT_FALSE(engine().in_meta_set(f.local_id));
}

// Binding again is the user's way to restart a file that was given up on. The marker values 5, 99
// and "lama" are non-default, so a field that was not reset shows up.
TEST_F(Bind, FailedOrMissingFileBoundAgainStartsAfresh) {
  for (const char* state : {kStateFailed, kStateMissing}) {
    const std::string p = file(std::string(state) + ".txt", "x");
    engine().bind_files({p});
    const TrackedFile f = *by_path(p);
    engine().update_tracked(f.local_id, [&](TrackedFile& e) {
      e.state = state;
      e.attempts = 5;
      e.next_retry_at = 99;
      e.last_error = "lama";
      return true;
    });
    engine().bind_files({p});
    const TrackedFile g = *engine().tracked_file(f.local_id);
    EXPECT_EQ(g.state, kStateWaiting) << state;
    EXPECT_EQ(g.attempts, 0u) << state;
    EXPECT_EQ(g.next_retry_at, 0) << state;
    EXPECT_FALSE(g.last_error) << state;
  }
}

TEST_F(Bind, SyncedFileBoundAgainInPlaceStaysSynced) {
  const std::string p = file("a.txt", "a");
  const TrackedFile f = bind_synced(p);
  // Leaves time for the rewrite to get a later modification time than the synced version.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  write_file(p, "ab");
  engine().bind_files({p});
  const TrackedFile g = *engine().tracked_file(f.local_id);
  EXPECT_EQ(g.state, kStateSynced);  // the check decides
  // Binding refreshes the scanned facts but leaves synced_hash alone. The two hashes now differ
  // ("ab" against "a"), and turning that into a waiting state is left to the later check.
  EXPECT_EQ(g.content_hash, sha256_hex_of("ab"));
  EXPECT_EQ(g.size, 2u);
  EXPECT_EQ(g.synced_hash, f.synced_hash);
  EXPECT_FALSE(engine().in_meta_set(f.local_id));
}

// A FIFO yields no file identity to match on, so the second call cannot find the first entry and
// appends another. The bind is matched by path and therefore stays single.
TEST_F(Bind, UnscannableFileAppendsAFailureEntryEveryTime) {
  const std::string pipe = root() + "/pipa";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  engine().bind_files({pipe});
  engine().bind_files({pipe});
  const auto tracked = engine().list_tracked();
  ASSERT_EQ(tracked.size(), 2u);
  for (const TrackedFile& f : tracked) {
    EXPECT_EQ(f.path, pipe);
    EXPECT_EQ(f.state, kStateFailed);
    EXPECT_TRUE(f.last_error && !f.last_error->empty());
  }
  EXPECT_NE(tracked[0].local_id, tracked[1].local_id);
  EXPECT_EQ(binds_of("file").size(), 1u);  // the bind is made before the scan
}

// Tracking does not depend on the portal: without a session no request is tried, and
// server_bind_id stays unset.
TEST_F(Bind, WithoutATokenTheBindStaysLocal) {
  engine().set_session(std::nullopt);
  const std::string p = file("a.txt", "a");
  engine().bind_files({p});
  ASSERT_EQ(engine().list_binds().size(), 1u);
  EXPECT_FALSE(engine().list_binds()[0].server_bind_id);
  EXPECT_EQ(engine().list_tracked().size(), 1u);
  EXPECT_TRUE(portal_.journal().empty());
}

TEST_F(Bind, RefusedRegistrationIsReportedAndTheBindKept) {
  // This answer serves one request, which is enough because binding one file sends one
  // registration.
  portal_.script("POST", "/sync/binds", ScriptedAnswer::json(500, {{"error", "rusak"}}));
  const std::string p = file("a.txt", "a");
  ::testing::internal::CaptureStderr();
  engine().bind_files({p});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The message joins the HTTP status with the "error" member of the reply: 500 and "rusak" give
  // "500: rusak".
  EXPECT_NE(err.find("[sync] gagal daftar bind server: 500: rusak\n"), std::string::npos) << err;
  ASSERT_EQ(engine().list_binds().size(), 1u);
  EXPECT_FALSE(engine().list_binds()[0].server_bind_id);
  EXPECT_EQ(engine().list_tracked().size(), 1u);
}

// The name is skipped even when it is given explicitly, and silently: there is no failure entry,
// unlike for a path that cannot be scanned.
TEST_F(Bind, PullTemporaryFilesAreNeverBound) {
  const std::string p = file("laporan.xlsx.lantara-pull", "setengah");
  engine().bind_files({p});
  EXPECT_TRUE(engine().list_tracked().empty());
  EXPECT_TRUE(engine().list_binds().empty());
}

TEST_F(Bind, PathsThatAreNotUtf8AreRefusedWhereTheyComeIn) {
  const std::string good = file("baik.txt", "isi");
  // The bytes 0xFF and 0xFE never occur in UTF-8. JSON text cannot hold such a path, so one stored
  // entry would make later saves of local.json fail.
  const std::string bad_file = file("bad\xff.txt", "isi");
  const std::string bad_dir = (files_.path() / "map\xfe").string();
  std::filesystem::create_directories(bad_dir);
  testing::internal::CaptureStderr();
  // Covers the three ways in: a file, a folder passed as a file, and bind_folder itself.
  engine().bind_files({bad_file, bad_dir});
  engine().bind_folder(bad_dir);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] nama bukan UTF-8 dilewati"), std::string::npos) << log;
  EXPECT_EQ(log.find("simpan local.json gagal"), std::string::npos) << log;
  EXPECT_TRUE(engine().list_tracked().empty());
  EXPECT_TRUE(engine().list_binds().empty());
  EXPECT_EQ(portal_.count("POST", "/sync/binds"), 0u);
  // Nothing of them reached the state files: later changes are still stored.
  bind_synced(good);
  // Stopped first, so the load below does not run beside an engine that may still be writing.
  engine().stop();
  const LocalDb stored = load_local_from(home_.file("local.json"));
  ASSERT_EQ(stored.tracked.size(), 1u);
  EXPECT_EQ(stored.tracked[0].path, good);
}

}  // namespace
}  // namespace lantara::test::portal
