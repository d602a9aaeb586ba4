#pragma once
// When the server's content is written over a tracked file. Pure functions, no engine state.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/records.h"
#include "store/local_store.h"

namespace lantara {

enum class PullDecision {
  Skip,          // leave the file alone
  LocalChanged,  // the file changed on disk since its last check: check it (and upload) instead
  Pull,          // write the server's content over it
};

struct DiskFacts {
  uint64_t size = 0;
  int64_t mtime_ms = 0;
};

// True when the server record can be pulled at all (an id and a content hash).
bool pullable_server_file(const ServerFile& f);

// The part of the decision that needs no file-system call: the entry is synced, its content is
// the synced content, and the server holds other content.
bool pull_candidate(const ServerFile& f, const TrackedFile& entry);

// `disk` reads the file's size and time now (none when nothing readable is at its path); it is
// asked only for a file that would be pulled, so an idle pass over many files costs no file-system
// calls here (the pass's own checks notice local changes of the others). A file that is gone is
// never pulled: the user may have deleted it, and the check marks it missing.
PullDecision decide_pull(const ServerFile& f, const TrackedFile& entry,
                         const std::function<std::optional<DiskFacts>()>& disk);

// What a pull that landed writes into its entry: content and synced hash, revision, size, state
// "tersinkron" without error, and both times (mtime_ms stays: the next check records the new one).
void apply_pull_result(TrackedFile& f, const std::string& hash, std::optional<int64_t> rev,
                       uint64_t size, const std::string& now_rfc3339);

// Hexadecimal hashes name the same content whatever the letter case.
bool same_hash(const std::string& a, const std::string& b);

// Server files whose downloaded bytes did not match their hash. Such a pull is not tried again
// for the same id, hash and revision until a growing delay has passed (a manifest that shows
// another hash or revision is tried at once): a record whose hash never matches would otherwise
// be downloaded on every pass. Thread-safe.
class PullBackoff {
 public:
  // When a pull of this record is held back at now_ms: the time it may run again.
  std::optional<int64_t> held_until(const ServerFile& f, int64_t now_ms) const;
  // A download of f whose bytes failed the hash; true for the first failure of this id, hash and
  // revision (the one worth telling).
  bool failed(const ServerFile& f, int64_t now_ms);
  // A pull of this id landed: what was remembered of it is forgotten.
  void landed(const std::string& id);
  // Forgets the records the manifest no longer lists (nothing to do while nothing failed).
  void keep_only(const std::vector<ServerFile>& manifest);

  // Wait after the n-th failure in a row of the same record.
  static int64_t delay_ms(uint32_t failures);
  static constexpr int64_t kFirstDelayMs = 15000;
  static constexpr int64_t kMaxDelayMs = 3600000;

 private:
  struct Failure {
    std::string hash;  // lower case
    int64_t rev = 0;
    uint32_t count = 0;
    int64_t retry_at = 0;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::vector<Failure>> by_id_;
};

// The temporary file a pull writes before it renames it over the tracked file:
// "<name>.lantara-pull" beside it ("tmp.lantara-pull" when the path has no last component).
std::string pull_temp_path(const std::string& path);

inline constexpr const char* kPullTempSuffix = ".lantara-pull";

}  // namespace lantara
