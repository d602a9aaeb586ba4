#pragma once
// The journal beside local.json: one line per change of the local database, so that a change is
// on disk after one small append and one fdatasync instead of a rewrite of the whole file.
// local.json stays the complete state as of the last checkpoint; loading reads it and replays
// the journal over it. A reader of local.json alone sees a valid, older state.
//
// A line: 16 hexadecimal digits (the first 64 bits of the payload's SHA-256), a blank, the
// payload, a line feed. The first line names the local.json the journal follows:
//   {"base": {"sha256": hex of the file's bytes, "size": bytes}}, or {"base": null} (no file)
// and the journal is replayed only over that file; one that names another is kept aside. The
// lines are written in place into room allocated beforehand (a flush then seldom has a size or
// a block to commit): the first zero byte ends the journal. A journal without that first
// line (an older one, appended to) is replayed over whatever local.json there is.
// The payloads of the other lines are one compact JSON object each; its members, each optional:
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

// The first line of a journal that follows this local.json.
std::string journal_header_record(const LocalFileBase& base);
// Bytes of the records in a journal file: after its first line when that names a local.json,
// up to its zero room. 0 when there is no file.
uint64_t journal_record_bytes(const std::filesystem::path& journal);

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
  // Damage in the middle of the journal, or a journal that follows another local.json: the
  // records before the damage were applied (none of a journal of another file), the file was
  // moved aside; the text says what and where (Indonesian, for the log).
  std::optional<std::string> problem;
  LocalFileBase base;       // the local.json that was read
  bool journal_current = false;  // a journal naming that file is in place (nothing to rewrite)
};

// Reads local.json (kept aside when unusable, as load_local does) and replays its journal.
// `repair` false: a look that changes no file (a torn tail is left, damage is not moved aside),
// for a reader beside a running engine.
LoadedState load_state(const std::filesystem::path& local_json, bool repair = true);

// The journal file: records written in place by one writer after its last one, into room made
// ahead in growing pieces (allocated, reading as zeros), flushed with fdatasync.
class JournalFile {
 public:
  JournalFile() = default;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  ~JournalFile();
  // Opens an existing journal to write after its last line. nullopt = ok, else the OS text.
  std::optional<std::string> open(const std::filesystem::path& p);
  bool is_open() const { return fd_ >= 0; }
  std::optional<std::string> append(std::string_view bytes);
  std::optional<std::string> sync();
  // append and sync in one: a write into room made earlier is flushed by itself (only its own
  // range, no size to commit), which costs less than a write and a flush of the whole file.
  std::optional<std::string> append_durable(std::string_view bytes);
  // A new journal for p in two steps: prepare writes `head` (its first line and any records)
  // and room after it into p's temporary file and flushes it; install renames it over p,
  // flushes the folder and writes to it from then on.
  std::optional<std::string> prepare(const std::filesystem::path& p, std::string_view head);
  std::optional<std::string> install();
  // Both steps at once.
  std::optional<std::string> replace(const std::filesystem::path& p, std::string_view head);
  // Bytes of records after the first line (the header).
  uint64_t size() const { return end_ - header_; }
  // Every byte written to the files so far, the zero room included.
  uint64_t bytes_written() const { return written_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  // Makes room for n more bytes after the end.
  std::optional<std::string> reserve(int fd, uint64_t& room, uint64_t end, uint64_t n);
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t end_ = 0;     // where the next line goes
  uint64_t header_ = 0;  // length of the first line
  uint64_t room_ = 0;    // the file's size: zero bytes from end_ to here
  uint64_t written_ = 0;
  // The prepared file, not yet renamed.
  int next_fd_ = -1;
  std::filesystem::path next_tmp_, next_path_;
  uint64_t next_end_ = 0, next_header_ = 0, next_room_ = 0;
};

}  // namespace lantara
