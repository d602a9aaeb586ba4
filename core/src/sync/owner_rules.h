#pragma once
// Whose binds and files the engine may work on. Several portal users may share one desktop
// account; each bind and tracked file belongs to the user who was signed in when it was made.
// While another user is signed in, nothing of them is created, uploaded, pulled, linked or
// registered: a request would carry that user's token into the other user's files. Where either
// user is not known (the profile could not be read), nothing is held.
#include <optional>
#include <string>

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

// A file that is not tracked yet belongs where it appeared: to the innermost folder bind holding
// it, else to the tracked files beside it. Held when every such owner is held; a file with no
// such place is not held.
bool new_file_held(const LocalDb& db, const TrackedIndex& index, const std::string& path);

// How many binds the stored session holds back.
size_t held_bind_count(const LocalDb& db);

}  // namespace lantara
