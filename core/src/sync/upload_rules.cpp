#include "sync/upload_rules.h"

#include <algorithm>

#include "sync/server_id_rules.h"
#include "util/text.h"
#include "util/time.h"

namespace lantara {

UploadOutcome UploadOutcome::uploaded(ServerFile f, std::string accepted_hash) {
  UploadOutcome o;
  o.kind = UploadOutcomeKind::Uploaded;
  o.file = std::move(f);
  o.accepted_hash = std::move(accepted_hash);
  return o;
}

UploadOutcome UploadOutcome::simple(UploadOutcomeKind k) {
  UploadOutcome o;
  o.kind = k;
  return o;
}

UploadOutcome UploadOutcome::in_use(std::string text) {
  UploadOutcome o;
  o.kind = UploadOutcomeKind::InUse;
  o.text = std::move(text);
  return o;
}

UploadOutcome UploadOutcome::api_failure(ApiError e) {
  UploadOutcome o;
  o.kind = UploadOutcomeKind::ApiFailure;
  o.error = std::move(e);
  return o;
}

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool in_use_text(const std::string& s) {
  return contains(s, "os error 32") || contains(s, "os error 33") || contains(s, "sedang dipakai");
}

}  // namespace

// The order of the tests decides. A 404 without a server id matches no rule, ends as ApiFailure
// and, not being transient, leaves the entry in "gagal".
UploadFailureRule classify_upload_failure(const ApiError& e, bool may_retry, bool has_server_id) {
  if (e.kind == ApiError::Kind::Http) {
    if (e.status == 401)
      return may_retry ? UploadFailureRule::RefreshAndRetry : UploadFailureRule::NoSession;
    if (e.status == 404 && has_server_id) return UploadFailureRule::DeletedOnServer;
    if (e.status == 400 && contains(e.message, "checksum"))
      return UploadFailureRule::ChecksumRejected;
  }
  if (e.kind == ApiError::Kind::Other) {
    // Tested before the read-failure text, so a message holding both counts as InUse and is
    // retried.
    if (in_use_text(e.message)) return UploadFailureRule::InUse;
    if (contains(e.message, "Baca file")) return UploadFailureRule::MissingIfGone;
    // The content did not match what the request announced, as with a checksum refusal: the
    // file is hashed again and queued at once, without a back-off or the offline flag.
    if (e.message == kFileChangedText) return UploadFailureRule::ChecksumRejected;
  }
  return UploadFailureRule::ApiFailure;
}

bool is_transient_failure(const ApiError& e) {
  if (e.kind == ApiError::Kind::Network) return true;
  if (e.kind != ApiError::Kind::Http) return false;
  return e.status >= 500 || e.status == 408 || e.status == 429;
}

int64_t transient_retry_delay_ms(uint32_t attempts) {
  // Capping the shift at 8 keeps it defined for huge counts. One attempt gives 4000 ms, seven give
  // 256000, and eight give 512000, which the next line cuts to 300000.
  const int64_t d = int64_t{2000} << std::min<uint32_t>(attempts, 8);
  return std::min<int64_t>(d, 300000);
}

int64_t deleted_retry_delay_ms(uint32_t attempts) {
  // Levels off early: 4000 ms after the first attempt, 8000 from the second on.
  return int64_t{2000} << std::min<uint32_t>(attempts, 2);
}

namespace {

// Stops at the maximum, since wrapping to 0 would restart the back-off at its shortest delay.
uint32_t bump(uint32_t a) { return a == UINT32_MAX ? a : a + 1; }

void wait_again(TrackedFile& e, int64_t now_ms, int64_t delay_ms) {
  e.state = "menunggu";
  e.next_retry_at = saturating_add(now_ms, static_cast<uint64_t>(delay_ms));
}

}  // namespace

UploadEffects apply_upload_outcome(TrackedFile& entry, const TrackedFile& sent,
                                   const UploadOutcome& o, int64_t now_ms,
                                   const std::string& now_text) {
  UploadEffects fx;
  switch (o.kind) {
    case UploadOutcomeKind::Uploaded: {
      const ServerFile& rec = *o.file;
      std::string accepted = o.accepted_hash;
      if (accepted.empty() && rec.content_sha256) accepted = ascii_lower(*rec.content_sha256);
      entry.server_file_id = rec.id;
      if (entry.content_hash.empty()) entry.content_hash = accepted;
      entry.synced_hash = accepted;
      entry.server_rev = rec.rev;
      entry.last_synced_at = now_text;
      entry.last_error.reset();
      entry.attempts = 0;
      entry.next_retry_at = 0;
      const bool moved = entry.path != sent.path || entry.original_name != sent.original_name;
      // A change made while the upload ran has not reached the server: keep the file waiting.
      entry.state = (entry.content_hash == accepted && !moved) ? "tersinkron" : "menunggu";
      fx.clear_meta = !moved;
      fx.set_online = true;
      break;
    }
    case UploadOutcomeKind::Held:
      // Waits for its user, with nothing counted against it.
      entry.state = "menunggu";
      break;
    case UploadOutcomeKind::Missing:
      entry.state = "hilang";
      entry.last_error = kMissingText;
      break;
    case UploadOutcomeKind::NoSession:
      wait_again(entry, now_ms, kNoSessionRetryMs);
      entry.last_error = kNoSessionText;
      break;
    case UploadOutcomeKind::InUse:
      wait_again(entry, now_ms, kInUseRetryMs);
      entry.last_error = o.text;
      break;
    case UploadOutcomeKind::ChecksumRejected:
      wait_again(entry, now_ms, kChecksumRetryMs);
      entry.content_hash.clear();
      fx.schedule_rehash = true;
      break;
    case UploadOutcomeKind::DeletedOnServer:
      entry.attempts = bump(entry.attempts);
      wait_again(entry, now_ms, deleted_retry_delay_ms(entry.attempts));
      entry.last_error = kDeletedOnServerText;
      entry.server_file_id.reset();
      entry.synced_hash.reset();
      break;
    case UploadOutcomeKind::ApiFailure: {
      const ApiError& e = *o.error;
      entry.last_error = e.text();
      if (e.kind == ApiError::Kind::Other && e.message == kCreateWithoutIdText) {
        // The portal may mend itself, but a file is not created again without end.
        entry.attempts = bump(entry.attempts);
        if (entry.attempts >= kCreateWithoutIdTries)
          entry.state = "gagal";
        else
          wait_again(entry, now_ms, transient_retry_delay_ms(entry.attempts));
      } else if (is_transient_failure(e)) {
        if (e.kind == ApiError::Kind::Network) fx.set_online = false;
        entry.attempts = bump(entry.attempts);
        wait_again(entry, now_ms, transient_retry_delay_ms(entry.attempts));
      } else {
        entry.state = "gagal";
      }
      break;
    }
  }
  return fx;
}

}  // namespace lantara
