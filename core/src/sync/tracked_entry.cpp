/*
 * Turns one scan's facts into a tracked entry under a newly made local id; fields not assigned
 * here, such as server_file_id, keep their TrackedFile defaults.
 */
#include "sync/tracked_entry.h"

#include "util/uuid.h"

namespace lantara {

TrackedFile new_tracked_entry(const FileFacts& facts, std::string state, std::string updated_at) {
  TrackedFile f;
  f.local_id = new_local_id();
  f.path = facts.path;
  f.original_name = facts.name;
  f.volume_serial = facts.volume_serial;
  f.file_index = facts.file_index;
  f.content_hash = facts.content_hash;
  f.size = facts.size;
  f.mtime_ms = facts.mtime_ms;
  f.state = std::move(state);
  f.updated_at = std::move(updated_at);
  return f;
}

}  // namespace lantara
