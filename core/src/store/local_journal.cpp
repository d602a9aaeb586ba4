#include "store/local_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "identity/sha256.h"
#include "store/local_records.h"
#include "store/private_paths.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/strict_json.h"

namespace lantara {
namespace fs = std::filesystem;

namespace {

constexpr size_t kSumLen = 16;

std::string checksum(std::string_view payload) { return sha256_hex(payload).substr(0, kSumLen); }

std::optional<size_t> position_of(const OrderedJson& el) {
  if (!el.is_object()) return std::nullopt;
  const OrderedJson* at = sj::member(el, "@");
  if (!at || !at->is_number_unsigned()) return std::nullopt;
  return static_cast<size_t>(at->get<uint64_t>());
}

// Changes of one list, staged so that a record applies whole or not at all: positions below the
// list's length replace, the next free position appends.
template <class T>
struct Staged {
  const std::vector<T>& base;
  std::vector<std::pair<size_t, T>> ops;
  size_t size;
  explicit Staged(const std::vector<T>& b) : base(b), size(b.size()) {}
  // The current version of the element at pos (a staged one wins); nullptr for an append.
  const T* current(size_t pos) const {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (it->first == pos) return &it->second;
    return pos < base.size() ? &base[pos] : nullptr;
  }
  void put(size_t pos, T value) {
    if (pos == size) ++size;
    ops.emplace_back(pos, std::move(value));
  }
  void commit(std::vector<T>& list) {
    for (auto& [pos, v] : ops) {
      if (pos == list.size())
        list.push_back(std::move(v));
      else
        list[pos] = std::move(v);
    }
  }
};

}  // namespace

namespace {

// Room made ahead of the writer: it grows with the journal, from this much up to the maximum.
constexpr uint64_t kMinRoom = 64u << 10;
constexpr uint64_t kMaxRoom = 4u << 20;

std::optional<std::string> pwrite_all(int fd, std::string_view data, uint64_t at) {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error_text(errno);
    data.remove_prefix(static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> write_zeros(int fd, uint64_t from, uint64_t to) {
  static const std::string zeros(64u << 10, '\0');
  while (from < to) {
    const uint64_t n = std::min<uint64_t>(zeros.size(), to - from);
    if (auto err = pwrite_all(fd, std::string_view(zeros.data(), n), from)) return err;
    from += n;
  }
  return std::nullopt;
}

std::string read_fd(int fd) {
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

std::optional<std::string> sync_dir_of(const fs::path& p) {
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::nullopt;
  std::optional<std::string> err;
  if (::fsync(dfd) != 0) err = os_error_text(errno);
  ::close(dfd);
  return err;
}

// The base a journal's first line names, and that line's length; none when the first line is
// not a whole header (a journal of the older form, or nothing).
std::optional<LocalFileBase> header_base(std::string_view text, size_t& length) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos || nl <= kSumLen + 1 || text[kSumLen] != ' ') return std::nullopt;
  std::string_view payload = text.substr(kSumLen + 1, nl - kSumLen - 1);
  if (checksum(payload) != text.substr(0, kSumLen)) return std::nullopt;
  auto doc = parse_strict(payload);
  if (!doc || !doc->is_object()) return std::nullopt;
  const OrderedJson* b = sj::member(*doc, "base");
  if (!b) return std::nullopt;
  LocalFileBase base;
  if (b->is_object()) {
    RecordReader rd;
    base.kind = LocalFileBase::Kind::Read;
    base.sha256 = rd.take(sj::req_string(*b, "sha256"));
    const OrderedJson* size = sj::member(*b, "size");
    if (!rd.err.empty() || !size || !size->is_number_unsigned()) return std::nullopt;
    base.size = size->get<uint64_t>();
  } else if (!b->is_null()) {
    return std::nullopt;
  }
  length = nl + 1;
  return base;
}

// Whether a journal naming `named` was written over the local.json that was read.
bool follows(const LocalFileBase& named, const LocalFileBase& read) {
  if (read.kind == LocalFileBase::Kind::Unusable) return false;
  return named == read;
}

}  // namespace

fs::path journal_path_for(const fs::path& local_json) {
  fs::path p = local_json;
  p.replace_extension(".journal");
  return p;
}

std::string journal_header_record(const LocalFileBase& base) {
  JsonTextWriter w(/*pretty=*/false);
  w.begin_object();
  if (base.kind == LocalFileBase::Kind::Read) {
    w.key("base");
    w.begin_object();
    w.str("sha256", base.sha256);
    w.num("size", base.size);
    w.end_object();
  } else {
    w.null("base");
  }
  w.end_object();
  return frame_journal_record(w.out);
}

uint64_t journal_record_bytes(const fs::path& journal) {
  int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  const std::string text = read_fd(fd);
  ::close(fd);
  size_t header = 0;
  if (!header_base(text, header)) return text.size();
  return std::min(text.find('\0'), text.size()) - header;
}

std::string frame_journal_record(std::string_view payload) {
  std::string line = checksum(payload);
  line.reserve(kSumLen + payload.size() + 2);
  line += ' ';
  line += payload;
  line += '\n';
  return line;
}

void write_pull_member(JsonTextWriter& w, const PullIntent& p) {
  w.key("pull");
  w.begin_object();
  w.str("id", p.local_id);
  w.str("hash", p.hash);
  w.num("rev", p.rev);
  w.end_object();
}

std::string journal_pull_record(const PullIntent& p) {
  JsonTextWriter w(/*pretty=*/false);
  w.begin_object();
  write_pull_member(w, p);
  w.end_object();
  return frame_journal_record(w.out);
}

std::optional<std::string> apply_journal_record(std::string_view payload, LocalDb& db,
                                                std::vector<PullIntent>& pulls) {
  auto doc = parse_strict(payload);
  if (!doc) return doc.error();
  if (!doc->is_object()) return std::string("record is not an object");
  RecordReader rd;
  // A record from before records carried their user was made under the session stored then.
  const std::optional<std::string> stored_user = db.session ? db.session->user_id : std::nullopt;
  Staged<TrackedFile> tracked(db.tracked);
  if (const OrderedJson* t = sj::member(*doc, "t")) {
    if (!t->is_array()) return std::string("\"t\" is not an array");
    for (const OrderedJson& el : *t) {
      std::optional<size_t> pos = position_of(el);
      if (!pos || *pos > tracked.size) return std::string("tracked change without a valid position");
      const TrackedFile* cur = tracked.current(*pos);
      TrackedFile entry = cur ? *cur : read_tracked(el, rd, stored_user);
      if (cur) apply_tracked_changes(el, entry, rd);
      if (!rd.err.empty()) return rd.err;
      tracked.put(*pos, std::move(entry));
    }
  }
  Staged<PathBindLocal> binds(db.binds);
  if (const OrderedJson* b = sj::member(*doc, "b")) {
    if (!b->is_array()) return std::string("\"b\" is not an array");
    for (const OrderedJson& el : *b) {
      std::optional<size_t> pos = position_of(el);
      if (!pos || *pos > binds.size) return std::string("bind change without a valid position");
      PathBindLocal bind = read_bind(el, rd, stored_user);
      if (!rd.err.empty()) return rd.err;
      binds.put(*pos, std::move(bind));
    }
  }
  std::optional<std::optional<SessionData>> session;
  if (const OrderedJson* s = sj::member(*doc, "s")) {
    if (s->is_null()) {
      session.emplace();
    } else if (s->is_object()) {
      session.emplace(read_session(*s, rd));
      if (!rd.err.empty()) return rd.err;
    } else {
      return std::string("\"s\" is not an object");
    }
  }
  std::optional<PullIntent> intent;
  if (const OrderedJson* p = sj::member(*doc, "pull")) {
    if (!p->is_object()) return std::string("\"pull\" is not an object");
    intent.emplace();
    intent->local_id = rd.take(sj::req_string(*p, "id"));
    intent->hash = rd.take(sj::req_string(*p, "hash"));
    intent->rev = rd.take(sj::opt_i64(*p, "rev"));
    if (!rd.err.empty()) return rd.err;
  }
  std::vector<std::string> ended;
  if (const OrderedJson* e = sj::member(*doc, "pull_end")) {
    if (!e->is_array()) return std::string("\"pull_end\" is not an array");
    for (const OrderedJson& id : *e) {
      if (!id.is_string()) return std::string("\"pull_end\" holds a non-string");
      ended.push_back(id.get<std::string>());
    }
  }

  tracked.commit(db.tracked);
  binds.commit(db.binds);
  if (session) db.session = std::move(*session);
  if (intent) {
    std::erase_if(pulls, [&](const PullIntent& x) { return x.local_id == intent->local_id; });
    pulls.push_back(std::move(*intent));
  }
  for (const std::string& id : ended)
    std::erase_if(pulls, [&](const PullIntent& x) { return x.local_id == id; });
  return std::nullopt;
}

LoadedState load_state(const fs::path& local_json, bool repair) {
  LoadedState out;
  std::optional<LocalDb> stored = read_local_file(local_json, &out.base);
  if (!stored) return out;  // another user's folder: nothing is read
  out.db = std::move(*stored);

  const fs::path jpath = journal_path_for(local_json);
  fs::path tpath = jpath;
  tpath += ".tmp";
  int fd = ::open(jpath.c_str(), (repair ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  bool have = fd >= 0;  // a journal's text was read
  std::string text;
  if (have) text = read_fd(fd);
  size_t header_len = 0;
  std::optional<LocalFileBase> named = have ? header_base(text, header_len) : std::nullopt;

  if (!have || (named && !follows(*named, out.base))) {
    // A checkpoint cut off between its two renames leaves the journal of the new local.json
    // beside the old journal, which local.json holds in full by then.
    std::string next;
    size_t next_len = 0;
    std::optional<LocalFileBase> next_named;
    if (int tfd = ::open(tpath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); tfd >= 0) {
      next = read_fd(tfd);
      ::close(tfd);
      next_named = header_base(next, next_len);
    }
    if (next_named && follows(*next_named, out.base)) {
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (repair && ::rename(tpath.c_str(), jpath.c_str()) == 0) {
        sync_dir_of(jpath);
        fd = ::open(jpath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      }
      have = true;
      text = std::move(next);
      header_len = next_len;
      named = next_named;
    }
  }
  if (repair && (!have || named)) ::unlink(tpath.c_str());  // a prepared journal never installed

  if (have && named && !follows(*named, out.base)) {
    // Its records change another state than the one read: applied here they would make a state
    // that never existed.
    if (fd >= 0) ::close(fd);
    fs::path aside = repair ? keep_aside(jpath) : fs::path();
    out.problem = "jurnal local.json tidak mengikuti local.json yang ada, disimpan sebagai " +
                  (aside.empty() ? std::string("(tidak dapat dipindahkan)") : aside.string()) +
                  "; perubahannya tidak dipakai";
    finish_loaded(out.db);
    return out;
  }
  out.journal_current = !have || named.has_value();

  if (have) {
    // In a journal written in place, the first zero byte is where writing stopped.
    const size_t data_end = named ? std::min(text.find('\0'), text.size()) : text.size();
    // Bytes after the first zero are a write that was never acknowledged (the disk may keep a
    // later page and lose an earlier one): they are dropped like a torn record.
    const size_t written_end = named ? text.find_last_not_of('\0') + 1 : text.size();
    size_t pos = header_len;
    size_t good_end = pos;
    size_t number = 0;
    std::optional<std::string> damage;
    while (pos < data_end) {
      const size_t nl = text.find('\n', pos);
      if (nl == std::string::npos || nl >= data_end) break;  // the last write did not finish: torn
      ++number;
      std::string_view line(text.data() + pos, nl - pos);
      const bool framed = line.size() > kSumLen + 1 && line[kSumLen] == ' ';
      std::string_view payload = framed ? line.substr(kSumLen + 1) : std::string_view();
      std::optional<std::string> why;
      if (!framed || checksum(payload) != line.substr(0, kSumLen)) {
        why = "checksum";
      } else {
        why = apply_journal_record(payload, out.db, out.pulls);
        if (!why) ++out.records;
      }
      if (why) {
        // The last line alone can be a write the crash cut short; anything after a bad line
        // means the file was damaged where it had been complete.
        const size_t after = text.find('\n', nl + 1);
        if ((after == std::string::npos || after >= data_end) && *why == "checksum") break;
        damage = "catatan ke-" + std::to_string(number) + " (" + *why + ")";
        break;
      }
      pos = nl + 1;
      good_end = pos;
    }
    if (damage) {
      if (fd >= 0) ::close(fd);
      fd = -1;
      // The damaged file is kept for inspection; the journal goes on with what was read.
      fs::path aside = repair ? keep_aside(jpath) : fs::path();
      if (!aside.empty()) {
        int nfd = ::open(jpath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (nfd >= 0) {
          if (!write_all(nfd, std::string_view(text.data(), good_end))) ::fdatasync(nfd);
          ::close(nfd);
        }
      }
      out.problem = "jurnal local.json rusak pada " + *damage + ", disimpan sebagai " +
                    (aside.empty() ? std::string("(tidak dapat dipindahkan)") : aside.string()) +
                    "; perubahan sesudahnya tidak dipakai";
    } else if (good_end < data_end || written_end > data_end) {
      out.torn_tail = true;
      // Cut off, so that the next record does not follow the broken one: zeroed where the
      // journal is written in place, truncated where it is appended to.
      if (repair && fd >= 0) {
        const bool done = named ? !write_zeros(fd, good_end, written_end)
                                : ::ftruncate(fd, static_cast<off_t>(good_end)) == 0;
        if (done) ::fdatasync(fd);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  finish_loaded(out.db);
  return out;
}

JournalFile::~JournalFile() {
  if (fd_ >= 0) ::close(fd_);
  if (next_fd_ >= 0) {
    ::close(next_fd_);
    ::unlink(next_tmp_.c_str());
  }
}

std::optional<std::string> JournalFile::open(const fs::path& p) {
  if (fd_ >= 0) ::close(fd_);
  path_ = p;
  fd_ = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return os_error_text(errno);
  tighten_mode(p, 0600);
  const std::string text = read_fd(fd_);
  size_t header = 0;
  const bool headed = header_base(text, header).has_value();
  header_ = header;
  room_ = text.size();
  end_ = headed ? std::min(text.find('\0'), text.size()) : text.size();
  return std::nullopt;
}

std::optional<std::string> JournalFile::reserve(int fd, uint64_t& room, uint64_t end, uint64_t n) {
  if (end + n <= room) return std::nullopt;
  const uint64_t target = end + n + std::clamp<uint64_t>(end, kMinRoom, kMaxRoom);
  // Blocks allocated ahead (they read as zeros) spare the flushes of later records the work of
  // allocating them; where the file system cannot, the room is written with zeros.
  if (::fallocate(fd, 0, static_cast<off_t>(room), static_cast<off_t>(target - room)) != 0) {
    if (auto err = write_zeros(fd, room, target)) return err;
    written_ += target - room;
  }
  room = target;
  return std::nullopt;
}

std::optional<std::string> JournalFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::string("jurnal tidak terbuka");
  if (auto err = reserve(fd_, room_, end_, bytes.size())) return err;
  auto err = pwrite_all(fd_, bytes, end_);
  if (err) {
    // Whatever part of it landed is zeroed again, so that nothing follows a broken line.
    write_zeros(fd_, end_, end_ + bytes.size());
    return err;
  }
  end_ += bytes.size();
  written_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> JournalFile::append_durable(std::string_view bytes) {
  if (fd_ < 0) return std::string("jurnal tidak terbuka");
  const uint64_t room_before = room_;
  if (auto err = reserve(fd_, room_, end_, bytes.size())) return err;
  if (room_ == room_before && !bytes.empty()) {
    iovec v{const_cast<char*>(bytes.data()), bytes.size()};
    ssize_t n;
    do {
      n = ::pwritev2(fd_, &v, 1, static_cast<off_t>(end_), RWF_DSYNC);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size())) {
      end_ += bytes.size();
      written_ += bytes.size();
      return std::nullopt;
    }
    // A short write or no such flag here: the ordinary way, over what landed.
  }
  if (auto err = append(bytes)) return err;
  return sync();
}

std::optional<std::string> JournalFile::sync() {
  if (fd_ < 0) return std::string("jurnal tidak terbuka");
  if (::fdatasync(fd_) != 0) return os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> JournalFile::prepare(const fs::path& p, std::string_view head) {
  if (next_fd_ >= 0) {
    ::close(next_fd_);
    next_fd_ = -1;
  }
  next_path_ = p;
  next_tmp_ = p;
  next_tmp_ += ".tmp";
  if (::unlink(next_tmp_.c_str()) != 0 && errno != ENOENT) return os_error_text(errno);
  int fd = ::open(next_tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return os_error_text(errno);
  uint64_t room = 0;
  std::optional<std::string> err = reserve(fd, room, 0, head.size());
  if (!err) err = pwrite_all(fd, head, 0);
  if (!err && ::fdatasync(fd) != 0) err = os_error_text(errno);
  if (err) {
    ::close(fd);
    ::unlink(next_tmp_.c_str());
    return err;
  }
  written_ += head.size();
  const size_t nl = head.find('\n');
  next_fd_ = fd;
  next_end_ = head.size();
  next_header_ = nl == std::string_view::npos ? 0 : nl + 1;
  next_room_ = room;
  return std::nullopt;
}

std::optional<std::string> JournalFile::install() {
  if (next_fd_ < 0) return std::string("jurnal baru belum disiapkan");
  if (::rename(next_tmp_.c_str(), next_path_.c_str()) != 0) {
    std::string err = os_error_text(errno);
    ::close(next_fd_);
    next_fd_ = -1;
    ::unlink(next_tmp_.c_str());
    return err;
  }
  std::optional<std::string> err = sync_dir_of(next_path_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = next_fd_;
  next_fd_ = -1;
  path_ = next_path_;
  end_ = next_end_;
  header_ = next_header_;
  room_ = next_room_;
  return err;
}

std::optional<std::string> JournalFile::replace(const fs::path& p, std::string_view head) {
  if (auto err = prepare(p, head)) return err;
  return install();
}

}  // namespace lantara
