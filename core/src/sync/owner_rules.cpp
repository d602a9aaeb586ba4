#include "sync/owner_rules.h"

#include "sync/state_rules.h"

namespace lantara {

bool new_file_held(const LocalDb& db, const TrackedIndex& index, const std::string& path) {
  if (!session_user_of(db.session)) return false;
  const std::optional<std::string> parent = parent_key(path);
  if (!parent) return false;
  const PathBindLocal* inner = nullptr;
  size_t inner_len = 0;
  for (const PathBindLocal& b : db.binds) {
    if (b.kind != "folder") continue;
    const std::string bk = path_key(b.path);
    if ((bk == *parent || key_is_below(*parent, bk)) && (!inner || bk.size() > inner_len)) {
      inner = &b;
      inner_len = bk.size();
    }
  }
  if (inner) return held_for_owner(inner->user_id, db.session);
  const std::vector<size_t> beside = index.by_parent_key(*parent);
  if (beside.empty()) return false;
  for (size_t pos : beside)
    if (!held_for_owner(db.tracked[pos].user_id, db.session)) return false;
  return true;
}

size_t held_bind_count(const LocalDb& db) {
  size_t n = 0;
  for (const PathBindLocal& b : db.binds)
    if (held_for_owner(b.user_id, db.session)) ++n;
  return n;
}

}  // namespace lantara
