/*
 * Loads local.json into a LocalDb and replaces the file with a new version on save. Loading reads
 * the bytes, parses them strictly and then unprotects the tokens; a file that cannot be used is
 * renamed aside and an empty database takes its place. Saving protects the tokens in a copy of the
 * session, streams the text into a temporary file beside the target, flushes it, and only then
 * renames it over local.json. LocalFileWrite holds the state of one such save, and its steps must
 * run in the order begin, flush, publish. Both directions can yield the hash and size of the file,
 * by which a journal names the version it follows.
 */
#include "store/local_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "identity/sha256.h"
#include "store/config.h"
#include "store/local_records.h"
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

// Builds the session from a token answer, filling gaps from the previous session. A missing
// refresh token is carried over, but a missing lifetime is not: expires_at then does not take the
// previous value, which belonged to another access token.
SessionData SessionData::from_tokens_at(int64_t now, const TokenSet& tokens,
                                        const std::optional<UserInfo>& user,
                                        const std::optional<SessionData>& previous) {
  SessionData s;
  s.access_token = tokens.access_token;
  s.refresh_token = tokens.refresh_token ? tokens.refresh_token
                                         : (previous ? previous->refresh_token : std::nullopt);
  // A server may send any lifetime up to 2^64 - 1: pin instead of overflowing.
  if (tokens.expires_in) s.expires_at = saturating_add(now, *tokens.expires_in);
  // The id and the name are taken together from one source, so a new id is not paired with an old
  // name. The two opd fields below fall back one by one, even when user is given.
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

// Scans the list and returns the first match. The pointer goes into tracked, so it is no longer
// valid once that vector reallocates or the entry is moved.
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

enum class ReadResult { Ok, Missing, Failed };

// Appends to out, which may hold part of the file after Failed. Only ENOENT counts as Missing, so
// that a first start is told apart from a file that is there but cannot be read.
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

}  // namespace

// Renames the file within its own folder and returns the new path, or an empty path when the
// rename fails.
fs::path keep_aside(const fs::path& file) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  fs::path base = file;
  base += std::string(".corrupt-") + stamp;
  fs::path target = base;
  std::error_code ec;
  // The stamp counts whole seconds, so a second file set aside within the same second gets "-1"
  // after it, the next one "-2". symlink_status does not follow links, so a dangling link also
  // counts as a name in use.
  for (int i = 1; fs::exists(fs::symlink_status(target, ec)) && i < 1000; ++i) {
    target = base;
    target += "-" + std::to_string(i);
  }
  if (::rename(file.c_str(), target.c_str()) != 0) return {};
  return target;
}

namespace {

// The whole file with the given session in place of the database's own (the protected copy on
// save), so a save never copies the tracked list. With a sink the text goes out in pieces.
Expected<std::string, std::string> serialize_with(const LocalDb& db,
                                                  const std::optional<SessionData>& session,
                                                  std::function<void(std::string&)> sink = {}) {
  JsonTextWriter w;
  w.sink = std::move(sink);
  // A rough estimate that avoids repeated growth: 1000 tracked entries and 10 binds reserve 256 +
  // 700000 + 2000 = 702256 bytes. With a sink the buffer stays small and needs no such room.
  if (!w.sink) w.out.reserve(256 + db.tracked.size() * 700 + db.binds.size() * 200);
  w.begin_object();
  if (session)
    write_session(w, *session);
  else
    w.null("session");
  w.begin_array("tracked", db.tracked.empty());
  // begin_array has already written an empty list as [], so end_array may run only when there were
  // elements.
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
  // With a sink, earlier pieces may already be written when a bad string is found, so on an error
  // the caller has to discard its file. LocalFileWrite::begin does so through the destructor of w.
  if (!w.error.empty()) return unexpected(w.error);
  w.flush();
  return std::move(w.out);
}

// Copies the finished temporary file over the target (the rename was refused).
std::optional<std::string> copy_over(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return os_error_text(errno);
  // The old content is gone once this open succeeds, so publish removes the temporary file only
  // after the whole copy has succeeded. O_NOFOLLOW makes the open fail if the target's name is a
  // link.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return os_error_text(e);
  }
  std::optional<std::string> err;
  // The mode given to open counts only when the file is created; one that already existed would
  // keep its wider rights.
  if (::fchmod(out, 0600) != 0) err = os_error_text(errno);
  char buf[64 * 1024];
  while (!err) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = os_error_text(errno);
    if (n <= 0) break;
    err = write_all(out, std::string_view(buf, static_cast<size_t>(n)));
  }
  if (!err && ::fsync(out) != 0) err = os_error_text(errno);
  // A failed close can be the first report of a lost write, so it counts as an error, but it does
  // not replace an earlier one.
  if (::close(out) != 0 && !err) err = os_error_text(errno);
  ::close(in);
  return err;
}

}  // namespace

// Works on a copy, so the session in memory keeps its usable tokens. If either token cannot be
// protected, no session is returned at all.
Expected<SessionData, std::string> protected_session(const SessionData& session) {
  // A token is never written in the clear: no key, no save.
  SessionData stored = session;
  auto a = protect_token(stored.access_token);
  if (!a) return unexpected(a.error());
  stored.access_token = *a;
  if (stored.refresh_token) {
    auto r = protect_token(*stored.refresh_token);
    if (!r) return unexpected(r.error());
    stored.refresh_token = *r;
  }
  return stored;
}

// Writes db.session as it stands, without protected_session: the tokens appear in the text in
// whatever form the database holds them.
Expected<std::string, std::string> serialize_local(const LocalDb& db) {
  return serialize_with(db, db.session);
}

// A wrong structure ends parsing at once, while field errors gather in rd and are checked before
// db is returned. One bad field therefore rejects the whole document and no partly read database
// gets out. Of the top members only "tracked" is required. The tokens stay as stored;
// finish_loaded unprotects them.
Expected<LocalDb, std::string> parse_local(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return unexpected(doc.error());
  if (!doc->is_object()) return unexpected(std::string("not a JSON object"));
  LocalDb db;
  RecordReader rd;
  // Read before the lists, because its user_id is the fallback for entries that carry none. A
  // missing session and a null one both leave db.session empty.
  if (const OrderedJson* s = sj::member(*doc, "session"); s && !s->is_null()) {
    if (!s->is_object()) return unexpected(std::string("\"session\" is not an object"));
    db.session = read_session(*s, rd);
  }
  const OrderedJson* tracked = sj::member(*doc, "tracked");
  if (!tracked) return unexpected(std::string("missing \"tracked\""));
  if (!tracked->is_array()) return unexpected(std::string("\"tracked\" is not an array"));
  // A file from before records carried their user: everything in it was made under its session.
  const std::optional<std::string> stored_user = db.session ? db.session->user_id : std::nullopt;
  db.tracked.reserve(tracked->size());
  for (const auto& el : *tracked) {
    if (!el.is_object()) return unexpected(std::string("tracked entry is not an object"));
    db.tracked.push_back(read_tracked(el, rd, stored_user));
  }
  if (const OrderedJson* binds = sj::member(*doc, "binds")) {
    if (!binds->is_array()) return unexpected(std::string("\"binds\" is not an array"));
    db.binds.reserve(binds->size());
    for (const auto& el : *binds) {
      if (!el.is_object()) return unexpected(std::string("bind entry is not an object"));
      db.binds.push_back(read_bind(el, rd, stored_user));
    }
  }
  db.sync_paused = rd.take(sj::bool_or(*doc, "sync_paused", false));
  if (!rd.err.empty()) return unexpected(rd.err);
  return db;
}

LocalDb load_local() { return load_local_from(data_home() / "local.json"); }

// Returns nullopt only when the folder belongs to someone else. A missing or unusable file gives
// an empty database, and base is what tells these two apart. The session's tokens are still
// protected in the result.
std::optional<LocalDb> read_local_file(const fs::path& file, LocalFileBase* base) {
  LocalFileBase found;
  // Its destructor copies found to the caller on each way out, early returns included. It has to
  // be declared after found, which it refers to, so that it is destroyed first.
  struct Tell {
    LocalFileBase* to;
    LocalFileBase& what;
    ~Tell() {
      if (to) *to = what;
    }
  } tell{base, found};
  // Another user's folder could hand us binds of their choosing: it is not read.
  if (fs::path dir = file.parent_path(); !dir.empty()) {
    if (auto foreign = foreign_owner_error(dir)) {
      std::fprintf(stderr, "[sync] local.json tidak dibaca: %s\n", foreign->c_str());
      return std::nullopt;
    }
  }
  std::string text;
  switch (read_whole(file, text)) {
    case ReadResult::Missing:
      return LocalDb{};
    case ReadResult::Failed:
      found.kind = LocalFileBase::Kind::Unusable;
      // Moved away so that the next save does not overwrite bytes that may still be recovered by
      // hand.
      keep_aside(file);
      return LocalDb{};
    case ReadResult::Ok:
      break;
  }
  auto parsed = parse_local(text);
  if (!parsed) {
    found.kind = LocalFileBase::Kind::Unusable;
    keep_aside(file);
    return LocalDb{};
  }
  // The hash is computed only for a caller that asks for it. It covers the raw bytes, as the one
  // in flush does, so both give the same name to the same file.
  if (base) {
    found.kind = LocalFileBase::Kind::Read;
    found.sha256 = sha256_hex(text);
    found.size = text.size();
  }
  return std::move(*parsed);
}

// Changes only the database in memory. It has to run after any journal replay, because journal
// records apply to a database whose tokens are still protected.
void finish_loaded(LocalDb& db) {
  if (db.session) {
    // A value that does not unprotect is taken as the token itself (an older plain file).
    if (auto a = unprotect_token(db.session->access_token)) db.session->access_token = *a;
    if (db.session->refresh_token)
      if (auto r = unprotect_token(*db.session->refresh_token)) db.session->refresh_token = *r;
  }
  // An upload cannot survive a restart.
  for (auto& t : db.tracked)
    if (t.state == "mengunggah") t.state = "menunggu";
}

// Reads local.json alone and replays no journal, so the result is the state of the last
// checkpoint. A folder of another owner gives an empty database, just like a missing file.
LocalDb load_local_from(const fs::path& file) {
  std::optional<LocalDb> db = read_local_file(file);
  if (!db) return {};
  finish_loaded(*db);
  return std::move(*db);
}

std::optional<std::string> save_local(const LocalDb& db) {
  auto home = ensure_data_home();
  if (!home) return home.error();
  return save_local_to(*home / "local.json", db);
}

LocalFileWrite::LocalFileWrite(LocalFileWrite&& o) noexcept
    : file_(std::move(o.file_)), tmp_(std::move(o.tmp_)), fd_(o.fd_), base_(std::move(o.base_)) {
  // Takes the descriptor away from the source, whose destructor would otherwise close it and
  // delete the temporary file that now belongs to the new object.
  o.fd_ = -1;
}

// An open descriptor means the save was given up before flush, so the unfinished temporary file is
// removed. After flush fd_ is -1 and the file is left for publish.
LocalFileWrite::~LocalFileWrite() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

Expected<LocalFileWrite, std::string> LocalFileWrite::begin(const fs::path& file, const LocalDb& db) {
  std::optional<SessionData> stored;
  // Done before anything touches the disk, so a token that cannot be protected leaves the folder
  // as it was.
  if (db.session) {
    auto p = protected_session(*db.session);
    if (!p) return unexpected(p.error());
    stored = std::move(*p);
  }
  // A caller with its own path gets its folder made as the data home would be: private.
  if (fs::path dir = file.parent_path(); !dir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
      // Only the last folder gets mode 0700; its parents are made with the default rights. EEXIST
      // is accepted because the folder may have appeared since the check above, and the owner
      // check that follows covers that case too.
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(os_error_text(errno));
    }
    if (auto foreign = foreign_owner_error(dir)) return unexpected(*foreign);
  }
  LocalFileWrite w;
  w.file_ = file;
  w.tmp_ = file;
  // Turns local.json into local.json.tmp in the same folder, which keeps the later rename within
  // one file system.
  w.tmp_.replace_extension("json.tmp");
  // A leftover of an interrupted save (or something planted under its name) goes first; the
  // new one must be ours (O_EXCL) and never a link.
  if (::unlink(w.tmp_.c_str()) != 0 && errno != ENOENT) return unexpected(os_error_text(errno));
  w.fd_ = ::open(w.tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (w.fd_ < 0) return unexpected(os_error_text(errno));
  std::optional<std::string> write_err;
  // After the first write error further pieces are dropped but still cleared, otherwise out would
  // grow to the size of the whole text.
  auto text = serialize_with(db, stored, [&](std::string& piece) {
    if (!write_err) write_err = write_all(w.fd_, piece);
    piece.clear();
  });
  // On both error returns w still holds an open descriptor, so its destructor deletes the partial
  // file.
  if (!text) return unexpected(text.error());
  if (write_err) return unexpected(*write_err);
  return w;
}

std::optional<std::string> LocalFileWrite::commit(const RenameFn& rename) {
  if (auto err = flush()) return err;
  return publish(rename);
}

std::optional<std::string> LocalFileWrite::flush() {
  // Flushed before the rename: a crash must never leave an empty local.json behind.
  std::optional<std::string> err;
  if (::fchmod(fd_, 0600) != 0) err = os_error_text(errno);
  if (!err && ::fsync(fd_) != 0) err = os_error_text(errno);
  if (::close(fd_) != 0 && !err) err = os_error_text(errno);
  // Reset even when close reported an error, so that the destructor does not close the same number
  // again.
  fd_ = -1;
  if (err) {
    ::unlink(tmp_.c_str());
    return err;
  }
  // Read back from the page cache in pieces, without any lock of the caller: the name of this
  // version that its journal will carry.
  Expected<std::string, std::string> sum = sha256_file(tmp_.string());
  struct stat st {};
  if (!sum || ::stat(tmp_.c_str(), &st) != 0) {
    ::unlink(tmp_.c_str());
    return sum ? os_error_text(errno) : sum.error();
  }
  // Filled from the finished file, so it matches what read_local_file finds when it later loads
  // these bytes.
  base_.kind = LocalFileBase::Kind::Read;
  base_.sha256 = std::move(*sum);
  base_.size = static_cast<uint64_t>(st.st_size);
  if (on_step) on_step("checkpoint:written");
  return std::nullopt;
}

// Expects a successful flush before it. A rename function given by the caller takes the place of
// the system call; an error code from either one leads to the copy below.
std::optional<std::string> LocalFileWrite::publish(const RenameFn& rename) {
  std::optional<std::string> err;
  std::error_code rc;
  if (rename) {
    rc = rename(tmp_, file_);
  } else if (::rename(tmp_.c_str(), file_.c_str()) != 0) {
    rc = std::error_code(errno, std::system_category());
  }
  if (rc) {
    // The rename was refused: copy the temporary file's bytes over local.json instead.
    if (auto copy_err = copy_over(tmp_, file_)) return copy_err;
    ::unlink(tmp_.c_str());
  }
  // The new name itself must survive a crash before whatever the caller does next (the
  // journal is emptied only after this).
  fs::path dir = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // An error from here comes after local.json has been replaced, so a failed publish does not
    // mean that the old file is still in place.
    if (::fsync(dfd) != 0) err = os_error_text(errno);
    ::close(dfd);
  }
  if (!err && on_step) on_step("checkpoint:renamed");
  return err;
}

// If begin fails, the existing local.json has not been touched.
std::optional<std::string> save_local_to(const fs::path& file, const LocalDb& db,
                                         const RenameFn& rename) {
  auto w = LocalFileWrite::begin(file, db);
  if (!w) return w.error();
  return w->commit(rename);
}

}  // namespace lantara
