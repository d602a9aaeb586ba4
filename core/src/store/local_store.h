#pragma once
// local.json: the desktop's local database (session, tracked files, binds, paused flag).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/records.h"
#include "util/expected.h"

namespace lantara {

struct SessionData {
  std::string access_token;  // plain in memory, protected in the file
  std::optional<std::string> refresh_token;
  std::optional<int64_t> expires_at;  // seconds since the epoch
  std::optional<std::string> user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> opd_id;
  std::optional<std::string> opd_name;

  // New session from a token answer, carrying over what it lacks from the previous session.
  static SessionData from_tokens(const TokenSet& tokens, const std::optional<UserInfo>& user,
                                 const std::optional<SessionData>& previous);
  // Same with an explicit clock (seconds since the epoch), for tests.
  static SessionData from_tokens_at(int64_t now_secs, const TokenSet& tokens,
                                    const std::optional<UserInfo>& user,
                                    const std::optional<SessionData>& previous);
  bool operator==(const SessionData&) const = default;
};

struct TrackedFile {
  std::string local_id;
  std::optional<std::string> server_file_id;
  std::string path;
  std::string original_name;
  uint32_t volume_serial = 0;
  uint64_t file_index = 0;
  std::string content_hash;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
  std::string state;  // "menunggu" | "mengunggah" | "tersinkron" | "gagal" | "hilang"
  std::optional<std::string> last_error;
  std::string updated_at;
  std::optional<std::string> synced_hash;
  std::optional<int64_t> server_rev;
  uint32_t attempts = 0;
  int64_t next_retry_at = 0;
  std::optional<std::string> last_synced_at;
  // The user signed in when the file was bound (none: not known). While another user is signed
  // in, nothing of the file is sent or fetched.
  std::optional<std::string> user_id;
  bool operator==(const TrackedFile&) const = default;
};

struct PathBindLocal {
  std::string local_id;
  std::optional<std::string> server_bind_id;
  std::string kind;  // "folder" | "file"
  std::string path;
  std::optional<std::string> label;
  // The user signed in when the bind was made (none: not known).
  std::optional<std::string> user_id;
  bool operator==(const PathBindLocal&) const = default;
};

struct LocalDb {
  std::optional<SessionData> session;
  std::vector<TrackedFile> tracked;
  std::vector<PathBindLocal> binds;
  bool sync_paused = false;

  const TrackedFile* find_by_identity(uint32_t volume_serial, uint64_t file_index) const;
  TrackedFile* find_by_identity(uint32_t volume_serial, uint64_t file_index);
  bool operator==(const LocalDb&) const = default;
};

// The file's pretty form with every key, tokens written exactly as they are in `db` (no
// protection here, so two equal databases give equal texts). Fails on text that is not UTF-8.
Expected<std::string, std::string> serialize_local(const LocalDb& db);
// The session as the file holds it: both tokens protected. Error = no key could be had.
Expected<SessionData, std::string> protected_session(const SessionData& session);
// Strict reading rules only: no token unprotection, no state fix-up. Error = why it was rejected.
Expected<LocalDb, std::string> parse_local(std::string_view text);

// data_home()/local.json. Missing: empty db. Unreadable or rejected: the file is first renamed
// to "local.json.corrupt-<UTC time>" so the next save cannot destroy it, then the empty db.
// Tokens are unprotected; "mengunggah" entries come back as "menunggu".
LocalDb load_local();
LocalDb load_local_from(const std::filesystem::path& file);

// Which local.json a read found: the journal beside it names the one it follows, so that it is
// never replayed over another.
struct LocalFileBase {
  enum class Kind { Missing, Read, Unusable } kind = Kind::Missing;
  std::string sha256;  // of the file's bytes (Read only)
  uint64_t size = 0;
  bool operator==(const LocalFileBase&) const = default;
};

// The two halves of load_local_from, for a caller that applies its journal in between:
// the file as stored (tokens protected, states as written; none when the folder belongs to
// another user), and the fix-ups of loading. `base`, when given, receives which file was read.
std::optional<LocalDb> read_local_file(const std::filesystem::path& file,
                                       LocalFileBase* base = nullptr);
void finish_loaded(LocalDb& db);
// Renames an unusable state file to "<name>.corrupt-<UTC time>"; the new path, or empty.
std::filesystem::path keep_aside(const std::filesystem::path& file);

// Writes local.json.tmp (new, 0600, fsynced), renames it over local.json (copying when the
// rename is refused) and fsyncs the folder. nullopt = ok, else the error text.
std::optional<std::string> save_local(const LocalDb& db);
using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
// The same against an explicit file (a missing folder is made, 0700); rename replaceable for tests.
std::optional<std::string> save_local_to(const std::filesystem::path& file, const LocalDb& db,
                                         const RenameFn& rename = {});

// A save in two steps: begin writes the whole text into the temporary file in pieces (the
// caller may hold the database's lock: nothing is flushed), commit flushes, renames and
// flushes the folder without it. Dropped without commit, the temporary file is removed.
class LocalFileWrite {
 public:
  static Expected<LocalFileWrite, std::string> begin(const std::filesystem::path& file,
                                                      const LocalDb& db);
  std::optional<std::string> commit(const RenameFn& rename = {});
  // commit in its two halves, for a caller with a step of its own in between: flush (the
  // temporary file complete on disk; then base() names it) and publish (renamed, folder flushed).
  std::optional<std::string> flush();
  std::optional<std::string> publish(const RenameFn& rename = {});
  const LocalFileBase& base() const { return base_; }
  // Told "checkpoint:written" (flushed, not renamed) and "checkpoint:renamed"; crash tests stop
  // the process there.
  std::function<void(const char*)> on_step;
  LocalFileWrite(LocalFileWrite&& o) noexcept;
  LocalFileWrite& operator=(LocalFileWrite&&) = delete;
  ~LocalFileWrite();

 private:
  LocalFileWrite() = default;
  std::filesystem::path file_;
  std::filesystem::path tmp_;
  int fd_ = -1;
  LocalFileBase base_;
};

}  // namespace lantara
