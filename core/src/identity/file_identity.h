#pragma once
// File identity, metadata and scanning: plain blocking functions, no state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace lantara {

// (volume_serial, file_index): survives renames and moves on one file system and changes of
// content. On Linux the volume is st_dev folded into 32 bits and the index is st_ino mixed with
// a reuse discriminator (birth time or inode generation), because ext4 hands a freed inode
// number to the next new file at once.
struct FileIdentity {
  uint32_t volume_serial = 0;
  uint64_t file_index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileMeta {
  uint64_t size = 0;
  int64_t mtime_ms = 0;
};

struct FileFacts {
  std::string path;
  std::string name;
  uint32_t volume_serial = 0;
  uint64_t file_index = 0;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  std::string content_hash;
};

// Where find_by_file_id may look besides the hint's own folder.
struct IdentitySearch {
  // Likely new places (for example the new side of a rename the watcher saw), tried first.
  std::vector<std::string> candidates;
  // Folders searched recursively (bound and watched folders); only those on the same device.
  std::vector<std::string> roots;
  // Bound on the number of directory entries looked at over all roots.
  size_t max_entries = 200000;
};

Expected<FileIdentity, std::string> file_identity(const std::string& path);

// What one look at a path (following links) tells: whether it is a regular file, its identity
// and its size and time (none for a directory), all from a single statx call.
struct FileProbe {
  bool regular = false;
  std::optional<FileIdentity> identity;
  std::optional<FileMeta> meta;
};
FileProbe probe_file(const std::string& path);

// Finds the file with this identity again after a rename or move. Error "Volume tidak dikenal"
// for a hint that is not an absolute path (nothing is touched then); none when not found.
Expected<std::optional<std::string>, std::string> find_by_file_id(const std::string& hint_path,
                                                                  uint32_t volume_serial,
                                                                  uint64_t file_index,
                                                                  const IdentitySearch& where = {});

// Size and modification time, following links; none for a directory or when unreadable.
std::optional<FileMeta> read_file_meta(const std::string& path);

// A regular file (S_ISREG after following links).
bool is_regular_file(const std::string& path);

// The last component (a trailing "/" ignored), invalid UTF-8 replaced; "file" when none.
std::string file_name_of(const std::string& path);

// The parent folder, or none for a path without one ("/", "name", "").
std::optional<std::string> parent_dir(const std::string& path);

Expected<FileFacts, std::string> scan_file(const std::string& path);

std::vector<std::string> keep_regular_files(const std::vector<std::string>& paths);

}  // namespace lantara
