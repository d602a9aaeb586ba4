#pragma once
// Look-ups of the tracked list by local_id, identity, path key, parent-folder key and server id
// that keep the "first in list order" meaning of a linear scan. Entries are never removed from
// the tracked list, so positions are stable and each key maps to an ordered set of positions.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/local_store.h"

namespace lantara {

class TrackedIndex {
 public:
  void rebuild(const std::vector<TrackedFile>& tracked);
  void add(size_t pos, const TrackedFile& f);
  // Moves the keys of position pos from the old entry's to the new entry's.
  void replace(size_t pos, const TrackedFile& old_entry, const TrackedFile& new_entry);

  std::optional<size_t> first_by_id(const std::string& local_id) const;
  std::vector<size_t> by_id(const std::string& local_id) const;
  std::optional<size_t> first_by_identity(uint32_t volume_serial, uint64_t file_index) const;
  std::optional<size_t> first_by_server_id(const std::string& server_id) const;
  std::vector<size_t> by_server_id(const std::string& server_id) const;
  std::vector<size_t> by_path_key(const std::string& key) const;
  // Entries whose path's parent folder has this key.
  std::vector<size_t> by_parent_key(const std::string& key) const;
  bool has_parent_key(const std::string& key) const;
  bool has_path_key(const std::string& key) const;
  // Positions of the entries in "menunggu", in list order: the dispatcher looks for due files
  // among them instead of walking every synced entry before them.
  const std::set<size_t>& waiting() const { return waiting_; }
  // Entries without a server id (linking has something to do only while there are some).
  size_t unlinked() const { return unlinked_; }
  // Counts the changes that moved an entry to another path: a file no longer tracked at its old
  // path may be there for discovery to find again.
  uint64_t path_moves() const { return path_moves_; }

  // The binds by path key, each key to its first bind in list order (binds are never removed
  // either): binding a folder looks up each of its files without a table of every bind.
  void rebuild_binds(const std::vector<PathBindLocal>& binds);
  void bind_added(size_t pos, const PathBindLocal& bind);
  std::optional<size_t> first_bind_by_path_key(const std::string& key) const;

 private:
  struct IdentityHash {
    size_t operator()(const std::pair<uint32_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.second * 0x9E3779B97F4A7C15ull ^ k.first);
    }
  };
  using Positions = std::set<size_t>;
  template <class Map, class Key>
  static void put(Map& m, const Key& k, size_t pos) { m[k].insert(pos); }
  template <class Map, class Key>
  static void drop(Map& m, const Key& k, size_t pos) {
    auto it = m.find(k);
    if (it == m.end()) return;
    it->second.erase(pos);
    if (it->second.empty()) m.erase(it);
  }
  void remove(size_t pos, const TrackedFile& f);

  std::unordered_map<std::string, Positions> by_id_;
  std::unordered_map<std::pair<uint32_t, uint64_t>, Positions, IdentityHash> by_identity_;
  std::unordered_map<std::string, Positions> by_server_id_;
  std::unordered_map<std::string, Positions> by_path_;
  std::unordered_map<std::string, Positions> by_parent_;
  std::unordered_map<std::string, size_t> bind_by_path_;
  std::set<size_t> waiting_;
  size_t unlinked_ = 0;
  uint64_t path_moves_ = 0;
};

}  // namespace lantara
