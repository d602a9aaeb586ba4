#include "sync/server_id_rules.h"

#include <unordered_map>

#include "sync/state_rules.h"

namespace lantara {

std::string shared_id_error(const std::string& holder_path) {
  return std::string(kSharedIdText) + ": " + holder_path;
}

std::optional<size_t> holder_elsewhere(const std::vector<TrackedFile>& tracked,
                                       const std::vector<size_t>& holders, const std::string& path) {
  const std::string key = path_key(path);
  for (size_t pos : holders)
    if (pos < tracked.size() && path_key(tracked[pos].path) != key) return pos;
  return std::nullopt;
}

bool settle_loaded_server_ids(std::vector<TrackedFile>& tracked) {
  bool changed = false;
  // server id -> path key of the first entry holding it
  std::unordered_map<std::string, std::string> owner;
  for (TrackedFile& f : tracked) {
    if (!f.server_file_id) continue;
    const std::string key = path_key(f.path);
    bool keep = !f.server_file_id->empty();
    if (keep) {
      auto [it, first] = owner.emplace(*f.server_file_id, key);
      keep = first || it->second == key;
    }
    if (keep) continue;
    f.server_file_id.reset();
    f.synced_hash.reset();
    changed = true;
  }
  return changed;
}

}  // namespace lantara
