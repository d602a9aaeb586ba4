/*
 * Keeps lookup tables from ids, file identity, server id, path key and parent key to positions in
 * a caller's vector of tracked files, so a lookup gives back positions and not entries. The caller
 * must report each change to that vector through add, remove or replace, or call rebuild, because
 * the tables hold no link to it. Binds have their own table, filled separately by rebuild_binds
 * and bind_added.
 */
#include "sync/tracked_index.h"

#include "sync/state_rules.h"

namespace lantara {

// Leaves path_moves_ and the bind table as they were; only the tables and counter derived from
// tracked files start again.
void TrackedIndex::rebuild(const std::vector<TrackedFile>& tracked) {
  by_id_.clear();
  by_identity_.clear();
  by_server_id_.clear();
  by_path_.clear();
  by_parent_.clear();
  waiting_.clear();
  unlinked_ = 0;
  for (size_t i = 0; i < tracked.size(); ++i) add(i, tracked[i]);
}

void TrackedIndex::add(size_t pos, const TrackedFile& f) {
  put(by_id_, f.local_id, pos);
  put(by_identity_, std::make_pair(f.volume_serial, f.file_index), pos);
  if (f.server_file_id) put(by_server_id_, *f.server_file_id, pos);
  put(by_path_, path_key(f.path), pos);
  if (auto parent = parent_key(f.path)) put(by_parent_, *parent, pos);
  if (f.state == kStateWaiting) waiting_.insert(pos);
  if (!f.server_file_id) ++unlinked_;
}

// Keys are computed again from f, so f must hold the values it had when added; otherwise old
// positions stay behind and unlinked_ drifts. Other positions are not shifted.
void TrackedIndex::remove(size_t pos, const TrackedFile& f) {
  drop(by_id_, f.local_id, pos);
  drop(by_identity_, std::make_pair(f.volume_serial, f.file_index), pos);
  if (f.server_file_id) drop(by_server_id_, *f.server_file_id, pos);
  drop(by_path_, path_key(f.path), pos);
  if (auto parent = parent_key(f.path)) drop(by_parent_, *parent, pos);
  waiting_.erase(pos);
  if (!f.server_file_id) --unlinked_;
}

// The old entry must go first, while its keys can still be derived. If an entry gains a server id
// with unlinked_ at 3, remove makes it 2 and add leaves it there.
void TrackedIndex::replace(size_t pos, const TrackedFile& old_entry, const TrackedFile& new_entry) {
  // Compares the raw paths, so a change that yields the same path key still counts.
  if (old_entry.path != new_entry.path) ++path_moves_;
  remove(pos, old_entry);
  add(pos, new_entry);
}

namespace {
template <class Map, class Key>
std::optional<size_t> first_of(const Map& m, const Key& k) {
  auto it = m.find(k);
  if (it == m.end() || it->second.empty()) return std::nullopt;
  return *it->second.begin();
}
template <class Map>
std::vector<size_t> all_of(const Map& m, const std::string& k) {
  auto it = m.find(k);
  if (it == m.end()) return {};
  return std::vector<size_t>(it->second.begin(), it->second.end());
}
}  // namespace

std::optional<size_t> TrackedIndex::first_by_id(const std::string& local_id) const {
  return first_of(by_id_, local_id);
}
std::vector<size_t> TrackedIndex::by_id(const std::string& local_id) const { return all_of(by_id_, local_id); }
std::optional<size_t> TrackedIndex::first_by_identity(uint32_t volume_serial, uint64_t file_index) const {
  return first_of(by_identity_, std::make_pair(volume_serial, file_index));
}
std::optional<size_t> TrackedIndex::first_by_server_id(const std::string& server_id) const {
  return first_of(by_server_id_, server_id);
}
std::vector<size_t> TrackedIndex::by_server_id(const std::string& server_id) const {
  return all_of(by_server_id_, server_id);
}
std::vector<size_t> TrackedIndex::by_path_key(const std::string& key) const { return all_of(by_path_, key); }
std::vector<size_t> TrackedIndex::by_parent_key(const std::string& key) const {
  return all_of(by_parent_, key);
}
// Tests for the key alone, without looking at the positions under it as first_of does.
bool TrackedIndex::has_parent_key(const std::string& key) const { return by_parent_.count(key) > 0; }
bool TrackedIndex::has_path_key(const std::string& key) const { return by_path_.count(key) > 0; }

void TrackedIndex::rebuild_binds(const std::vector<PathBindLocal>& binds) {
  bind_by_path_.clear();
  bind_by_path_.reserve(binds.size());
  // Ascending order makes the lowest position win when binds share a path key: with 0 and 2 equal,
  // lookups give 0.
  for (size_t i = 0; i < binds.size(); ++i) bind_added(i, binds[i]);
}

void TrackedIndex::bind_added(size_t pos, const PathBindLocal& bind) {
  bind_by_path_.emplace(path_key(bind.path), pos);  // an earlier bind of the path stays first
}

std::optional<size_t> TrackedIndex::first_bind_by_path_key(const std::string& key) const {
  auto it = bind_by_path_.find(key);
  if (it == bind_by_path_.end()) return std::nullopt;
  return it->second;
}

}  // namespace lantara
