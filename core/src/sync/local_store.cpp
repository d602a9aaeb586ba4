/*
 * Keeps the client's state, a LocalDb holding the session, tracked files, binds and pause flag, as
 * JSON in local.json. Saving works on a copy: its tokens are protected, the whole is turned into
 * text, the text goes to a temporary file beside the target, and a rename puts it in place.
 * Loading runs the other way, from bytes through a strict parse to unprotected tokens. A load
 * reports no error to its caller: a file that cannot be read or parsed is moved aside and an empty
 * LocalDb comes back. The session builders and identity lookups work in memory only.
 */
#include "sync/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "api/config.h"
#include "sync/token_protect.h"
#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/time.h"

namespace lantara {
namespace fs = std::filesystem;

SessionData SessionData::from_tokens(const TokenSet& tokens, const std::optional<UserInfo>& user,
                                     const std::optional<SessionData>& previous) {
  return from_tokens_at(now_secs(), tokens, user, previous);
}

// Builds the session from a token answer, filling gaps from the previous session. An answer
// without a refresh token keeps the previous one, so a renewal does not lose it. The expiry is not
// carried over, because it belonged to the old access token: with now 1000 and expires_in 3600 it
// becomes 4600, and without expires_in it stays unset.
SessionData SessionData::from_tokens_at(int64_t now, const TokenSet& tokens,
                                        const std::optional<UserInfo>& user,
                                        const std::optional<SessionData>& previous) {
  SessionData s;
  s.access_token = tokens.access_token;
  s.refresh_token = tokens.refresh_token ? tokens.refresh_token
                                         : (previous ? previous->refresh_token : std::nullopt);
  // A server may send any lifetime up to 2^64 - 1: pin instead of overflowing.
  if (tokens.expires_in) s.expires_at = saturating_add(now, *tokens.expires_in);
  // Id and display name are taken as a pair from one source, so a new id is never shown with the
  // previous name.
  if (user) {
    s.user_id = user->user_id;
    s.display_name = user->display_name;
  } else if (previous) {
    s.user_id = previous->user_id;
    s.display_name = previous->display_name;
  }
  // Unlike the pair above, each of these two falls back to the previous session on its own when
  // the user record lacks it.
  s.opd_id = user && user->opd_id ? user->opd_id : (previous ? previous->opd_id : std::nullopt);
  s.opd_name =
      user && user->opd_name ? user->opd_name : (previous ? previous->opd_name : std::nullopt);
  return s;
}

// Linear search; the first entry matching both numbers wins. The pointer is into `tracked` itself,
// so do not hold it across a change of that list.
const TrackedFile* LocalDb::find_by_identity(uint32_t volume_serial, uint64_t file_index) const {
  for (const auto& t : tracked)
    if (t.volume_serial == volume_serial && t.file_index == file_index) return &t;
  return nullptr;
}

TrackedFile* LocalDb::find_by_identity(uint32_t volume_serial, uint64_t file_index) {
  for (auto& t : tracked)
    if (t.volume_serial == volume_serial && t.file_index == file_index) return &t;
  return nullptr;
}

namespace {

template <class T>
OrderedJson opt(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Writes the tokens as they stand in the record; save_local_to has to protect them before this
// runs.
OrderedJson to_json(const SessionData& s) {
  OrderedJson o = OrderedJson::object();
  o["access_token"] = s.access_token;
  o["refresh_token"] = opt(s.refresh_token);
  o["expires_at"] = opt(s.expires_at);
  o["user_id"] = opt(s.user_id);
  o["display_name"] = opt(s.display_name);
  o["opd_id"] = opt(s.opd_id);
  o["opd_name"] = opt(s.opd_name);
  return o;
}

// The keys must match those in read_tracked. A required key renamed on one side only makes
// parse_local refuse the whole document, and the loader then starts empty.
OrderedJson to_json(const TrackedFile& t) {
  OrderedJson o = OrderedJson::object();
  o["local_id"] = t.local_id;
  o["server_file_id"] = opt(t.server_file_id);
  o["path"] = t.path;
  o["original_name"] = t.original_name;
  o["volume_serial"] = t.volume_serial;
  o["file_index"] = t.file_index;
  o["content_hash"] = t.content_hash;
  o["size"] = t.size;
  o["mtime_ms"] = t.mtime_ms;
  o["state"] = t.state;
  o["last_error"] = opt(t.last_error);
  o["updated_at"] = t.updated_at;
  o["synced_hash"] = opt(t.synced_hash);
  o["server_rev"] = opt(t.server_rev);
  o["attempts"] = t.attempts;
  o["next_retry_at"] = t.next_retry_at;
  o["last_synced_at"] = opt(t.last_synced_at);
  return o;
}

OrderedJson to_json(const PathBindLocal& b) {
  OrderedJson o = OrderedJson::object();
  o["local_id"] = b.local_id;
  o["server_bind_id"] = opt(b.server_bind_id);
  o["kind"] = b.kind;
  o["path"] = b.path;
  o["label"] = opt(b.label);
  return o;
}

// Keeps the first reading error; later reads of the same record are then ignored.
struct Reader {
  std::string err;
  // A failed read yields a default value, so the record readers need no check after each field.
  // What they return counts only once parse_local has found `err` empty.
  template <class T>
  T take(Expected<T, std::string> r) {
    if (!r) {
      if (err.empty()) err = r.error();
      return T{};
    }
    return std::move(*r);
  }
};

SessionData read_session(const OrderedJson& o, Reader& rd) {
  SessionData s;
  s.access_token = rd.take(sj::req_string(o, "access_token"));
  s.refresh_token = rd.take(sj::opt_string(o, "refresh_token"));
  s.expires_at = rd.take(sj::opt_i64(o, "expires_at"));
  s.user_id = rd.take(sj::opt_string(o, "user_id"));
  s.display_name = rd.take(sj::opt_string(o, "display_name"));
  s.opd_id = rd.take(sj::opt_string(o, "opd_id"));
  s.opd_name = rd.take(sj::opt_string(o, "opd_name"));
  return s;
}

TrackedFile read_tracked(const OrderedJson& o, Reader& rd) {
  TrackedFile t;
  t.local_id = rd.take(sj::req_string(o, "local_id"));
  t.server_file_id = rd.take(sj::opt_string(o, "server_file_id"));
  t.path = rd.take(sj::req_string(o, "path"));
  t.original_name = rd.take(sj::req_string(o, "original_name"));
  t.volume_serial = rd.take(sj::req_u32(o, "volume_serial"));
  t.file_index = rd.take(sj::req_u64(o, "file_index"));
  t.content_hash = rd.take(sj::req_string(o, "content_hash"));
  t.size = rd.take(sj::req_u64(o, "size"));
  t.mtime_ms = rd.take(sj::req_i64(o, "mtime_ms"));
  t.state = rd.take(sj::req_string(o, "state"));
  t.last_error = rd.take(sj::opt_string(o, "last_error"));
  t.updated_at = rd.take(sj::req_string(o, "updated_at"));
  t.synced_hash = rd.take(sj::opt_string(o, "synced_hash"));
  t.server_rev = rd.take(sj::opt_i64(o, "server_rev"));
  // These two counters fall back to 0 when absent, so a record without them still loads, with no
  // attempts counted and no wait before a retry.
  t.attempts = rd.take(sj::u32_or(o, "attempts", 0));
  t.next_retry_at = rd.take(sj::i64_or(o, "next_retry_at", 0));
  t.last_synced_at = rd.take(sj::opt_string(o, "last_synced_at"));
  return t;
}

PathBindLocal read_bind(const OrderedJson& o, Reader& rd) {
  PathBindLocal b;
  b.local_id = rd.take(sj::req_string(o, "local_id"));
  b.server_bind_id = rd.take(sj::opt_string(o, "server_bind_id"));
  b.kind = rd.take(sj::req_string(o, "kind"));
  b.path = rd.take(sj::req_string(o, "path"));
  b.label = rd.take(sj::opt_string(o, "label"));
  return b;
}

// Returns the error text, or nothing on success. One write may take only part of the text: of
// 10000 bytes the first call may take 4096, and the next then starts at offset 4096 and asks for
// 5904. A call interrupted by a signal is repeated from the same offset.
std::optional<std::string> write_all(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    off += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Writes, flushes to disk and closes; the file holds the user's identity and tokens: 0600.
std::optional<std::string> write_private_file(const fs::path& p, const std::string& text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error_text(errno);
  std::optional<std::string> err;
  // The mode given to open applies only when the file is created. An existing file keeps its old
  // mode, so it is narrowed here, before any content is written.
  if (::fchmod(fd, 0600) != 0) err = os_error_text(errno);
  if (!err) err = write_all(fd, text);
  if (!err && ::fsync(fd) != 0) err = os_error_text(errno);
  // The descriptor is closed whatever failed before, and a close error is reported only when there
  // is no earlier one to hide.
  if (::close(fd) != 0 && !err) err = os_error_text(errno);
  return err;
}

// Makes a finished rename in this folder durable. It is best effort: the new file is already in
// place, so a failure is not reported. A bare file name has an empty parent, which means the
// current folder.
void fsync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Missing is kept apart from Failed because a first start has no file, and so nothing to move
// aside.
enum class ReadResult { Ok, Missing, Failed };

// Appends to `out`, which may hold part of the file when the result is Failed; use it only on Ok.
ReadResult read_whole(const fs::path& p, std::string& out) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

// Moves an unusable local.json out of the way, so the first save cannot destroy the user's
// binds, tracked files and session; the name carries the UTC time it was found.
void keep_aside(const fs::path& file) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  fs::path base = file;
  base += std::string(".corrupt-") + stamp;
  fs::path target = base;
  std::error_code ec;
  // A taken name gets a number: first local.json.corrupt-STAMP, then the same with -1, then -2.
  // symlink_status looks at the name itself, so a dangling link also counts as taken.
  for (int i = 1; fs::exists(fs::symlink_status(target, ec)) && i < 1000; ++i) {
    target = base;
    target += "-" + std::to_string(i);
  }
  ::rename(file.c_str(), target.c_str());
}

}  // namespace

Expected<std::string, std::string> serialize_local(const LocalDb& db) {
  OrderedJson o = OrderedJson::object();
  o["session"] = db.session ? to_json(*db.session) : OrderedJson(nullptr);
  o["tracked"] = OrderedJson::array();
  for (const auto& t : db.tracked) o["tracked"].push_back(to_json(t));
  o["binds"] = OrderedJson::array();
  for (const auto& b : db.binds) o["binds"].push_back(to_json(b));
  o["sync_paused"] = db.sync_paused;
  return try_pretty(o);
}

// All or nothing: one bad record refuses the whole text. "tracked" must be present, while a
// missing or null session, missing binds and a missing pause flag are accepted. A wrong structure
// returns at once; field errors gather in the reader and are checked at the end. Tokens come back
// still protected.
Expected<LocalDb, std::string> parse_local(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return unexpected(doc.error());
  if (!doc->is_object()) return unexpected(std::string("not a JSON object"));
  LocalDb db;
  Reader rd;
  if (const OrderedJson* s = sj::member(*doc, "session"); s && !s->is_null()) {
    if (!s->is_object()) return unexpected(std::string("\"session\" is not an object"));
    db.session = read_session(*s, rd);
  }
  const OrderedJson* tracked = sj::member(*doc, "tracked");
  if (!tracked) return unexpected(std::string("missing \"tracked\""));
  if (!tracked->is_array()) return unexpected(std::string("\"tracked\" is not an array"));
  for (const auto& el : *tracked) {
    if (!el.is_object()) return unexpected(std::string("tracked entry is not an object"));
    db.tracked.push_back(read_tracked(el, rd));
  }
  if (const OrderedJson* binds = sj::member(*doc, "binds")) {
    if (!binds->is_array()) return unexpected(std::string("\"binds\" is not an array"));
    for (const auto& el : *binds) {
      if (!el.is_object()) return unexpected(std::string("bind entry is not an object"));
      db.binds.push_back(read_bind(el, rd));
    }
  }
  db.sync_paused = rd.take(sj::bool_or(*doc, "sync_paused", false));
  if (!rd.err.empty()) return unexpected(rd.err);
  return db;
}

LocalDb load_local() { return load_local_from(data_home() / "local.json"); }

LocalDb load_local_from(const fs::path& file) {
  std::string text;
  switch (read_whole(file, text)) {
    case ReadResult::Missing: return {};
    case ReadResult::Failed: keep_aside(file); return {};
    case ReadResult::Ok: break;
  }
  auto parsed = parse_local(text);
  if (!parsed) {
    keep_aside(file);
    return {};
  }
  LocalDb db = std::move(*parsed);
  if (db.session) {
    // A value that does not unprotect is taken as the token itself (an older plain file).
    if (auto a = unprotect_token(db.session->access_token)) db.session->access_token = *a;
    if (db.session->refresh_token)
      if (auto r = unprotect_token(*db.session->refresh_token)) db.session->refresh_token = *r;
  }
  // An upload cannot survive a restart.
  for (auto& t : db.tracked)
    if (t.state == "mengunggah") t.state = "menunggu";
  return db;
}

// Returns nothing when the state was saved, otherwise the error text.
std::optional<std::string> save_local(const LocalDb& db) {
  auto home = ensure_data_home();
  if (!home) return home.error();
  return save_local_to(*home / "local.json", db);
}

std::optional<std::string> save_local_to(const fs::path& file, const LocalDb& db,
                                         const RenameFn& rename) {
  // The tokens are protected in a copy, so the caller's session keeps the usable ones.
  LocalDb stored = db;
  if (stored.session) {
    // A token is never written in the clear: no key, no save.
    auto a = protect_token(stored.session->access_token);
    if (!a) return a.error();
    stored.session->access_token = *a;
    if (stored.session->refresh_token) {
      auto r = protect_token(*stored.session->refresh_token);
      if (!r) return r.error();
      stored.session->refresh_token = *r;
    }
  }
  // The text is complete in memory before any file is touched, so a failure up to here leaves the
  // existing local.json as it was.
  auto text = serialize_local(stored);
  if (!text) return text.error();

  // A caller with its own path gets its folder made as the data home would be: private.
  if (fs::path dir = file.parent_path(); !dir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      // Parents get default permissions; only the last folder is made 0700. An error here is not
      // checked, since mkdir then fails and reports it. EEXIST is accepted because the folder may
      // appear between the check and the call.
      if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
    }
  }
  // local.json gives local.json.tmp in the same folder, hence normally on the same file system,
  // which rename needs to swap the file in one step.
  fs::path tmp = file;
  tmp.replace_extension("json.tmp");
  // fsynced before the rename: a crash must never leave an empty local.json behind.
  if (auto err = write_private_file(tmp, *text)) return err;

  std::error_code rc;
  // A given `rename` replaces the system call; an empty error code from it means success.
  if (rename) {
    rc = rename(tmp, file);
  } else if (::rename(tmp.c_str(), file.c_str()) != 0) {
    rc = std::error_code(errno, std::system_category());
  }
  // After a refused rename the temporary file is removed only once the direct write has succeeded,
  // so if that write fails too, a complete copy remains beside the target.
  if (!rc) {
    fsync_dir(file.parent_path());
    return std::nullopt;
  }
  // The rename was refused: copy the temporary file's bytes over local.json instead.
  if (auto err = write_private_file(file, *text)) return err;
  ::unlink(tmp.c_str());
  return std::nullopt;
}

}  // namespace lantara
