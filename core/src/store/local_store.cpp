#include "store/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "store/config.h"
#include "store/private_paths.h"
#include "store/token_protect.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/text.h"
#include "util/time.h"

namespace lantara {
namespace fs = std::filesystem;

SessionData SessionData::from_tokens(const TokenSet& tokens, const std::optional<UserInfo>& user,
                                     const std::optional<SessionData>& previous) {
  return from_tokens_at(now_secs(), tokens, user, previous);
}

SessionData SessionData::from_tokens_at(int64_t now, const TokenSet& tokens,
                                        const std::optional<UserInfo>& user,
                                        const std::optional<SessionData>& previous) {
  SessionData s;
  s.access_token = tokens.access_token;
  s.refresh_token = tokens.refresh_token ? tokens.refresh_token
                                         : (previous ? previous->refresh_token : std::nullopt);
  // A server may send any lifetime up to 2^64 - 1: pin instead of overflowing.
  if (tokens.expires_in) s.expires_at = saturating_add(now, *tokens.expires_in);
  if (user) {
    s.user_id = user->user_id;
    s.display_name = user->display_name;
  } else if (previous) {
    s.user_id = previous->user_id;
    s.display_name = previous->display_name;
  }
  s.opd_id = user && user->opd_id ? user->opd_id : (previous ? previous->opd_id : std::nullopt);
  s.opd_name =
      user && user->opd_name ? user->opd_name : (previous ? previous->opd_name : std::nullopt);
  return s;
}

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

// local.json is rewritten after every change, so its text is written directly in the exact form
// that nlohmann's dump(2) gives (building a DOM first cost most of a save).
class PrettyWriter {
 public:
  std::string out;
  std::string error;  // the first string that is not valid UTF-8

  void begin_object() {
    out += '{';
    first_.push_back(true);
  }
  void end_object() { close('}'); }
  void key(const char* k) {
    member_start();
    out += '"';
    out += k;
    out += "\": ";
  }
  void begin_array(const char* k, bool empty) {
    key(k);
    if (empty) {
      out += "[]";
      return;
    }
    out += '[';
    first_.push_back(true);
  }
  void end_array() { close(']'); }
  void element() { member_start(); }

  void str(const char* k, const std::string& v) {
    key(k);
    quoted(v);
  }
  void str(const char* k, const std::optional<std::string>& v) {
    key(k);
    if (v)
      quoted(*v);
    else
      out += "null";
  }
  template <class N>
  void num(const char* k, N v) {
    key(k);
    out += std::to_string(v);
  }
  template <class N>
  void num(const char* k, const std::optional<N>& v) {
    key(k);
    out += v ? std::to_string(*v) : std::string("null");
  }
  void boolean(const char* k, bool v) {
    key(k);
    out += v ? "true" : "false";
  }
  void null(const char* k) {
    key(k);
    out += "null";
  }

 private:
  std::vector<bool> first_;

  void newline_indent(size_t depth) {
    out += '\n';
    out.append(depth * 2, ' ');
  }
  void member_start() {
    if (!first_.back()) out += ',';
    first_.back() = false;
    newline_indent(first_.size());
  }
  void close(char c) {
    first_.pop_back();
    newline_indent(first_.size());
    out += c;
  }
  void quoted(const std::string& v) {
    if (error.empty() && !is_valid_utf8(v)) error = "invalid UTF-8 in a text value";
    out += '"';
    // Plain runs are copied whole; only the characters JSON requires are escaped.
    const char* p = v.data();
    size_t run = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out.append(p + run, i - run);
      run = i + 1;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        }
      }
    }
    out.append(p + run, v.size() - run);
    out += '"';
  }
};

void write_session(PrettyWriter& w, const SessionData& s) {
  w.key("session");
  w.begin_object();
  w.str("access_token", s.access_token);
  w.str("refresh_token", s.refresh_token);
  w.num("expires_at", s.expires_at);
  w.str("user_id", s.user_id);
  w.str("display_name", s.display_name);
  w.str("opd_id", s.opd_id);
  w.str("opd_name", s.opd_name);
  w.end_object();
}

void write_tracked(PrettyWriter& w, const TrackedFile& t) {
  w.element();
  w.begin_object();
  w.str("local_id", t.local_id);
  w.str("server_file_id", t.server_file_id);
  w.str("path", t.path);
  w.str("original_name", t.original_name);
  w.num("volume_serial", t.volume_serial);
  w.num("file_index", t.file_index);
  w.str("content_hash", t.content_hash);
  w.num("size", t.size);
  w.num("mtime_ms", t.mtime_ms);
  w.str("state", t.state);
  w.str("last_error", t.last_error);
  w.str("updated_at", t.updated_at);
  w.str("synced_hash", t.synced_hash);
  w.num("server_rev", t.server_rev);
  w.num("attempts", t.attempts);
  w.num("next_retry_at", t.next_retry_at);
  w.str("last_synced_at", t.last_synced_at);
  w.end_object();
}

void write_bind(PrettyWriter& w, const PathBindLocal& b) {
  w.element();
  w.begin_object();
  w.str("local_id", b.local_id);
  w.str("server_bind_id", b.server_bind_id);
  w.str("kind", b.kind);
  w.str("path", b.path);
  w.str("label", b.label);
  w.end_object();
}

// Keeps the first reading error; later reads of the same record are then ignored.
struct Reader {
  std::string err;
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

// Writes, flushes to disk and closes; the file holds the user's identity and tokens: 0600.
// `fresh`: the file must be new (O_EXCL), so a link planted under its name is never written
// through; the caller removes a stale one first.
std::optional<std::string> write_private_file(const fs::path& p, const std::string& text,
                                              bool fresh) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_EXCL : O_TRUNC);
  int fd = ::open(p.c_str(), flags, 0600);
  if (fd < 0) return os_error_text(errno);
  std::optional<std::string> err;
  if (::fchmod(fd, 0600) != 0) err = os_error_text(errno);
  if (!err) err = write_all(fd, text);
  if (!err && ::fsync(fd) != 0) err = os_error_text(errno);
  if (::close(fd) != 0 && !err) err = os_error_text(errno);
  return err;
}

enum class ReadResult { Ok, Missing, Failed };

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
  for (int i = 1; fs::exists(fs::symlink_status(target, ec)) && i < 1000; ++i) {
    target = base;
    target += "-" + std::to_string(i);
  }
  ::rename(file.c_str(), target.c_str());
}

}  // namespace

namespace {

// The whole file with the given session in place of the database's own (the protected copy on
// save), so a save never copies the tracked list.
Expected<std::string, std::string> serialize_with(const LocalDb& db,
                                                  const std::optional<SessionData>& session) {
  PrettyWriter w;
  w.out.reserve(256 + db.tracked.size() * 700 + db.binds.size() * 200);
  w.begin_object();
  if (session)
    write_session(w, *session);
  else
    w.null("session");
  w.begin_array("tracked", db.tracked.empty());
  if (!db.tracked.empty()) {
    for (const auto& t : db.tracked) write_tracked(w, t);
    w.end_array();
  }
  w.begin_array("binds", db.binds.empty());
  if (!db.binds.empty()) {
    for (const auto& b : db.binds) write_bind(w, b);
    w.end_array();
  }
  w.boolean("sync_paused", db.sync_paused);
  w.end_object();
  if (!w.error.empty()) return unexpected(w.error);
  return std::move(w.out);
}

}  // namespace

Expected<std::string, std::string> serialize_local(const LocalDb& db) {
  return serialize_with(db, db.session);
}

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
  // Another user's folder could hand us binds of their choosing: it is not read.
  if (fs::path dir = file.parent_path(); !dir.empty()) {
    if (auto foreign = foreign_owner_error(dir)) {
      std::fprintf(stderr, "[sync] local.json tidak dibaca: %s\n", foreign->c_str());
      return {};
    }
  }
  std::string text;
  switch (read_whole(file, text)) {
    case ReadResult::Missing:
      return {};
    case ReadResult::Failed:
      keep_aside(file);
      return {};
    case ReadResult::Ok:
      break;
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

std::optional<std::string> save_local(const LocalDb& db) {
  auto home = ensure_data_home();
  if (!home) return home.error();
  return save_local_to(*home / "local.json", db);
}

std::optional<std::string> save_local_to(const fs::path& file, const LocalDb& db,
                                         const RenameFn& rename) {
  std::optional<SessionData> stored = db.session;
  if (stored) {
    // A token is never written in the clear: no key, no save.
    auto a = protect_token(stored->access_token);
    if (!a) return a.error();
    stored->access_token = *a;
    if (stored->refresh_token) {
      auto r = protect_token(*stored->refresh_token);
      if (!r) return r.error();
      stored->refresh_token = *r;
    }
  }
  auto text = serialize_with(db, stored);
  if (!text) return text.error();

  // A caller with its own path gets its folder made as the data home would be: private.
  if (fs::path dir = file.parent_path(); !dir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
    }
    if (auto foreign = foreign_owner_error(dir)) return foreign;
  }
  fs::path tmp = file;
  tmp.replace_extension("json.tmp");
  // A leftover of an interrupted save (or something planted under its name) goes first.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_error_text(errno);
  // fsynced before the rename: a crash must never leave an empty local.json behind.
  if (auto err = write_private_file(tmp, *text, true)) return err;

  std::error_code rc;
  if (rename) {
    rc = rename(tmp, file);
  } else if (::rename(tmp.c_str(), file.c_str()) != 0) {
    rc = std::error_code(errno, std::system_category());
  }
  // The folder is not fsynced after the rename: a crash may then keep the previous complete
  // file, never an empty one, and every change would otherwise pay for a second flush.
  if (!rc) return std::nullopt;
  // The rename was refused: copy the temporary file's bytes over local.json instead.
  if (auto err = write_private_file(file, *text, false)) return err;
  ::unlink(tmp.c_str());
  return std::nullopt;
}

}  // namespace lantara
