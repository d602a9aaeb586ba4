#include "sync/pull_rules.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "sync/state_rules.h"
#include "util/text.h"

namespace lantara {

bool pullable_server_file(const ServerFile& f) {
  return !f.id.empty() && f.content_sha256.has_value();
}

bool pull_candidate(const ServerFile& f, const TrackedFile& entry) {
  if (!pullable_server_file(f)) return false;
  if (entry.state != "tersinkron") return false;
  if (!entry.synced_hash || entry.synced_hash->empty() || *entry.synced_hash != entry.content_hash)
    return false;
  return !same_hash(*entry.synced_hash, *f.content_sha256);
}

bool same_hash(const std::string& a, const std::string& b) { return equals_ci(a, b); }

int64_t PullBackoff::delay_ms(uint32_t failures) {
  const uint32_t shift = std::min<uint32_t>(failures == 0 ? 0 : failures - 1, 16);
  return std::min<int64_t>(kFirstDelayMs << shift, kMaxDelayMs);
}

std::optional<int64_t> PullBackoff::held_until(const ServerFile& f, int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_id_.find(f.id);
  if (it == by_id_.end() || !f.content_sha256) return std::nullopt;
  for (const Failure& x : it->second)
    if (x.rev == f.rev && same_hash(x.hash, *f.content_sha256))
      return now_ms < x.retry_at ? std::optional<int64_t>(x.retry_at) : std::nullopt;
  return std::nullopt;
}

bool PullBackoff::failed(const ServerFile& f, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Failure>& list = by_id_[f.id];
  const std::string hash = ascii_lower(f.content_sha256.value_or(""));
  for (Failure& x : list) {
    if (x.rev != f.rev || x.hash != hash) continue;
    if (x.count < UINT32_MAX) ++x.count;
    x.retry_at = now_ms + delay_ms(x.count);
    return false;
  }
  list.push_back(Failure{hash, f.rev, 1, now_ms + delay_ms(1)});
  return true;
}

void PullBackoff::landed(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  by_id_.erase(id);
}

void PullBackoff::keep_only(const std::vector<ServerFile>& manifest) {
  std::lock_guard<std::mutex> lock(mu_);
  if (by_id_.empty()) return;
  std::unordered_set<std::string> listed;
  for (const ServerFile& f : manifest)
    if (by_id_.count(f.id)) listed.insert(f.id + '\n' + ascii_lower(f.content_sha256.value_or("")) +
                                          '\n' + std::to_string(f.rev));
  for (auto it = by_id_.begin(); it != by_id_.end();) {
    std::vector<Failure>& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Failure& x) {
                                return !listed.count(it->first + '\n' + x.hash + '\n' +
                                                     std::to_string(x.rev));
                              }),
               list.end());
    it = list.empty() ? by_id_.erase(it) : std::next(it);
  }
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
