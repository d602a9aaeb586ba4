#pragma once
#include <string>

#include "identity/file_identity.h"
#include "store/local_store.h"

namespace lantara {

// A new tracked entry, with a fresh local id, for a file just scanned.
TrackedFile new_tracked_entry(const FileFacts& facts, std::string state, std::string updated_at);

}  // namespace lantara
