#pragma once
// Which server ids a tracked file may take. A portal can hand out one id for two different files
// (one record per file name, or one fixed id for every create) or an empty id; taking such an id
// would send one file's content into another's record and pull it back over the other file.
// Pure functions, no engine state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/local_store.h"

namespace lantara {

// Text of the failure of a file whose create answer named an id another file holds.
inline constexpr const char* kSharedIdText = "Server memberi id file yang sudah dipakai file lain";
// A create answered without a usable id: retried with growing delays, "gagal" after the last try.
inline constexpr const char* kCreateWithoutIdText = "Server tidak memberi id untuk file baru";
inline constexpr uint32_t kCreateWithoutIdTries = 4;

// last_error of a file denied an id that the file at `holder_path` holds.
std::string shared_id_error(const std::string& holder_path);

// Among the entries at `holders` (positions in `tracked` of the entries holding one server id),
// the first that is another file than the one at `path`. Entries of the same path are the same
// file (a healthy entry and earlier failure entries of one path share its server file).
std::optional<size_t> holder_elsewhere(const std::vector<TrackedFile>& tracked,
                                       const std::vector<size_t>& holders, const std::string& path);

// Read back from local.json written before ids were checked: an empty server id is no id, and an
// id held by entries of several files stays with the first of them; the others lose it (and the
// synced hash that came with it), so their next upload creates their own server file.
// True when anything changed.
bool settle_loaded_server_ids(std::vector<TrackedFile>& tracked);

}  // namespace lantara
