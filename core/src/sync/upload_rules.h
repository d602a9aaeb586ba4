#pragma once
// The rules that turn one upload attempt into the file's next state: which failures are worth
// waiting for, how long to wait, and what a success records. Pure functions, no engine state.
#include <cstdint>
#include <optional>
#include <string>

#include "api/api_error.h"
#include "api/records.h"
#include "store/local_store.h"
#include "sync/state_rules.h"

namespace lantara {

enum class UploadOutcomeKind {
  Uploaded,          // the server holds the file's record (and content)
  Missing,           // nothing at the file's path
  NoSession,         // no usable access token
  InUse,             // another program holds the file
  ChecksumRejected,  // the server refused the content because of its hash
  DeletedOnServer,   // the server no longer knows the file's server id
  ApiFailure,        // anything else
  Held,              // another user is signed in (or was handed over meanwhile): nothing was sent
};

struct UploadOutcome {
  UploadOutcomeKind kind = UploadOutcomeKind::ApiFailure;
  // Uploaded: the record the server answered with.
  std::optional<ServerFile> file;
  // Uploaded: the hash whose content the server now holds as far as this attempt knows: the hash
  // the content request carried, or the copy's content hash when no content was sent.
  std::string accepted_hash;
  // InUse: the failure text.
  std::string text;
  // ApiFailure: the failure.
  std::optional<ApiError> error;

  static UploadOutcome uploaded(ServerFile f, std::string accepted_hash);
  static UploadOutcome simple(UploadOutcomeKind k);
  static UploadOutcome in_use(std::string text);
  static UploadOutcome api_failure(ApiError e);
};

// How a failed upload is sorted, first rule that applies.
enum class UploadFailureRule {
  RefreshAndRetry,   // 401 and one more try is allowed
  NoSession,         // 401 on the retry
  DeletedOnServer,   // 404 for a file that has a server id
  ChecksumRejected,  // 400 whose message holds "checksum"
  InUse,             // the file is held by another program
  MissingIfGone,  // the content could not be read: Missing when the path is gone, else ApiFailure
  ApiFailure,
};

UploadFailureRule classify_upload_failure(const ApiError& e, bool may_retry, bool has_server_id);

// Network failures, time-outs, rate limits and server errors pass by waiting.
bool is_transient_failure(const ApiError& e);

// Delay before the next try after a passing failure; attempts counted after the increment.
int64_t transient_retry_delay_ms(uint32_t attempts);
// Delay before creating a file again that the server no longer knows.
int64_t deleted_retry_delay_ms(uint32_t attempts);

inline constexpr int64_t kNoSessionRetryMs = 30000;
inline constexpr int64_t kInUseRetryMs = 2000;
inline constexpr int64_t kChecksumRetryMs = 500;
inline constexpr const char* kNoSessionText = "Sesi berakhir, masuk lagi";
inline constexpr const char* kDeletedOnServerText = "File dihapus di server, didaftarkan ulang";

// What the caller must do besides storing the entry.
struct UploadEffects {
  bool clear_meta = false;         // take the file out of the rename set
  bool schedule_rehash = false;    // check the file at once with a forced hash
  std::optional<bool> set_online;  // tell the engine about the network
};

// Applies an outcome to `entry` (the entry as it is now, re-read after the upload) given the copy
// that was uploaded. A success records the hash that was actually sent; when the file's hash, path
// or name changed while it was uploading, it goes back to "menunggu" instead of "tersinkron" so
// the change still reaches the server. `updated_at` is left to the caller.
UploadEffects apply_upload_outcome(TrackedFile& entry, const TrackedFile& sent,
                                   const UploadOutcome& o, int64_t now_ms,
                                   const std::string& now_text);

}  // namespace lantara
