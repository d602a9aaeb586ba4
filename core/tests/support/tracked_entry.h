#pragma once
// A tracked entry built from what is on disk now, for tests that start from a known entry.
#include <gtest/gtest.h>

#include <string>

#include "identity/file_identity.h"
#include "sync/local_store.h"
#include "util/uuid.h"

namespace lantara::test {

inline TrackedFile tracked_entry_from_disk(const std::string& path, std::string state,
                                           std::string updated_at) {
  TrackedFile f;
  f.local_id = new_local_id();
  f.path = path;
  f.state = std::move(state);
  f.updated_at = std::move(updated_at);
  auto facts = scan_file(path);
  if (!facts) {
    ADD_FAILURE() << "scan " << path << ": " << facts.error();
    return f;
  }
  f.original_name = facts->name;
  f.volume_serial = facts->volume_serial;
  f.file_index = facts->file_index;
  f.content_hash = facts->content_hash;
  f.size = facts->size;
  f.mtime_ms = facts->mtime_ms;
  return f;
}

}  // namespace lantara::test
