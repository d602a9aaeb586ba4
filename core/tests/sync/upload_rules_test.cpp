/*
 * Pins down, as plain function calls without a server or a disk, how a failed upload is
 * classified, how long it waits and what its outcome writes into a tracked entry. The tables fix
 * the classification and the delays. The later tests run apply_upload_outcome on the entry as it
 * stands now and the entry as it was when the upload began, then check the changed entry and the
 * returned effects. Time is passed in as a number, so each retry time can be compared exactly.
 */
#include "sync/upload_rules.h"

#include <gtest/gtest.h>

namespace lantara {
namespace {

TEST(UploadRules, FailureClassificationTable) {
  struct Case {
    ApiError err;
    // Matters for a 401: with a retry left the session is refreshed, without one the result is
    // NoSession.
    bool may_retry;
    // A 404 means a deleted file if the entry had a server id to lose. Without an id it is an
    // ordinary API failure.
    bool has_id;
    UploadFailureRule want;
  };
  // The match on "checksum mismatch" is case-sensitive, so the capitalised text falls through to
  // ApiFailure. Os errors 32 and 33 are the Windows sharing and lock violations, hence InUse.
  const Case cases[] = {
      {ApiError::http(401, "sesi tidak valid"), true, true, UploadFailureRule::RefreshAndRetry},
      {ApiError::http(401, "sesi tidak valid"), false, true, UploadFailureRule::NoSession},
      {ApiError::http(404, "file tidak ditemukan"), true, true, UploadFailureRule::DeletedOnServer},
      {ApiError::http(404, "file tidak ditemukan"), true, false, UploadFailureRule::ApiFailure},
      {ApiError::http(400, "checksum mismatch"), true, true, UploadFailureRule::ChecksumRejected},
      {ApiError::http(400, "Checksum mismatch"), true, true, UploadFailureRule::ApiFailure},
      {ApiError::http(400, "bad name"), true, true, UploadFailureRule::ApiFailure},
      {ApiError::other("File sedang dipakai program lain (os error 32)"), true, true,
       UploadFailureRule::InUse},
      {ApiError::other("Baca file: x (os error 33)"), true, true, UploadFailureRule::InUse},
      {ApiError::other("Baca file: No such file or directory (os error 2)"), true, true,
       UploadFailureRule::MissingIfGone},
      {ApiError::other("Respons tanpa file_id"), true, true, UploadFailureRule::ApiFailure},
      {ApiError::network("waktu habis"), true, true, UploadFailureRule::ApiFailure},
      // "checksum" in a network text is not a refusal of the content.
      {ApiError::network("checksum"), true, true, UploadFailureRule::ApiFailure},
      // A file that changed size while it was streamed: hashed again and queued, not "gagal".
      {ApiError::other(kFileChangedText), true, true, UploadFailureRule::ChecksumRejected},
      {ApiError::other(kFileChangedText), true, false, UploadFailureRule::ChecksumRejected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_upload_failure(c.err, c.may_retry, c.has_id), c.want) << c.err.text();
  }
}

TEST(UploadRules, TransientFailures) {
  EXPECT_TRUE(is_transient_failure(ApiError::network("server tidak terjangkau")));
  // 408 and 429 are the 4xx codes here that count as transient. 507 and the unassigned 599 show
  // that the 5xx range is taken whole.
  for (uint16_t s : {408, 429, 500, 502, 503, 507, 599})
    EXPECT_TRUE(is_transient_failure(ApiError::http(s, "x"))) << s;
  for (uint16_t s : {400, 401, 403, 404, 409, 413, 499})
    EXPECT_FALSE(is_transient_failure(ApiError::http(s, "x"))) << s;
  EXPECT_FALSE(is_transient_failure(ApiError::other("Respons tanpa file_id")));
}

TEST(UploadRules, BackoffTable) {
  // Indexed by attempt number, so slot 0 is never read. The delay is 2000 ms doubled once per
  // attempt: attempt 1 gives 4000, attempt 7 gives 256000, and attempt 8 would give 512000 but is
  // capped at 300000.
  const int64_t transient[] = {0,      4000,   8000,   16000,  32000, 64000,
                               128000, 256000, 300000, 300000, 300000};
  // Same doubling, but capped at 8000 from the second attempt on.
  const int64_t deleted[] = {0, 4000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000};
  for (uint32_t a = 1; a <= 10; ++a) {
    EXPECT_EQ(transient_retry_delay_ms(a), transient[a]) << a;
    EXPECT_EQ(deleted_retry_delay_ms(a), deleted[a]) << a;
  }
  // A huge attempt count must still land on the cap; doubling that often without a bound would
  // overflow.
  EXPECT_EQ(transient_retry_delay_ms(UINT32_MAX), 300000);
  EXPECT_EQ(deleted_retry_delay_ms(UINT32_MAX), 8000);
}

// An entry in mid-upload whose values make changes visible: the two hashes differ, and attempts 2,
// retry time 5 and error "old" show whether an outcome touched them. A failure that counts as an
// attempt therefore makes it attempt 3.
TrackedFile uploading() {
  TrackedFile f;
  f.local_id = "l1";
  f.server_file_id = "s1";
  f.path = "/data/a.txt";
  f.original_name = "a.txt";
  f.content_hash = "h1";
  f.synced_hash = "h0";
  f.server_rev = 4;
  f.state = "mengunggah";
  f.attempts = 2;
  f.next_retry_at = 5;
  f.last_error = "old";
  return f;
}

// Builds the server's answer; a hash of nullopt stands for a record that reports none.
ServerFile record(const std::string& id, std::optional<std::string> hash, int64_t rev) {
  ServerFile s;
  s.id = id;
  s.content_sha256 = std::move(hash);
  s.rev = rev;
  return s;
}

constexpr int64_t kNow = 1'000'000;

TEST(UploadRules, SuccessRecordsTheSentHash) {
  TrackedFile e = uploading();
  // The same object serves as current and sent entry, which means nothing changed locally during
  // the upload.
  auto fx =
      apply_upload_outcome(e, e, UploadOutcome::uploaded(record("s9", "h1", 7), "h1"), kNow, "T");
  EXPECT_EQ(e.state, "tersinkron");
  EXPECT_EQ(e.server_file_id, "s9");
  EXPECT_EQ(e.synced_hash, "h1");
  EXPECT_EQ(e.server_rev, 7);
  EXPECT_EQ(e.last_synced_at, "T");
  EXPECT_EQ(e.attempts, 0u);
  EXPECT_EQ(e.next_retry_at, 0);
  EXPECT_FALSE(e.last_error);
  EXPECT_TRUE(fx.clear_meta);
  EXPECT_EQ(fx.set_online, true);
}

TEST(UploadRules, EditDuringUploadStaysWaiting) {
  const TrackedFile sent = uploading();
  TrackedFile now = sent;
  // The hash that travelled becomes synced_hash, but it no longer equals content_hash, so the
  // entry must wait for another upload, due at once because the retry time is 0.
  now.content_hash = "h2";  // the check stored a newer hash while the content travelled
  apply_upload_outcome(now, sent, UploadOutcome::uploaded(record("s1", "h1", 5), "h1"), kNow, "T");
  EXPECT_EQ(now.synced_hash, "h1");
  EXPECT_EQ(now.content_hash, "h2");
  EXPECT_EQ(now.state, "menunggu");
  EXPECT_EQ(now.next_retry_at, 0);
}

TEST(UploadRules, RenameDuringUploadKeepsTheRenamePending) {
  const TrackedFile sent = uploading();
  TrackedFile now = sent;
  // The content matches here, so the changed name alone has to keep the entry waiting. Reporting
  // clear_meta would drop the rename before the server learned of it.
  now.path = "/data/b.txt";
  now.original_name = "b.txt";
  auto fx = apply_upload_outcome(now, sent, UploadOutcome::uploaded(record("s1", "h1", 5), "h1"),
                                 kNow, "T");
  EXPECT_EQ(now.state, "menunggu");
  EXPECT_FALSE(fx.clear_meta);
}

TEST(UploadRules, EmptyHashTakesTheHashThatWasSent) {
  TrackedFile e = uploading();
  e.content_hash = "";
  apply_upload_outcome(e, e, UploadOutcome::uploaded(record("s1", std::nullopt, 5), "hx"), kNow,
                       "T");
  EXPECT_EQ(e.content_hash, "hx");
  EXPECT_EQ(e.synced_hash, "hx");
  EXPECT_EQ(e.state, "tersinkron");
}

TEST(UploadRules, NothingSentAndNoHashesTakesTheServerHash) {
  TrackedFile e = uploading();
  e.content_hash = "";
  e.synced_hash = "";
  apply_upload_outcome(e, e, UploadOutcome::uploaded(record("s1", "hs", 5), ""), kNow, "T");
  EXPECT_EQ(e.content_hash, "hs");
  EXPECT_EQ(e.synced_hash, "hs");
  // With no hash from either side both stay empty, and the entry still ends synced instead of
  // waiting.
  TrackedFile g = uploading();
  g.content_hash = "";
  g.synced_hash = "";
  apply_upload_outcome(g, g, UploadOutcome::uploaded(record("s1", std::nullopt, 5), ""), kNow, "T");
  EXPECT_EQ(g.content_hash, "");
  EXPECT_EQ(g.synced_hash, "");
  EXPECT_EQ(g.state, "tersinkron");
}

// Runs each failure on a fresh entry with attempts 2. Transient ones count up to 3 and wait 2000
// << 3 = 16000 ms, while a deletion stops at its 8000 cap. Missing files and refused uploads keep
// attempts 2 and retry time 5.
TEST(UploadRules, FailureOutcomeTable) {
  struct Case {
    const char* name;
    UploadOutcome o;
    const char* state;
    std::optional<std::string> last_error;
    uint32_t attempts;
    int64_t next_retry_at;
  };
  const Case cases[] = {
      {"missing", UploadOutcome::simple(UploadOutcomeKind::Missing), "hilang",
       "File tidak ditemukan di disk", 2, 5},
      {"no session", UploadOutcome::simple(UploadOutcomeKind::NoSession), "menunggu",
       "Sesi berakhir, masuk lagi", 2, kNow + 30000},
      {"in use", UploadOutcome::in_use("File sedang dipakai program lain (os error 32)"),
       "menunggu", "File sedang dipakai program lain (os error 32)", 2, kNow + 2000},
      {"checksum", UploadOutcome::simple(UploadOutcomeKind::ChecksumRejected), "menunggu", "old", 2,
       kNow + 500},
      {"deleted", UploadOutcome::simple(UploadOutcomeKind::DeletedOnServer), "menunggu",
       "File dihapus di server, didaftarkan ulang", 3, kNow + 8000},
      {"503", UploadOutcome::api_failure(ApiError::http(503, "server sibuk")), "menunggu",
       "503: server sibuk", 3, kNow + 16000},
      {"507", UploadOutcome::api_failure(ApiError::http(507, "kuota penuh")), "menunggu",
       "507: kuota penuh", 3, kNow + 16000},
      {"408", UploadOutcome::api_failure(ApiError::http(408, "x")), "menunggu", "408: x", 3,
       kNow + 16000},
      {"429", UploadOutcome::api_failure(ApiError::http(429, "x")), "menunggu", "429: x", 3,
       kNow + 16000},
      {"network", UploadOutcome::api_failure(ApiError::network("waktu habis")), "menunggu",
       "Jaringan: waktu habis", 3, kNow + 16000},
      {"403", UploadOutcome::api_failure(ApiError::http(403, "dilarang")), "gagal", "403: dilarang",
       2, 5},
      {"413", UploadOutcome::api_failure(ApiError::http(413, "terlalu besar")), "gagal",
       "413: terlalu besar", 2, 5},
      {"no id", UploadOutcome::api_failure(ApiError::other("Respons tanpa file_id")), "gagal",
       "Respons tanpa file_id", 2, 5},
      {"create without id",
       UploadOutcome::api_failure(ApiError::other("Server tidak memberi id untuk file baru")),
       "menunggu", "Server tidak memberi id untuk file baru", 3, kNow + 16000},
      {"id of another file",
       UploadOutcome::api_failure(
           ApiError::other("Server memberi id file yang sudah dipakai file lain: /data/a.txt")),
       "gagal", "Server memberi id file yang sudah dipakai file lain: /data/a.txt", 2, 5},
  };
  for (const auto& c : cases) {
    TrackedFile e = uploading();
    auto fx = apply_upload_outcome(e, e, c.o, kNow, "T");
    EXPECT_EQ(e.state, c.state) << c.name;
    EXPECT_EQ(e.last_error, c.last_error) << c.name;
    EXPECT_EQ(e.attempts, c.attempts) << c.name;
    EXPECT_EQ(e.next_retry_at, c.next_retry_at) << c.name;
    EXPECT_EQ(e.server_rev, 4) << c.name;
    EXPECT_FALSE(e.last_synced_at) << c.name;
    // A deletion drops the server id and the synced hash together, so the file is registered anew;
    // server_rev keeps its old value.
    const bool deleted = std::string(c.name) == "deleted";
    EXPECT_EQ(e.server_file_id.has_value(), !deleted) << c.name;
    EXPECT_EQ(e.synced_hash.has_value(), !deleted) << c.name;
    // A rejected checksum empties content_hash and asks for a rehash, since the stored hash cannot
    // be relied on. The old error text and the attempt count stay.
    const bool checksum = std::string(c.name) == "checksum";
    EXPECT_EQ(e.content_hash, checksum ? "" : "h1") << c.name;
    EXPECT_EQ(fx.schedule_rehash, checksum) << c.name;
    EXPECT_FALSE(fx.clear_meta) << c.name;
    // An HTTP error leaves set_online without a value: the server did answer, so it says nothing
    // about being offline.
    if (std::string(c.name) == "network")
      EXPECT_EQ(fx.set_online, false);
    else
      EXPECT_FALSE(fx.set_online) << c.name;
  }
}

TEST(UploadRules, EightServerErrorsReachTheCap) {
  TrackedFile e = uploading();
  e.attempts = 0;
  // The seventh failure waits 256000 ms and the eighth reaches the cap. The success afterwards
  // must clear the count, or the next failure would start from the long delay.
  for (int i = 0; i < 8; ++i)
    apply_upload_outcome(e, e, UploadOutcome::api_failure(ApiError::http(503, "x")), kNow, "T");
  EXPECT_EQ(e.attempts, 8u);
  EXPECT_EQ(e.next_retry_at, kNow + 300000);
  apply_upload_outcome(e, e, UploadOutcome::uploaded(record("s1", "h1", 1), "h1"), kNow, "T");
  EXPECT_EQ(e.attempts, 0u);
  EXPECT_EQ(e.next_retry_at, 0);
}

TEST(UploadRules, CreateWithoutIdEndsFailedAtTheFourthTry) {
  TrackedFile e = uploading();
  e.attempts = 0;
  const UploadOutcome o =
      UploadOutcome::api_failure(ApiError::other("Server tidak memberi id untuk file baru"));
  for (int64_t delay : {4000, 8000, 16000}) {
    // The previous round left the entry waiting, so it is put back into the uploading state.
    e.state = "mengunggah";
    apply_upload_outcome(e, e, o, kNow, "T");
    EXPECT_EQ(e.state, "menunggu");
    EXPECT_EQ(e.next_retry_at, kNow + delay);
  }
  e.state = "mengunggah";
  // The clock moves by 1 ms so that a newly computed retry time would show. The expected kNow +
  // 16000 is the third try's value, left alone, although the fourth attempt is counted.
  apply_upload_outcome(e, e, o, kNow + 1, "T");
  EXPECT_EQ(e.state, "gagal");
  EXPECT_EQ(e.attempts, 4u);
  EXPECT_EQ(e.next_retry_at, kNow + 16000);
}

TEST(UploadRules, RetryTimeSaturates) {
  TrackedFile e = uploading();
  // Attempt 3 adds 16000 ms to a time 10 below the maximum. Plain signed addition would overflow,
  // so the sum has to stop at INT64_MAX.
  apply_upload_outcome(e, e, UploadOutcome::api_failure(ApiError::http(500, "x")), INT64_MAX - 10,
                       "T");
  EXPECT_EQ(e.next_retry_at, INT64_MAX);
}

}  // namespace
}  // namespace lantara
