#pragma once
// The journal beside local.json: one line per change of the local database, so that a change is
// on disk after one small append and one fdatasync instead of a rewrite of the whole file.
// local.json stays the complete state as of the last checkpoint; loading reads it and replays
// the journal over it. A reader of local.json alone sees a valid, older state.
//
// A line: 16 hexadecimal digits (the first 64 bits of the payload's SHA-256), a blank, the
// payload, a line feed. The payload is one compact JSON object; its members, each optional:
//   "t": [{"@": position, <fields of a tracked entry that changed>}, ...]  (a position equal to
//        the list's length appends a whole entry)
//   "b": [{"@": position, <the whole bind>}, ...]                          (same rule)
//   "s": the stored session (tokens protected) or null
//   "pull": {"id": local id, "hash": content hash, "rev": revision or null}: content about to be
//        renamed over a tracked file
//   "pull_end": [local id, ...]: those pulls are over (their result, if any, is in "t")
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/local_store.h"

namespace lantara {

struct PullIntent {
  std::string local_id;
  std::string hash;
  std::optional<int64_t> rev;
  bool operator==(const PullIntent&) const = default;
};

// "local.journal" beside the given local.json.
std::filesystem::path journal_path_for(const std::filesystem::path& local_json);

// One line of the journal for this payload.
std::string frame_journal_record(std::string_view payload);
class JsonTextWriter;
// The "pull" member of a payload, and a whole record holding only it.
void write_pull_member(JsonTextWriter& w, const PullIntent& p);
std::string journal_pull_record(const PullIntent& p);

// Applies one payload to a database as stored (tokens protected) and to the open pulls, whole or
// not at all. Error = why it does not apply.
std::optional<std::string> apply_journal_record(std::string_view payload, LocalDb& db,
                                                std::vector<PullIntent>& pulls);

struct LoadedState {
  LocalDb db;  // finished as load_local finishes it
  std::vector<PullIntent> pulls;  // pulls whose end was not recorded, oldest first
  size_t records = 0;             // journal records applied
  bool torn_tail = false;         // an incomplete last record was dropped (and cut off the file)
  // Damage in the middle of the journal: the records before it were applied, the file was moved
  // aside; the text says where (Indonesian, for the log).
  std::optional<std::string> problem;
};

// Reads local.json (kept aside when unusable, as load_local does) and replays its journal.
// `repair` false: a look that changes no file (a torn tail is left, damage is not moved aside),
// for a reader beside a running engine.
LoadedState load_state(const std::filesystem::path& local_json, bool repair = true);

// The journal file: appends by one writer, flushed with fdatasync.
class JournalFile {
 public:
  JournalFile() = default;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  ~JournalFile();
  // Opens (creating, 0600) for appending. nullopt = ok, else the OS text.
  std::optional<std::string> open(const std::filesystem::path& p);
  bool is_open() const { return fd_ >= 0; }
  std::optional<std::string> append(std::string_view bytes);
  std::optional<std::string> sync();
  // Puts a new journal holding `bytes` in place of the old one at p (written beside it, flushed,
  // renamed, folder flushed) and appends to it from then on.
  std::optional<std::string> replace(const std::filesystem::path& p, std::string_view bytes);
  uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace lantara
