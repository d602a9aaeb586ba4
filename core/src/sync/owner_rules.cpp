#include "sync/owner_rules.h"

#include "sync/state_rules.h"

namespace lantara {

NewFilePlaces::NewFilePlaces(const LocalDb& db, const TrackedIndex& index)
    : db_(db), index_(index), active_(session_user_of(db.session).has_value()) {
  if (!active_) return;
  for (const PathBindLocal& b : db.binds)
    if (b.kind == "folder") folders_.emplace_back(path_key(b.path), &b);
}

bool NewFilePlaces::held(const std::string& path) {
  if (!active_) return false;
  const std::optional<std::string> parent = parent_key(path);
  if (!parent) return false;
  auto [it, fresh] = by_parent_.try_emplace(*parent, false);
  if (!fresh) return it->second;
  const PathBindLocal* inner = nullptr;
  size_t inner_len = 0;
  for (const auto& [key, bind] : folders_) {
    if ((key == *parent || key_is_below(*parent, key)) && (!inner || key.size() > inner_len)) {
      inner = bind;
      inner_len = key.size();
    }
  }
  if (inner) {
    it->second = held_for_owner(inner->user_id, db_.session);
  } else {
    const std::vector<size_t> beside = index_.by_parent_key(*parent);
    bool all = !beside.empty();
    for (size_t pos : beside) {
      if (held_for_owner(db_.tracked[pos].user_id, db_.session)) continue;
      all = false;
      break;
    }
    it->second = all;
  }
  return it->second;
}

size_t held_bind_count(const LocalDb& db) {
  size_t n = 0;
  for (const PathBindLocal& b : db.binds)
    if (held_for_owner(b.user_id, db.session)) ++n;
  return n;
}

}  // namespace lantara
