#pragma once
// Whose binds and files the engine may work on. Several portal users may share one desktop
// account; each bind and tracked file belongs to the user who was signed in when it was made.
// While another user is signed in, nothing of them is created, uploaded, pulled, linked or
// registered: a request would carry that user's token into the other user's files. Where either
// user is not known (the profile could not be read), nothing is held.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/local_store.h"
#include "sync/tracked_index.h"

namespace lantara {

// The stored session's user; an empty id (a profile without one) is no more known than none.
inline std::optional<std::string> session_user_of(const std::optional<SessionData>& session) {
  if (!session || !session->user_id || session->user_id->empty()) return std::nullopt;
  return session->user_id;
}

inline bool held_for_owner(const std::optional<std::string>& owner,
                           const std::optional<SessionData>& session) {
  const std::optional<std::string> user = session_user_of(session);
  return owner && !owner->empty() && user && *owner != *user;
}

// Whose place a file that is not tracked yet appeared in: the innermost folder bind holding it,
// else the tracked files beside it. Held when every such owner is held; a file with no such
// place is not held. Made once for many paths under the db lock (the folder binds are read once,
// each folder's neighbours looked at once).
class NewFilePlaces {
 public:
  NewFilePlaces(const LocalDb& db, const TrackedIndex& index);
  bool held(const std::string& path);

 private:
  const LocalDb& db_;
  const TrackedIndex& index_;
  bool active_ = false;  // a known user is signed in
  std::vector<std::pair<std::string, const PathBindLocal*>> folders_;  // (path key, bind)
  std::unordered_map<std::string, bool> by_parent_;  // parent key -> held
};

// How many binds the stored session holds back.
size_t held_bind_count(const LocalDb& db);

}  // namespace lantara
