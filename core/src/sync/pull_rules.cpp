/*
 * Weighs a server record against a tracked entry, stored values first and the disk last, and
 * supplies the temporary name and the new entry values for a pull.
 */
#include "sync/pull_rules.h"

#include <filesystem>

#include "sync/state_rules.h"

namespace lantara {

bool pullable_server_file(const ServerFile& f) {
  return !f.id.empty() && f.content_sha256.has_value();
}

bool pull_candidate(const ServerFile& f, const TrackedFile& entry) {
  if (!pullable_server_file(f)) return false;
  if (entry.state != "tersinkron") return false;
  // Differing hashes mean local content the server has not confirmed; an empty synced hash counts
  // as none.
  if (!entry.synced_hash || entry.synced_hash->empty() || *entry.synced_hash != entry.content_hash)
    return false;
  return *entry.synced_hash != *f.content_sha256;
}

PullDecision decide_pull(const ServerFile& f, const TrackedFile& entry,
                         const std::function<std::optional<DiskFacts>()>& disk) {
  if (!pull_candidate(f, entry)) return PullDecision::Skip;
  const std::optional<DiskFacts> now = disk();
  if (!now) return PullDecision::Skip;
  // A changed time alone is enough, even at equal size.
  if (now->size != entry.size || now->mtime_ms != entry.mtime_ms) return PullDecision::LocalChanged;
  return PullDecision::Pull;
}

std::string pull_temp_path(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  std::string name = p.filename().string();
  // "a/b.txt" gives "a/b.txt.lantara-pull"; "a/" has no last name and gives "a/tmp.lantara-pull".
  if (name.empty() || name == "." || name == "..") name = "tmp";
  return (p.parent_path() / (name + kPullTempSuffix)).string();
}

void apply_pull_result(TrackedFile& f, const std::string& hash, std::optional<int64_t> rev,
                       uint64_t size, const std::string& now_rfc3339) {
  f.content_hash = hash;
  // With both hashes equal, pull_candidate refuses this entry until the server's hash differs
  // again.
  f.synced_hash = hash;
  f.server_rev = rev;
  f.size = size;
  f.state = kStateSynced;
  f.last_error.reset();
  f.updated_at = now_rfc3339;
  f.last_synced_at = now_rfc3339;
}

}  // namespace lantara
