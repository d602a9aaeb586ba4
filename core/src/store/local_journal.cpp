#include "store/local_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

fs::path journal_path_for(const fs::path& local_json) {
  fs::path p = local_json;
  p.replace_extension(".journal");
  return p;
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
  Staged<TrackedFile> tracked(db.tracked);
  if (const OrderedJson* t = sj::member(*doc, "t")) {
    if (!t->is_array()) return std::string("\"t\" is not an array");
    for (const OrderedJson& el : *t) {
      std::optional<size_t> pos = position_of(el);
      if (!pos || *pos > tracked.size) return std::string("tracked change without a valid position");
      const TrackedFile* cur = tracked.current(*pos);
      TrackedFile entry = cur ? *cur : read_tracked(el, rd);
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
      PathBindLocal bind = read_bind(el, rd);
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
  std::optional<LocalDb> stored = read_local_file(local_json);
  if (!stored) return out;  // another user's folder: nothing is read
  out.db = std::move(*stored);

  const fs::path jpath = journal_path_for(local_json);
  int fd = ::open(jpath.c_str(), (repair ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    std::string text;
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    size_t pos = 0;
    size_t good_end = 0;
    size_t number = 0;
    std::optional<std::string> damage;
    while (pos < text.size()) {
      const size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) break;  // the last write did not finish: torn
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
        if (text.find('\n', nl + 1) == std::string::npos && *why == "checksum") break;
        damage = "catatan ke-" + std::to_string(number) + " (" + *why + ")";
        break;
      }
      pos = nl + 1;
      good_end = pos;
    }
    if (damage) {
      ::close(fd);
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
    } else if (good_end < text.size()) {
      out.torn_tail = true;
      // Cut off, so that the next record does not follow the broken one.
      if (repair && ::ftruncate(fd, static_cast<off_t>(good_end)) == 0) ::fdatasync(fd);
    }
    if (fd >= 0) ::close(fd);
  }
  finish_loaded(out.db);
  return out;
}

JournalFile::~JournalFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> JournalFile::open(const fs::path& p) {
  if (fd_ >= 0) ::close(fd_);
  path_ = p;
  fd_ = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return os_error_text(errno);
  tighten_mode(p, 0600);
  struct stat st {};
  size_ = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return std::nullopt;
}

std::optional<std::string> JournalFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::string("jurnal tidak terbuka");
  auto err = write_all(fd_, bytes);
  if (!err) size_ += bytes.size();
  return err;
}

std::optional<std::string> JournalFile::sync() {
  if (fd_ < 0) return std::string("jurnal tidak terbuka");
  if (::fdatasync(fd_) != 0) return os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> JournalFile::replace(const fs::path& p, std::string_view bytes) {
  fs::path tmp = p;
  tmp += ".tmp";
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_error_text(errno);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return os_error_text(errno);
  std::optional<std::string> err = write_all(fd, bytes);
  if (!err && ::fdatasync(fd) != 0) err = os_error_text(errno);
  if (!err && ::rename(tmp.c_str(), p.c_str()) != 0) err = os_error_text(errno);
  if (err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (::fsync(dfd) != 0) err = os_error_text(errno);
    ::close(dfd);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = p;
  size_ = bytes.size();
  return err;
}

}  // namespace lantara
