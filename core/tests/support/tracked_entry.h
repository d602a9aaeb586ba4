#pragma once
// A tracked entry built from what is on disk now, for tests that start from a known entry.
#include <gtest/gtest.h>

#include <string>

#include "identity/file_identity.h"
#include "sync/tracked_entry.h"

namespace lantara::test {

inline TrackedFile tracked_entry_from_disk(const std::string& path, std::string state,
                                           std::string updated_at) {
  auto facts = scan_file(path);
  if (!facts) {
    ADD_FAILURE() << "scan " << path << ": " << facts.error();
    FileFacts none;
    none.path = path;
    return new_tracked_entry(none, std::move(state), std::move(updated_at));
  }
  return new_tracked_entry(*facts, std::move(state), std::move(updated_at));
}

}  // namespace lantara::test
