/*
 * Finds a record by id; growing or shrinking files can invalidate the returned pointer.
 */
#include "api/mock_store.h"

namespace lantara {

ServerFile* MockStore::find(const std::string& id) {
  for (auto& f : files)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace lantara
