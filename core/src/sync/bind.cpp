// Binding local folders and files: the local bind record, its registration with the server,
// and a tracked entry for every file the bind reaches.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "identity/file_identity.h"
#include "sync/list_files.h"
#include "sync/pull_rules.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "sync/tracked_entry.h"
#include "util/text.h"
#include "util/uuid.h"

namespace lantara {

namespace {

// Files are bound in groups so that a folder of thousands of files costs a few saves of
// local.json per group instead of three per file; the order of the steps is kept per group.
// The first groups are small, so that uploads start while the rest is still being bound.
constexpr size_t kBindGroup = 256;
constexpr size_t kFirstBindGroup = 16;

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last component of a path, none for a root or a path ending in "..".
std::optional<std::string> label_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

bool ends_with(const std::string& s, const char* suffix) {
  const std::string suf(suffix);
  return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
}

TrackedFile failure_entry(const std::string& path, const std::string& error,
                          const std::string& now, const std::optional<std::string>& user) {
  TrackedFile f;
  f.user_id = user;
  f.local_id = new_local_id();
  f.path = path;
  f.original_name = file_name_of(path);
  f.state = kStateFailed;
  f.last_error = error;
  f.updated_at = now;
  return f;
}

TrackedFile new_entry(const FileFacts& facts, const std::string& now,
                      const std::optional<std::string>& user) {
  TrackedFile f = new_tracked_entry(facts, kStateWaiting, now);
  f.user_id = user;
  return f;
}

// The entry found by identity, brought to the scan's place and content.
void follow(TrackedFile& f, const FileFacts& facts, const std::string& now) {
  const bool moved = f.path != facts.path || f.original_name != facts.name;
  f.path = facts.path;
  f.original_name = facts.name;
  f.content_hash = facts.content_hash;
  f.size = facts.size;
  f.mtime_ms = facts.mtime_ms;
  f.updated_at = now;
  if (f.state == kStateFailed || f.state == kStateMissing || (moved && f.state == kStateSynced)) {
    // A new place must reach the server (a rename), and a failed or missing file gets a fresh
    // start.
    f.state = kStateWaiting;
    f.attempts = 0;
    f.next_retry_at = 0;
    f.last_error.reset();
  }
}

}  // namespace

void SyncEngine::upsert_binds_in(Txn& t, std::vector<PathBindLocal> fresh) {
  for (PathBindLocal& b : fresh) {
    if (std::optional<size_t> pos = t.find_bind(path_key(b.path))) {
      b.server_bind_id = t.binds()[*pos].server_bind_id;
      t.set_bind(*pos, std::move(b));
    } else {
      t.push_bind(std::move(b));
    }
  }
}

void SyncEngine::set_bind_server_ids_in(
    Txn& t, const std::vector<std::pair<std::string, std::string>>& ids) {
  for (const auto& [path, id] : ids) {
    std::optional<size_t> pos = t.find_bind(path_key(path));
    if (!pos) continue;
    PathBindLocal b = t.binds()[*pos];
    b.server_bind_id = id;
    t.set_bind(*pos, std::move(b));
  }
}

bool SyncEngine::begin_registration() {
  std::lock_guard<std::mutex> lock(registering_mu_);
  if (stopping()) return false;
  ++registering_;
  return true;
}

void SyncEngine::end_registration() {
  std::lock_guard<std::mutex> lock(registering_mu_);
  --registering_;
  registering_cv_.notify_all();
}

void SyncEngine::mark_renamed(const std::string& local_id) {
  std::lock_guard<std::mutex> lock(meta_mu_);
  meta_set_.insert(local_id);
}

void SyncEngine::add_bind(const std::string& kind, const std::string& path,
                          const std::optional<std::string>& user) {
  const std::optional<std::string> label = label_of(path);
  upsert_bind(new_local_id(), kind, path, label, user);
  const AppConfig cfg = config();
  const std::optional<std::string> token = token_for(cfg, user);
  if (!token) return;
  ApiResult<std::string> id = api().register_bind(cfg, *token, kind, path, label, cancel_flag());
  if (id) {
    set_bind_server_id(path, *id);
  } else {
    std::fprintf(stderr, "[sync] gagal daftar bind server: %s\n", id.error().text().c_str());
  }
}

namespace {

// local.json and its journal are JSON text, and the server takes the path as text: a path that
// is not UTF-8 is refused where it comes in, before it can reach a record.
bool storable_path(const std::string& path) {
  if (is_valid_utf8(path)) return true;
  std::fprintf(stderr, "[sync] nama bukan UTF-8 dilewati: %s\n", to_utf8_lossy(path).c_str());
  return false;
}

}  // namespace

std::vector<TrackedFile> SyncEngine::bind_folder(const std::string& path) {
  return bind_folder(path, session_user());
}

std::vector<TrackedFile> SyncEngine::bind_folder(const std::string& path,
                                                 const std::optional<std::string>& user) {
  if (!storable_path(path)) return list_tracked();
  if (!is_directory(path)) {
    push_tracked(failure_entry(path, "bukan folder", clock().now_rfc3339(), user));
    return list_tracked();
  }
  add_bind("folder", path, user);
  watch_path(path, true);
  return bind_files(list_files(path), false, user);
}

std::vector<TrackedFile> SyncEngine::bind_files(const std::vector<std::string>& paths) {
  return bind_files(paths, false, session_user());
}

std::vector<TrackedFile> SyncEngine::bind_files(const std::vector<std::string>& paths,
                                                bool only_untracked,
                                                const std::optional<std::string>& user) {
  // Every file of this call is claimed at once, so that a rescan or discovery meeting the same
  // new files meanwhile leaves them to this call instead of binding (and registering) them twice.
  struct Item {
    std::string path;
    bool folder = false;
    bool claimed = false;
  };
  std::vector<Item> items;
  items.reserve(paths.size());
  for (const std::string& path : paths) {
    // Our own temporary file of a pull is never bound, whoever names it.
    if (ends_with(file_name_of(path), kPullTempSuffix)) continue;
    if (!storable_path(path)) continue;
    items.push_back({path, is_directory(path), false});
  }
  {
    std::lock_guard<std::mutex> lock(binding_mu_);
    for (Item& it : items)
      if (!it.folder) it.claimed = binding_.insert(path_key(it.path)).second;
  }
  if (only_untracked) {
    std::vector<std::string> done;
    read_db([&](const LocalDb&, const TrackedIndex& index) {
      for (Item& it : items) {
        if (!it.claimed || !index.has_path_key(path_key(it.path))) continue;
        it.claimed = false;
        done.push_back(it.path);
      }
      return 0;
    });
    std::lock_guard<std::mutex> lock(binding_mu_);
    for (const std::string& p : done) binding_.erase(path_key(p));
  }
  auto release = [&](const std::vector<std::string>& done) {
    std::lock_guard<std::mutex> lock(binding_mu_);
    for (const std::string& p : done) binding_.erase(path_key(p));
  };

  std::vector<std::string> group;
  auto flush = [&] {
    if (group.empty()) return;
    bind_file_group(group, user);
    release(group);
    group.clear();
  };
  size_t next = 0;
  size_t limit = kFirstBindGroup;
  for (; next < items.size() && !stopping(); ++next) {
    const Item& it = items[next];
    if (it.folder) {
      flush();
      bind_folder(it.path, user);
      continue;
    }
    if (!it.claimed) continue;
    group.push_back(it.path);
    if (group.size() >= limit) {
      flush();
      limit = std::min(kBindGroup, 2 * limit);
    }
  }
  if (stopping()) {
    for (; next < items.size(); ++next)
      if (items[next].claimed) group.push_back(items[next].path);
    release(group);
    group.clear();
  }
  flush();
  dispatcher_notify_.notify_one();
  return list_tracked();
}

void SyncEngine::bind_file_group(const std::vector<std::string>& paths,
                                 const std::optional<std::string>& user) {
  if (paths.empty()) return;

  // 1. The local binds, on disk before the server is asked.
  std::vector<std::optional<std::string>> labels;
  labels.reserve(paths.size());
  for (const std::string& p : paths) labels.push_back(label_of(p));
  // The binds and entries of the group belong to the bind's user; while another one is signed
  // in, nothing of them is registered (token_for below).
  std::vector<PathBindLocal> fresh;
  fresh.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    fresh.push_back({new_local_id(), std::nullopt, "file", paths[i], labels[i], user});
  // A file bind that already has its server id while its path is not tracked yet is the rest
  // of a bind cut short (the program ended between the two): it is not registered again.
  std::vector<bool> known(paths.size(), false);
  change([&](Txn& t) {
    upsert_binds_in(t, std::move(fresh));
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string key = path_key(paths[i]);
      std::optional<size_t> pos = t.find_bind(key);
      known[i] = pos && t.binds()[*pos].server_bind_id.has_value() && t.find_by_path_key(key).empty();
    }
  });

  // 2. Registration, one request per file while a token is at hand, over two connections (as
  // many as the uploads use). Each id is on disk before that connection's next request, so no
  // bind whose id came back is ever registered twice.
  const AppConfig cfg = config();
  if (std::optional<std::string> token = token_for(cfg, user)) {
    std::vector<std::optional<ApiResult<std::string>>> answers(paths.size());
    auto work = [&](size_t first) {
      for (size_t i = first; i < paths.size(); i += 2) {
        if (known[i]) continue;
        if (!begin_registration()) break;
        struct End {
          SyncEngine* e;
          ~End() { e->end_registration(); }
        } end{this};
        answers[i] = api().register_bind(cfg, *token, "file", paths[i], labels[i], nullptr);
        if (*answers[i]) {
          const std::string& id = **answers[i];
          // The first bind of the path gets the id.
          change([&](Txn& t) { set_bind_server_ids_in(t, {{paths[i], id}}); });
          step("bind:registered");
        }
      }
    };
    std::thread second;
    if (paths.size() > 1) {
      try {
        second = std::thread(work, 1);
      } catch (const std::system_error&) {
        // No thread to be had: the second half goes out after the first.
      }
    }
    work(0);
    if (second.joinable())
      second.join();
    else if (paths.size() > 1)
      work(1);
    for (size_t i = 0; i < paths.size(); ++i) {
      if (answers[i] && !*answers[i])
        std::fprintf(stderr, "[sync] gagal daftar bind server: %s\n",
                     answers[i]->error().text().c_str());
    }
  }

  // 3. Scans, without any lock.
  struct Scanned {
    std::string path;
    Expected<FileFacts, std::string> facts;
  };
  std::vector<Scanned> scans;
  scans.reserve(paths.size());
  for (const std::string& p : paths) scans.push_back({p, scan_file(p)});

  // A file found again at a new place is a rename for the server: into the meta set before
  // its entry can become due, so the upload never misses the rename.
  std::vector<std::string> renamed = read_db([&](const LocalDb& db, const TrackedIndex& index) {
    std::vector<std::string> out;
    for (const Scanned& s : scans) {
      if (!s.facts) continue;
      std::optional<size_t> pos =
          index.first_by_identity(s.facts->volume_serial, s.facts->file_index);
      if (!pos) continue;
      const TrackedFile& f = db.tracked[*pos];
      if (f.path != s.facts->path || f.original_name != s.facts->name) out.push_back(f.local_id);
    }
    return out;
  });
  for (const std::string& id : renamed) mark_renamed(id);

  // 4. The tracked entries, in one change.
  const std::string now = clock().now_rfc3339();
  std::vector<std::string> bound;
  change([&](Txn& t) {
    for (const Scanned& s : scans) {
      if (!s.facts) {
        t.push(failure_entry(s.path, s.facts.error(), now, user));
        continue;
      }
      const FileFacts& facts = *s.facts;
      TrackedFile entry;
      if (std::optional<size_t> pos = t.find_by_identity(facts.volume_serial, facts.file_index)) {
        entry = t.tracked()[*pos];
        follow(entry, facts, now);
        // A file known already stays its user's; one whose user was not known becomes this one's.
        if (!entry.user_id) entry.user_id = user;
      } else {
        entry = new_entry(facts, now, user);
      }
      bound.push_back(entry.local_id);
      t.upsert(std::move(entry));
    }
  });

  // 5. Watch the files' folders and check every bound file at once.
  std::set<std::string> folders;
  for (const Scanned& s : scans)
    if (s.facts)
      if (std::optional<std::string> dir = parent_dir(s.path)) folders.insert(*dir);
  for (const std::string& dir : folders) watch_dir(dir);
  for (const std::string& id : bound) schedule(id, 0);
  // The uploads of this group need not wait for the rest of a large folder to be bound.
  if (!bound.empty()) dispatcher_notify_.notify_one();
}

}  // namespace lantara
