/*
 * Drives check_file by hand against real files, with a controllable clock and file operations that
 * count hashes and can be made to fail. A typical test stores an entry with track, changes the
 * disk, runs one check and reads the entry back. An unchanged size and time end a check without
 * hashing, unless schedule has marked the entry for a forced hash. Besides the state, tests watch
 * the number of hashes, the change notifications, the dispatcher's wake-up and the next due time.
 * Only the last test calls start.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "engine_kit.h"

namespace lantara {
namespace {

using test::EngineKit;
namespace fs = std::filesystem;

class CheckFile : public ::testing::Test {
 protected:
  void SetUp() override { k.make(); }

  // Stores the entry directly, without a check. Passing false for synced gives an entry that was
  // never uploaded and has no server id.
  std::string track(const std::string& rel, const std::string& content, const std::string& state,
                    bool synced = true) {
    const std::string path = k.write(rel, content);
    TrackedFile f = k.entry_for(path, state, synced);
    k.engine->upsert_tracked(f);
    return f.local_id;
  }
  // The id has to be tracked, as the optional is dereferenced unchecked. Tests keep the result as
  // a snapshot to compare with later.
  TrackedFile get(const std::string& id) { return *k.engine->tracked_file(id); }
  // Pops the dispatcher's pending wake-up, if any.
  bool woke() { return k.engine->dispatcher_notify().wait_for(std::stop_token(), std::chrono::milliseconds(0)); }
  // Sets a fixed modification time, so the change is seen even when both writes fall into one
  // clock tick. A second call with content of equal length would look unchanged to an unforced
  // check.
  void touch_later(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::trunc) << content;
    struct timeval tv[2] = {{1800000000, 0}, {1800000000, 0}};
    ::utimes(path.c_str(), tv);
  }

  EngineKit k;
};

// The upload owns the entry while it runs, so the check only books another look 1000 ms later and
// keeps the hash forced for it.
TEST_F(CheckFile, UploadingEntryIsLeftAloneAndLookedAtLater) {
  auto id = track("a.txt", "a", kStateUploading);
  const auto before = get(id);
  k.engine->check_file(id);
  EXPECT_EQ(get(id), before);
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(k.clock->now_ms() + 1000));
  EXPECT_TRUE(k.engine->force_hash_pending(id));
  EXPECT_EQ(k.ops->hashes, 0);
}

TEST_F(CheckFile, UntouchedSyncedFileWritesNothingUnlessForced) {
  auto id = track("a.txt", "a", kStateSynced);
  // Storing the entry may have left a wake-up behind; it is taken here so that the later checks of
  // woke() concern check_file alone.
  woke();
  const auto before = get(id);
  int calls = *k.tracked_calls;
  // With the clock moved on, a needless rewrite of updated_at would differ from the snapshot.
  k.clock->advance(5000);
  k.engine->check_file(id);
  EXPECT_EQ(get(id), before);
  EXPECT_EQ(*k.tracked_calls, calls);
  EXPECT_FALSE(woke());
  EXPECT_EQ(k.ops->hashes, 0);

  // Forced: hashed, but what it finds is what was stored, so nothing is written.
  k.engine->schedule(id, 0);
  k.engine->check_file(id);
  EXPECT_EQ(k.ops->hashes, 1);
  EXPECT_EQ(get(id), before);
  EXPECT_EQ(*k.tracked_calls, calls);
  EXPECT_FALSE(woke());
  // The forced mark is used up by the check that honoured it.
  EXPECT_FALSE(k.engine->force_hash_pending(id));

  // Content changed behind the same size and time: only a forced hash sees it.
  const std::string path = before.path;
  // Taken before the rewrite so that the exact times, nanoseconds included, can be put back. "b"
  // is as long as "a", so size and time both match the stored facts.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  std::ofstream(path, std::ios::trunc) << "b";
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  k.engine->check_file(id);
  EXPECT_EQ(get(id).content_hash, before.content_hash);
  k.engine->schedule(id, 0);
  k.engine->check_file(id);
  EXPECT_EQ(get(id).content_hash, sha256_hex("b"));
  EXPECT_EQ(get(id).state, kStateWaiting);
  EXPECT_NE(get(id).updated_at, before.updated_at);
  EXPECT_TRUE(woke());
}

// queue_check asks for a check without forcing a hash, unlike schedule. Five rounds with no write
// show that periodic checks of a waiting file do not keep saving the state.
TEST_F(CheckFile, WaitingFileUnchangedOnDiskIsNotRewrittenByPeriodicChecks) {
  auto id = track("a.txt", "isi", kStateWaiting, false);
  const auto before = get(id);
  int calls = *k.tracked_calls;
  for (int i = 0; i < 5; ++i) {
    k.clock->advance(3000);
    k.engine->queue_check(id);
    k.engine->check_file(id);
  }
  EXPECT_EQ(get(id), before);
  EXPECT_EQ(*k.tracked_calls, calls);
  EXPECT_EQ(k.ops->hashes, 0);
}

// No bind exists here, so the file is found by its identity under another name in the same folder.
// The content is unchanged, yet the entry waits because the server still has the old name.
TEST_F(CheckFile, RenameInFolderIsFollowedAndNeedsAnUpload) {
  auto id = track("bound/a.txt", "isi", kStateSynced);
  woke();
  fs::rename(k.files / "bound/a.txt", k.files / "bound/b.txt");
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.path, (k.files / "bound/b.txt").string());
  EXPECT_EQ(f.original_name, "b.txt");
  EXPECT_EQ(f.state, kStateWaiting);
  EXPECT_EQ(f.server_file_id, get(id).server_file_id);
  EXPECT_TRUE(k.engine->in_meta_set(id));
  EXPECT_TRUE(woke());
}

TEST_F(CheckFile, MoveIntoAnotherFolderOfABoundFolderKeepsTheName) {
  auto id = track("bound/a.txt", "isi", kStateSynced);
  // The file lands two levels down, and the bind on the top folder is what brings that subtree
  // into the search.
  k.engine->upsert_bind("b", "folder", (k.files / "bound").string(), std::string("bound"));
  fs::create_directories(k.files / "bound/sub/deeper");
  fs::rename(k.files / "bound/a.txt", k.files / "bound/sub/deeper/a.txt");
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.path, (k.files / "bound/sub/deeper/a.txt").string());
  EXPECT_EQ(f.original_name, "a.txt");
  EXPECT_EQ(f.state, kStateWaiting);
  EXPECT_EQ(f.local_id, id);
}

TEST_F(CheckFile, DeletedFileIsMissingOnceAndComesBack) {
  auto id = track("a.txt", "isi", kStateSynced);
  const std::string path = get(id).path;
  const std::string saved = test::read_file(path);
  fs::remove(path);
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.state, kStateMissing);
  EXPECT_EQ(f.last_error, std::optional<std::string>(kMissingText));
  EXPECT_EQ(f.path, path);
  // A file that is still missing is not reported again: the second check changes neither the entry
  // nor the notification count.
  int calls = *k.tracked_calls;
  k.clock->advance(1000);
  k.engine->check_file(id);
  EXPECT_EQ(*k.tracked_calls, calls);
  EXPECT_EQ(get(id), f);

  // Back with the synced content (a new inode): synced again.
  test::write_file(path, saved);
  // The recreated file is accepted by its path, and its hash decides the state: "isi" equals
  // synced_hash and gives synced, while "lain" further down does not and gives waiting.
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateSynced);
  EXPECT_EQ(get(id).last_error, std::nullopt);

  // Missing again, back with other content: waiting.
  fs::remove(path);
  k.engine->check_file(id);
  ASSERT_EQ(get(id).state, kStateMissing);
  test::write_file(path, "lain");
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateWaiting);
}

// The rename keeps the identity, so a search by identity alone would find the file and point the
// entry at a temporary name. Such names are refused and the file counts as gone until it returns.
TEST_F(CheckFile, IdentityNowOnATemporaryNameCountsAsMissing) {
  for (const char* tmp : {"~$a.docx", "a.docx.tmp"}) {
    auto id = track(std::string("t/") + tmp + ".orig", "isi", kStateSynced);
    fs::rename(get(id).path, k.files / "t" / tmp);
    k.engine->check_file(id);
    EXPECT_EQ(get(id).state, kStateMissing) << tmp;
  }
}

// Following this rename would put a path that JSON cannot hold into local.json and block later
// saves. The entry keeps its old path instead, and the stored copy proves that the save went
// through.
TEST_F(CheckFile, RenamedToANameThatIsNotUtf8CountsAsMissingAndSavesGoOn) {
  auto id = track("u/a.txt", "isi", kStateSynced);
  fs::rename(get(id).path, k.files / "u/bad\xff.txt");
  testing::internal::CaptureStderr();
  k.engine->check_file(id);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(get(id).state, kStateMissing);
  EXPECT_EQ(err.find("simpan local.json gagal"), std::string::npos) << err;
  EXPECT_NE(err.find("[sync] "), std::string::npos);
  const LocalDb stored = k.on_disk();
  ASSERT_EQ(stored.tracked.size(), 1u);
  EXPECT_EQ(stored.tracked[0].state, kStateMissing);
}

// Opening a FIFO for reading would block without a writer, so the file type has to be judged
// first. The two links point at each other, which gives an error other than "not found" but has to
// end in the same state.
TEST_F(CheckFile, AFifoOrALinkLoopAtTheTrackedPathIsMissing) {
  auto id = track("a.txt", "isi", kStateSynced);
  const std::string path = get(id).path;
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateMissing);

  auto id2 = track("b.txt", "isi", kStateSynced);
  const std::string p2 = get(id2).path;
  fs::remove(p2);
  fs::create_symlink(p2 + ".other", p2);
  fs::create_symlink(p2, p2 + ".other");
  k.engine->check_file(id2);
  EXPECT_EQ(get(id2).state, kStateMissing);
}

// An inode number alone does not prove identity. The new file has a reused number but other
// content, and adopting it would upload an unrelated file under the old entry.
TEST_F(CheckFile, ReusedInodeIsNotAdopted) {
  // A deleted file's inode number handed to a new, unrelated file in the same folder.
  for (int attempt = 0; attempt < 30; ++attempt) {
    auto id = track("r/old.txt", "lama", kStateSynced);
    const std::string old_path = get(id).path;
    struct stat so;
    ASSERT_EQ(::stat(old_path.c_str(), &so), 0);
    fs::remove(old_path);
    const std::string fresh = k.write("r/unrelated.txt", "rahasia lain");
    struct stat sn;
    ASSERT_EQ(::stat(fresh.c_str(), &sn), 0);
    // Reuse is up to the file system, so the set-up is repeated up to 30 times and the test is
    // skipped if it never happens.
    if (sn.st_ino != so.st_ino) {
      fs::remove(fresh);
      continue;
    }
    k.engine->check_file(id);
    auto f = get(id);
    EXPECT_EQ(f.state, kStateMissing);
    EXPECT_EQ(f.path, old_path);
    return;
  }
  GTEST_SKIP() << "no inode number was reused";
}

TEST_F(CheckFile, InUseIsRetriedNinetyTimesThenFails) {
  auto id = track("a.txt", "isi", kStateSynced);
  const std::string path = get(id).path;
  k.ops->set_in_use(path, true);
  bool reset_done = false;
  for (int i = 0; i < 90; ++i) {
    k.engine->schedule(id, 0);
    k.engine->check_file(id);
    ASSERT_EQ(get(id).state, kStateSynced) << i;
    // An in-use file is not an error yet: the state stays as it was and another try is booked 2000
    // ms later.
    ASSERT_EQ(k.engine->due_time(id), std::optional<int64_t>(k.clock->now_ms() + 2000));
    // The flag limits the reset to one time; without it the loop would restart at 40 for ever.
    if (i == 40 && !reset_done) {
      reset_done = true;
      // A good hash in between starts the count again.
      k.ops->set_in_use(path, false);
      k.engine->schedule(id, 0);
      k.engine->check_file(id);
      k.ops->set_in_use(path, true);
      // The increment brings i back to 0, so 90 full tries follow. Had the good hash not cleared
      // the count, the 41 earlier failures would make the 50th of these fail the assertion.
      i = -1;
      k.clock->advance(1);
    }
  }
  k.engine->schedule(id, 0);
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.state, kStateFailed);
  EXPECT_EQ(f.last_error, std::optional<std::string>(kInUseText));
  // 41 failures, one good hash, then 90 silent failures and the 91st.
  EXPECT_EQ(k.ops->hashes, 41 + 1 + 90 + 1);

  // Once the other program lets go and the file changed, it is taken up again.
  k.ops->set_in_use(path, false);
  touch_later(path, "isi baru");
  // No forced hash is needed: the new size and time are enough to take a failed file up again.
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateWaiting);
  EXPECT_EQ(get(id).last_error, std::nullopt);
}

// Metadata that cannot be read says nothing about whether the file exists, so the entry is neither
// marked missing nor rewritten. The retry comes after 2000 ms with a forced hash.
TEST_F(CheckFile, UnreadableMetadataIsTriedAgainWithoutWriting) {
  auto id = track("a.txt", "isi", kStateSynced);
  const auto before = get(id);
  k.ops->set_meta_unreadable(before.path, true);
  k.engine->check_file(id);
  EXPECT_EQ(get(id), before);
  EXPECT_EQ(k.engine->due_time(id), std::optional<int64_t>(k.clock->now_ms() + 2000));
  EXPECT_TRUE(k.engine->force_hash_pending(id));
  EXPECT_EQ(k.ops->hashes, 0);
}

TEST_F(CheckFile, OtherHashFailureFailsAtOnce) {
  auto id = track("a.txt", "isi", kStateSynced);
  const std::string path = get(id).path;
  k.ops->set_hash_error(path, "Permission denied (os error 13)");
  // The first take_due clears what was already queued, and the second takes out the entry just
  // scheduled while its forced mark stays. A due time found at the end could then only come from
  // check_file.
  k.engine->take_due();
  k.engine->schedule(id, 0);
  k.engine->take_due();
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.state, kStateFailed);
  ASSERT_TRUE(f.last_error);
  EXPECT_NE(f.last_error->find("(os error 13)"), std::string::npos);
  EXPECT_FALSE(k.engine->due_time(id));  // no retry
}

// A failed state is left only when the content changes, not because a check succeeds. Otherwise
// each periodic check would restart an upload that the server has refused for good.
TEST_F(CheckFile, FailedFileStaysFailedUntilItChanges) {
  // Content equal to the synced one: stays "gagal".
  auto id = track("a.txt", "isi", kStateFailed);
  k.engine->update_tracked(id, [](TrackedFile& f) {
    f.last_error = "403: Akses ditolak";
    return true;
  });
  k.engine->schedule(id, 0);
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateFailed);

  // A final refusal of a never-uploaded file is not undone by the periodic checks.
  auto id2 = track("b.txt", "isi", kStateFailed, false);
  k.engine->update_tracked(id2, [](TrackedFile& f) {
    f.last_error = "413: File terlalu besar";
    f.attempts = 3;
    return true;
  });
  // Covers both kinds of check, the plain one from queue_check and the forced one from schedule.
  for (int i = 0; i < 3; ++i) {
    k.engine->queue_check(id2);
    k.engine->check_file(id2);
    k.engine->schedule(id2, 0);
    k.engine->check_file(id2);
  }
  EXPECT_EQ(get(id2).state, kStateFailed);
  EXPECT_EQ(get(id2).last_error, std::optional<std::string>("413: File terlalu besar"));

  // Changed content: waiting with a fresh count.
  touch_later(get(id2).path, "isi baru");
  k.engine->check_file(id2);
  EXPECT_EQ(get(id2).state, kStateWaiting);
  EXPECT_EQ(get(id2).attempts, 0u);
  EXPECT_EQ(get(id2).last_error, std::nullopt);
}

// Unlike a failed entry, a waiting one keeps its attempts and retry time when the content changes.
// A file that is saved often would otherwise escape the back-off after network errors.
TEST_F(CheckFile, WaitingFileKeepsItsBackOffWhenChangedAgain) {
  auto id = track("a.txt", "isi", kStateWaiting, false);
  k.engine->update_tracked(id, [](TrackedFile& f) {
    f.attempts = 4;
    f.next_retry_at = 1767225700000;
    f.last_error = "Jaringan: waktu habis";
    return true;
  });
  touch_later(get(id).path, "isi baru");
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.state, kStateWaiting);
  EXPECT_EQ(f.attempts, 4u);
  EXPECT_EQ(f.next_retry_at, 1767225700000);
  EXPECT_EQ(f.last_error, std::optional<std::string>("Jaringan: waktu habis"));
  EXPECT_EQ(f.content_hash, sha256_hex("isi baru"));
}

// The hashes are made equal on purpose, so comparing them alone would say synced. Without a server
// id there is nothing on the server to be in sync with, and the entry has to wait for its first
// upload.
TEST_F(CheckFile, FileWithoutServerIdIsAlwaysWaiting) {
  auto id = track("a.txt", "isi", kStateSynced, false);
  k.engine->update_tracked(id, [](TrackedFile& f) {
    f.synced_hash = f.content_hash;
    return true;
  });
  k.engine->schedule(id, 0);
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateWaiting);
}

// An upload result that lands while the check runs must survive the check's save.
TEST_F(CheckFile, UploadResultLandingDuringTheCheckSurvives) {
  auto id = track("a.txt", "isi", kStateWaiting, false);
  touch_later(get(id).path, "isi baru");
  const std::string new_hash = sha256_hex("isi baru");
  // The hook runs in the middle of check_file, after it has started on the entry and before it
  // saves. It removes itself so that the upload result lands only once.
  k.ops->on_hash([&] {
    k.ops->on_hash(nullptr);
    k.engine->update_tracked(id, [&](TrackedFile& f) {
      f.state = kStateSynced;
      f.server_file_id = "srv-9";
      f.synced_hash = new_hash;
      f.server_rev = 4;
      f.last_synced_at = "2026-01-01T00:00:00+00:00";
      return true;
    });
  });
  // The check has to merge its findings into the entry as it is at save time. Writing back its
  // earlier copy would lose srv-9 and revision 4, and the file would be uploaded again as new.
  k.engine->check_file(id);
  auto f = get(id);
  EXPECT_EQ(f.server_file_id, std::optional<std::string>("srv-9"));
  EXPECT_EQ(f.synced_hash, std::optional<std::string>(new_hash));
  EXPECT_EQ(f.server_rev, std::optional<int64_t>(4));
  EXPECT_EQ(f.content_hash, new_hash);
  // The server holds this content: nothing to send again.
  EXPECT_EQ(f.state, kStateSynced);
}

// The upload begins while the file is being hashed. Saving the state as waiting would let a second
// upload start beside the running one, so the check gives way and leaves a forced check pending.
TEST_F(CheckFile, UploadStartingDuringTheCheckIsNotUndone) {
  auto id = track("a.txt", "isi", kStateWaiting, false);
  touch_later(get(id).path, "isi baru");
  k.ops->on_hash([&] {
    k.ops->on_hash(nullptr);
    EXPECT_TRUE(k.engine->mark_uploading(id));
  });
  k.engine->check_file(id);
  EXPECT_EQ(get(id).state, kStateUploading);
  // What the check found is looked at again after the upload.
  EXPECT_TRUE(k.engine->due_time(id));
  EXPECT_TRUE(k.engine->force_hash_pending(id));
}

TEST_F(CheckFile, FollowedFileKeepsItsNewFolderWatched) {
  auto id = track("one/a.txt", "isi", kStateSynced);
  k.engine->start();
  // Let the start-up check pass first.
  ASSERT_TRUE(test::eventually([&] { return k.ops->hashes >= 1; }));
  k.engine->pool().wait_idle();
  fs::create_directories(k.files / "two");
  fs::rename(k.files / "one/a.txt", k.files / "two/a.txt");
  // "one" and "two" are siblings, so the bind on their common parent is what lets the search reach
  // the new folder.
  k.engine->upsert_bind("b", "folder", k.files.path().string(), std::nullopt);
  k.engine->check_file(id);
  ASSERT_EQ(get(id).path, (k.files / "two/a.txt").string());
  auto keys = k.engine->watched_keys();
  // The watch follows the entry: the new folder is added, and the old one is dropped because no
  // tracked file is left in it.
  EXPECT_TRUE(keys.count((k.files / "two").string()));
  EXPECT_FALSE(keys.count((k.files / "one").string()));
  k.engine->stop();
}

}  // namespace
}  // namespace lantara
