/*
 * Drives the upload dispatcher one pass at a time against the fake portal, with a fake clock, so
 * that states, request counts and retry times can be checked exactly. A test puts a waiting entry
 * into the engine, scripts or holds the portal's answers, runs a pass and reads the entry back.
 * The engine is not started, so uploads begin where a test calls for a pass. Time moves when a
 * test advances the clock, which is how a retry falls due.
 */
#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "support/tracked_entry.h"
#include "identity/file_identity.h"
#include "sync/upload_rules.h"
#include "util/uuid.h"

namespace lantara::test::portal {
namespace {

// Expected retry times are written as this start plus a delay, which works because a pass does not
// move the fake clock.
constexpr int64_t kStartMs = 1767225600000;

class Dispatch : public EngineTest {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<FakeClock>(kStartMs);
    make_engine(clock_);
    sign_in();
  }

  // A file on disk and its entry, waiting for its first upload.
  TrackedFile waiting(const std::string& rel, const std::string& content) {
    const std::string path = file(rel, content);
    TrackedFile f = tracked_entry_from_disk(path, kStateWaiting, "2026-01-01T00:00:00+00:00");
    engine().upsert_tracked(f);
    return f;
  }

  // Returns a fresh copy; copies taken before a pass keep their old values. The id must exist,
  // since the optional is dereferenced unchecked.
  TrackedFile now(const TrackedFile& f) { return *engine().tracked_file(f.local_id); }

  // One dispatcher pass and the tasks it started.
  void pass() {
    engine().dispatch_pass();
    engine().wait_uploads_idle();
  }

  size_t in_state(const char* state) {
    size_t n = 0;
    for (const TrackedFile& f : engine().list_tracked()) n += f.state == state;
    return n;
  }

  std::shared_ptr<FakeClock> clock_;
};

TEST_F(Dispatch, ThreeDueFilesTwoUpload) {
  waiting("a.txt", "a");
  waiting("b.txt", "b");
  waiting("c.txt", "c");
  // Holding the content PUT keeps both running tasks on their permits, so the limit of two can be
  // observed without a race.
  auto gate = portal_.gate("PUT", "/sync/files/*/content");
  engine().dispatch_pass();
  ASSERT_TRUE(gate->wait_arrived(2));
  EXPECT_EQ(in_state(kStateUploading), 2u);
  EXPECT_EQ(in_state(kStateWaiting), 1u);
  engine().dispatch_pass();  // no free permit: nothing more starts
  EXPECT_EQ(in_state(kStateUploading), 2u);
  EXPECT_EQ(gate->arrived(), 2u);

  // The third starts as soon as one of the two ends: the ending task stores its outcome and
  // marks the next due file in one change, and goes on with it under the same permit.
  gate->open();
  engine().wait_uploads_idle();
  EXPECT_EQ(in_state(kStateSynced), 3u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 3u);
  EXPECT_TRUE(engine().dispatcher_notify().has_pending());  // the ending tasks woke the dispatcher
  // The leftover wake does no harm: all three files are synced, so another pass finds nothing due
  // and the POST count stays at 3.
  pass();
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 3u);
}

TEST_F(Dispatch, NothingStartsWithoutSession) {
  waiting("a.txt", "a");
  // The file stays due, so the missing session is the one thing that can hold it back.
  engine().set_session(std::nullopt);
  pass();
  EXPECT_EQ(in_state(kStateWaiting), 1u);
  EXPECT_TRUE(portal_.journal().empty());
}

TEST_F(Dispatch, NothingStartsWhilePaused) {
  engine().stop();  // a running engine owns local.json until it stops
  LocalDb db;
  db.sync_paused = true;
  ASSERT_FALSE(save_local_to(home_.file("local.json"), db));
  // The pause flag is read when an engine is created, hence the rebuild. The saved LocalDb holds
  // no session, so without signing in again the test would pass for the wrong reason.
  make_engine(clock_);
  sign_in();
  waiting("a.txt", "a");
  pass();
  EXPECT_EQ(in_state(kStateWaiting), 1u);
  EXPECT_TRUE(portal_.journal().empty());
}

TEST_F(Dispatch, DueAtTheMillisecondAndNotBefore) {
  TrackedFile a = waiting("a.txt", "a");
  TrackedFile b = waiting("b.txt", "b");
  // Returning true from the callback keeps the change. The due test is next_retry_at <= now: a, at
  // exactly kStartMs, is sent, while b, one millisecond later, stays waiting.
  engine().update_tracked(a.local_id, [&](TrackedFile& f) {
    f.next_retry_at = kStartMs;
    return true;
  });
  engine().update_tracked(b.local_id, [&](TrackedFile& f) {
    f.next_retry_at = kStartMs + 1;
    return true;
  });
  pass();
  EXPECT_EQ(now(a).state, kStateSynced);
  EXPECT_EQ(now(b).state, kStateWaiting);
}

TEST_F(Dispatch, SuccessRecordsTheServerRecord) {
  TrackedFile a = waiting("a.txt", "isi a");
  pass();
  const TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateSynced);
  ASSERT_TRUE(f.server_file_id);
  EXPECT_EQ(f.synced_hash, sha256_hex_of("isi a"));
  // The revision is compared with the portal's own record, so a value made up locally would not
  // pass.
  EXPECT_EQ(f.server_rev, portal_.file(*f.server_file_id)->rev);
  EXPECT_TRUE(f.last_synced_at);
  EXPECT_EQ(f.attempts, 0u);
  EXPECT_TRUE(engine().online());
}

TEST_F(Dispatch, UnauthorizedTwiceRefreshesOnceThenWaitsForASession) {
  TrackedFile a = waiting("a.txt", "a");
  // always() keeps the refusal in place for the second POST too, the one sent after the refresh.
  portal_.script("POST", "/sync/files",
                 ScriptedAnswer::json(401, {{"error", "sesi tidak valid"}}).always());
  pass();
  EXPECT_EQ(portal_.count("POST", "/auth/refresh"), 1u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 2u);
  const TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateWaiting);
  EXPECT_EQ(f.last_error, "Sesi berakhir, masuk lagi");
  // A session problem waits a flat 30 s, not the 4 s that a first server error gets.
  EXPECT_EQ(f.next_retry_at, kStartMs + 30000);
  // The retry used the refreshed token.
  EXPECT_EQ(portal_.requests("POST", "/sync/files").at(1).header("Authorization"),
            "Bearer " + portal_.issued_tokens().at(0).first);
}

TEST_F(Dispatch, UnauthorizedWithRefusedRefreshRaisesTheFlag) {
  TrackedFile a = waiting("a.txt", "a");
  // With the refresh refused there is no new token to try, so the create is not repeated and its
  // count stays at 1.
  portal_.script("POST", "/sync/files", ScriptedAnswer::json(401, {{"error", "sesi tidak valid"}}));
  portal_.script("POST", "/auth/refresh",
                 ScriptedAnswer::json(400, {{"error", "refresh kedaluwarsa"}}));
  pass();
  EXPECT_TRUE(engine().auth_problem());
  EXPECT_EQ(now(a).last_error, "Sesi berakhir, masuk lagi");
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 1u);
}

TEST_F(Dispatch, ServerErrorsBackOffToTheCapAndSuccessResets) {
  TrackedFile a = waiting("a.txt", "a");
  portal_.script("POST", "/sync/files", ScriptedAnswer::json(503, {{"error", "sibuk"}}).always());
  // The delay doubles from 4 s with each failed attempt: the seventh gives 4000 * 64 = 256000. The
  // eighth would give 512000 and is cut to the 300000 cap.
  const int64_t want[] = {4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000};
  for (int i = 0; i < 8; ++i) {
    pass();
    const TrackedFile f = now(a);
    EXPECT_EQ(f.attempts, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(f.next_retry_at - clock_->now_ms(), want[i]) << i;
    EXPECT_EQ(f.last_error, "503: sibuk");
    pass();  // not due yet: nothing is sent
    EXPECT_EQ(portal_.count("POST", "/sync/files"), static_cast<size_t>(i + 1));
    // Moves exactly to the due time, so the next round's first pass sends again.
    clock_->advance(want[i]);
  }
  portal_.clear_scripts();
  pass();
  const TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateSynced);
  EXPECT_EQ(f.attempts, 0u);
  EXPECT_EQ(f.next_retry_at, 0);
}

TEST_F(Dispatch, NetworkFailureMarksTheEngineOfflineUntilASuccess) {
  TrackedFile a = waiting("a.txt", "a");
  const std::string good = cfg_.api_base_url;
  // The config loader hands out cfg_ as it is at the time of the call, so changing it here
  // redirects the running engine. Nothing is expected to listen on this port, so the connection
  // itself fails and no HTTP status comes back.
  cfg_.api_base_url = "http://127.0.0.1:1/api/v1";
  pass();
  TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateWaiting);
  // rfind with position 0 tests for a prefix; the rest of the text depends on the network error.
  EXPECT_EQ(f.last_error->rfind("Jaringan: ", 0), 0u) << *f.last_error;
  EXPECT_EQ(f.next_retry_at, kStartMs + 4000);
  EXPECT_FALSE(engine().online());
  cfg_.api_base_url = good;
  clock_->advance(4000);
  pass();
  EXPECT_EQ(now(a).state, kStateSynced);
  EXPECT_TRUE(engine().online());
}

TEST_F(Dispatch, FileDeletedOnServerIsCreatedAgain) {
  TrackedFile a = waiting("a.txt", "a");
  pass();
  const TrackedFile synced = now(a);
  portal_.remove_file(*synced.server_file_id);
  // Edited, so the next upload sends content to the vanished id.
  engine().update_tracked(a.local_id, [&](TrackedFile& f) {
    f.state = kStateWaiting;
    f.synced_hash = "0000";
    return true;
  });
  pass();
  TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateWaiting);
  EXPECT_EQ(f.last_error, "File dihapus di server, didaftarkan ulang");
  // Dropping the server id makes the next try start with a create, and dropping synced_hash makes
  // it send the content. The old server_rev stays until a new upload replaces it.
  EXPECT_FALSE(f.server_file_id);
  EXPECT_FALSE(f.synced_hash);
  EXPECT_EQ(f.server_rev, synced.server_rev);
  EXPECT_EQ(f.attempts, 1u);
  EXPECT_EQ(f.next_retry_at, kStartMs + 4000);
  // Cleared so that the counts below cover the second registration alone: one create and one
  // content PUT.
  portal_.clear_journal();
  clock_->advance(4000);
  pass();
  EXPECT_EQ(now(a).state, kStateSynced);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 1u);
  EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), 1u);
}

TEST_F(Dispatch, NotFoundOnCreateIsFinal) {
  TrackedFile a = waiting("a.txt", "a");
  // A 404 on create has no server id behind it to drop, so registering again would only repeat the
  // same request. That is why it fails for good, unlike a 404 on a known id.
  portal_.script("POST", "/sync/files", ScriptedAnswer::json(404, {{"error", "tidak ada"}}));
  pass();
  EXPECT_EQ(now(a).state, kStateFailed);
  EXPECT_EQ(now(a).last_error, "404: tidak ada");
}

TEST_F(Dispatch, ChecksumRefusalRehashesAndRetriesSoon) {
  TrackedFile a = waiting("a.txt", "a");
  // Non-default values are set first, to show that a checksum refusal leaves both the attempt
  // count and the earlier error untouched.
  engine().update_tracked(a.local_id, [&](TrackedFile& f) {
    f.last_error = "sebelumnya";
    f.attempts = 1;
    return true;
  });
  portal_.script("PUT", "/sync/files/*/content",
                 ScriptedAnswer::json(400, {{"error", "checksum tidak cocok"}}));
  pass();
  TrackedFile f = now(a);
  EXPECT_EQ(f.state, kStateWaiting);
  // The hash is emptied and a forced rehash is due at once, at kStartMs, while the upload waits
  // until kStartMs + 500. The check can therefore supply a fresh hash before the retry.
  EXPECT_EQ(f.content_hash, "");
  EXPECT_EQ(f.next_retry_at, kStartMs + 500);
  EXPECT_EQ(f.attempts, 1u);
  EXPECT_EQ(f.last_error, "sebelumnya");
  EXPECT_TRUE(engine().force_hash_pending(a.local_id));
  EXPECT_EQ(engine().due_time(a.local_id), kStartMs);
  // Other 400s are final.
  TrackedFile b = waiting("b.txt", "b");
  portal_.script("PUT", "/sync/files/*/content",
                 ScriptedAnswer::json(400, {{"error", "nama tidak sah"}}));
  pass();
  EXPECT_EQ(now(b).state, kStateFailed);
}

TEST_F(Dispatch, FileGoneBeforeUploadIsMissingWithoutRequests) {
  TrackedFile a = waiting("a.txt", "a");
  // The entry still looks ready, so the upload task has to notice the loss itself, before the
  // create request goes out.
  std::filesystem::remove(a.path);
  pass();
  EXPECT_EQ(now(a).state, kStateMissing);
  EXPECT_EQ(now(a).last_error, "File tidak ditemukan di disk");
  EXPECT_TRUE(portal_.journal().empty());
}

TEST_F(Dispatch, FinalRefusalStaysFailedUntilTheFileChanges) {
  for (auto [status, message] : {std::pair{403, "dilarang"}, std::pair{413, "terlalu besar"}}) {
    TrackedFile a = waiting("f" + std::to_string(status) + ".txt", "a");
    portal_.script("PUT", "/sync/files/*/content",
                   ScriptedAnswer::json(status, {{"error", message}}).always());
    pass();
    EXPECT_EQ(now(a).state, kStateFailed) << status;
    // Taken after the refusal as a baseline; equality later proves that no further PUT was sent,
    // however many the first try needed.
    const size_t puts = portal_.count("PUT", "/sync/files/*/content");
    // The reconcile passes and checks that follow do not send it again.
    for (int i = 0; i < 3; ++i) {
      engine().reconcile_pass();
      for (const std::string& id : engine().take_due()) engine().check_file(id);
      engine().check_file(a.local_id);
      pass();
    }
    EXPECT_EQ(now(a).state, kStateFailed) << status;
    EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), puts) << status;
    // The server id made before the refusal is kept: no second server file later.
    EXPECT_TRUE(now(a).server_file_id) << status;
    // The refusal was scripted with always(), so it must go before the edit or the new content
    // would be refused as well.
    portal_.clear_scripts();
    // A change of the file lets it try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_file(a.path, "isi baru");
    engine().check_file(a.local_id);
    EXPECT_EQ(now(a).state, kStateWaiting) << status;
    pass();
    EXPECT_EQ(now(a).state, kStateSynced) << status;
  }
}

TEST_F(Dispatch, EditDuringUploadIsNotLostNorOverwritten) {
  TrackedFile a = waiting("a.txt", "versi satu");
  auto gate = portal_.gate("PUT", "/sync/files/*/content");
  engine().dispatch_pass();
  ASSERT_TRUE(gate->wait_arrived(1));
  // Modification times are kept in milliseconds; the pause keeps the edit from sharing a stamp
  // with the first write.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  write_file(a.path, "versi dua, lebih panjang");
  engine().check_file(a.local_id);  // the file is uploading: looked at again later
  gate->open();
  engine().wait_uploads_idle();
  TrackedFile f = now(a);
  EXPECT_EQ(f.synced_hash, sha256_hex_of("versi satu"));  // what was actually sent

  // A reconcile pass in between must not bring the old server content back over the edit.
  engine().reconcile_pass();
  EXPECT_EQ(read_file(a.path), "versi dua, lebih panjang");
  // Without this step drain() would find the postponed check not yet due, and the edit would stay
  // unsent.
  clock_->advance(1000);  // the check put off while the file was uploading falls due
  drain();
  f = now(a);
  EXPECT_EQ(f.state, kStateSynced);
  EXPECT_EQ(f.synced_hash, sha256_hex_of("versi dua, lebih panjang"));
  EXPECT_EQ(portal_.file(*f.server_file_id)->content, "versi dua, lebih panjang");
  EXPECT_EQ(read_file(a.path), "versi dua, lebih panjang");
}

}  // namespace
}  // namespace lantara::test::portal
