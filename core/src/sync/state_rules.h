#pragma once
// The pure rules of the tracked-file state machine, tested by tables.
//
// Field ownership (who may write which field of a TrackedFile):
//  - the file check: the file facts (path, original_name, identity, size, mtime_ms,
//    content_hash, updated_at), last_error, attempts, next_retry_at and every state except
//    "mengunggah"; it never touches an entry that is uploading;
//  - the upload task: server_file_id, synced_hash, server_rev, last_synced_at and the way out
//    of "mengunggah";
//  - the pull: content_hash, synced_hash, size, server_rev after a pull.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lantara {

inline constexpr const char* kStateWaiting = "menunggu";
inline constexpr const char* kStateUploading = "mengunggah";
inline constexpr const char* kStateSynced = "tersinkron";
inline constexpr const char* kStateFailed = "gagal";
inline constexpr const char* kStateMissing = "hilang";
inline constexpr const char* kMissingText = "File tidak ditemukan di disk";

// The form in which the engine compares local paths. Linux paths are case-sensitive and "\" is
// an ordinary character, so the key is the exact path with trailing "/" removed.
std::string path_key(std::string_view path);

// True when `key` lies strictly below the folder whose key is `folder_key`.
bool key_is_below(std::string_view key, std::string_view folder_key);

// The parent folder's key of a path, or none when it has no parent.
std::optional<std::string> parent_key(std::string_view path);

// What a check found before it decides whether to hash.
struct CheckFindings {
  bool was_missing = false;       // state was "hilang"
  bool meta_changed = false;      // size or time differ from the stored ones
  bool renamed = false;           // the file is in the meta set
  bool identity_changed = false;  // the file's identity differs from the stored one
  bool forced = false;            // a re-hash was asked for
};

// Whether the stored entry is out of date with what is on disk.
bool is_dirty(const std::optional<std::string>& synced_hash, const std::string& content_hash,
              const CheckFindings& f);

enum class HashPlan {
  Nothing,     // clean and not forced: return without writing anything
  Hash,        // hash the content
  UseStored,   // dirty but the stored content hash still stands
};

HashPlan hash_plan(bool dirty, const std::string& content_hash, const CheckFindings& f);

// The upload-needed rule.
bool upload_needed(const std::optional<std::string>& synced_hash, const std::string& content_hash,
                   const std::optional<std::string>& server_file_id, bool renamed);

// State and error after a successful look at the file.
struct StateAfterCheck {
  std::string state;
  std::optional<std::string> last_error;
  bool reset_retry = false;  // attempts and next_retry_at become 0
};

// `found_news`: this check saw something the stored entry did not know (size, time, identity,
// content, a rename, a return from "hilang"). A "gagal" left by a final refusal of the server
// stays "gagal" until then; otherwise every reconcile pass would send the file again. A "gagal"
// the check itself caused (a file held by another program) is lifted by a good look at it.
StateAfterCheck state_after_check(const std::string& state, const std::optional<std::string>& last_error,
                                  bool needs_upload, bool found_news);

}  // namespace lantara
