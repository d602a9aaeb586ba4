// Linking tracked files to the server's files, the three-second reconcile loop, and the pull of
// changed server content over synced, locally unchanged files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "identity/file_identity.h"
#include "identity/sha256.h"
#include "sync/owner_rules.h"
#include "sync/pull_rules.h"
#include "sync/server_id_rules.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "util/fd_io.h"
#include "util/text.h"

namespace lantara {

bool SyncEngine::link_manifest() {
  const AppConfig cfg = config();
  // (the user first: a hand-over between the two makes the link hold back, never mix users)
  const std::optional<std::string> reader = session_user();
  const std::optional<std::string> token = valid_token(cfg);
  if (!token) return false;
  ApiResult<std::vector<ServerFile>> files = api().manifest(cfg, *token, cancel_flag());
  if (!files) return false;
  bool changed = false;
  if (!files->empty()) link_server_files(*files, changed, reader);
  linked_.store(true);
  // Files held back until linking had its chance are due now.
  dispatcher_notify_.notify_one();
  return true;
}

bool SyncEngine::may_create() {
  if (linked_.load()) return true;
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - created_at_ms_.load() < timings_.link_wait.count()) return false;
  if (!link_fallback_told_.exchange(true))
    std::fprintf(stderr,
                 "[sync] manifest server belum terbaca setelah %lld detik: file baru dibuat tanpa "
                 "ditautkan dulu\n",
                 static_cast<long long>(timings_.link_wait.count() / 1000));
  return true;
}

void SyncEngine::link_server_files(const std::vector<ServerFile>& files, bool& changed,
                                   const std::optional<std::string>& reader) {
  // The first server file, in manifest order, for each client path; a record with an empty id
  // names no server file (such a file is created as usual).
  std::unordered_map<std::string, const ServerFile*> by_path;
  for (const ServerFile& f : files)
    if (f.client_path && !f.id.empty()) by_path.emplace(path_key(*f.client_path), &f);
  std::vector<std::string> denied;  // told after the change, outside the db lock
  change([&](Txn& t) {
    if (held_for_owner(reader, t.db().session)) return;
    const size_t n = t.tracked().size();
    for (size_t pos = 0; pos < n; ++pos) {
      const TrackedFile& cur = t.tracked()[pos];
      if (cur.server_file_id) continue;
      // Another user's manifest says nothing about this user's files.
      if (held_for_owner(cur.user_id, t.db().session)) continue;
      auto it = by_path.find(path_key(cur.path));
      if (it == by_path.end()) continue;
      const ServerFile& sf = *it->second;
      TrackedFile f = cur;
      if (std::optional<size_t> other =
              holder_elsewhere(t.tracked(), t.find_all_by_server_id(sf.id), cur.path)) {
        // Another file holds this server file: taking it too would mix their contents.
        if (cur.state == kStateUploading) continue;  // its upload checks the id it is given
        const std::string error = shared_id_error(t.tracked()[*other].path);
        if (f.state == kStateFailed && f.last_error == error) continue;
        denied.push_back("[sync] id server " + sf.id + " untuk " + cur.path + " sudah dipakai " +
                         t.tracked()[*other].path + ": tidak ditautkan");
        f.state = kStateFailed;
        f.last_error = error;
        t.replace(pos, std::move(f));
        continue;
      }
      f.server_file_id = sf.id;
      // Hashes are stored in lower case, the form the local hashes have.
      f.synced_hash = sf.content_sha256;
      if (f.synced_hash) f.synced_hash = ascii_lower(*f.synced_hash);
      f.server_rev = sf.rev;
      if (f.synced_hash && *f.synced_hash == f.content_hash) {
        f.state = kStateSynced;
        f.last_error.reset();
      }
      t.replace(pos, std::move(f));
      changed = true;
    }
  });
  for (const std::string& line : denied) std::fprintf(stderr, "%s\n", line.c_str());
}

void SyncEngine::reconcile_loop(std::stop_token st) {
  using clock = std::chrono::steady_clock;
  const auto interval = timings_.reconcile_interval;
  auto next = clock::now() + interval;
  while (!st.stop_requested()) {
    const auto now = clock::now();
    if (next > now && !sleep_for(st, next - now)) break;
    reconcile_pass();
    // A long pass is not followed by a burst of passes: the next one waits a full interval.
    next += interval;
    const auto after = clock::now();
    if (next <= after) next = after + interval;
  }
}

void SyncEngine::reconcile_pass() {
  discover_step();
  if (stopping()) return;
  rescan_folders();
  if (stopping()) return;

  queue_check_tracked();
  dispatcher_notify_.notify_one();

  const AppConfig cfg = config();
  const std::optional<std::string> reader = session_user();  // as in link_manifest
  const std::optional<std::string> token = valid_token(cfg);
  if (!token) return;
  ApiResult<ApiClient::ManifestFiles> answer = api().manifest_shared(cfg, *token, cancel_flag());
  if (!answer) return;
  const std::vector<ServerFile>& files = **answer;
  // The same answer as at a pass that found nothing to do, and no change of the tracked list
  // since: the pass would find nothing again, so no record is looked at.
  const int64_t now_ms = clock().now_ms();
  auto quiet = [&] {
    std::lock_guard<std::mutex> lock(db_mu_);
    return quiet_manifest_ == *answer && quiet_seq_ == change_seq_ && now_ms < quiet_until_;
  };
  if (quiet()) {
    linked_.store(true);
    // The first quiet pass after busy ones: what the busy time freed (the sync's records, the
    // manifests read meanwhile) is handed back once.
    if (!was_quiet_.exchange(true)) hand_back_memory_soon();
    return;
  }
  was_quiet_.store(false);
  // Linking that failed at start (or never ran) is done here, before anything is created.
  const bool unlinked = read_db([](const LocalDb&, const TrackedIndex& index) { return index.unlinked() > 0; });
  if (unlinked) {
    bool changed = false;
    if (!files.empty()) link_server_files(files, changed, reader);
    if (changed || !linked_.load()) dispatcher_notify_.notify_one();
  }
  linked_.store(true);

  // One look at the tracked list finds the few files worth a closer look; each of them is
  // looked up again (and its disk checked) right before its pull.
  uint64_t seen_seq = 0;
  std::vector<const ServerFile*> candidates = [&] {
    std::lock_guard<std::mutex> lock(db_mu_);
    std::vector<const ServerFile*> out;
    for (const ServerFile& sf : files) {
      if (!pullable_server_file(sf)) continue;
      std::optional<size_t> pos = index_.first_by_server_id(sf.id);
      if (pos && !held_for_owner(db_.tracked[*pos].user_id, db_.session) &&
          pull_candidate(sf, db_.tracked[*pos]))
        out.push_back(&sf);
    }
    seen_seq = change_seq_;
    return out;
  }();
  // Pulls whose bytes failed their hash wait (outside the db lock, which is a leaf).
  pull_backoff_.keep_only(files);
  int64_t held_until = INT64_MAX;
  std::erase_if(candidates, [&](const ServerFile* sf) {
    std::optional<int64_t> until = pull_backoff_.held_until(*sf, now_ms);
    if (until) held_until = std::min(held_until, *until);
    return until.has_value();
  });
  if (candidates.empty()) {
    std::lock_guard<std::mutex> lock(db_mu_);
    quiet_manifest_ = *answer;
    quiet_seq_ = seen_seq;
    quiet_until_ = held_until;
  }
  for (const ServerFile* sf : candidates) {
    if (stopping()) return;
    std::optional<TrackedFile> entry = read_db([&](const LocalDb& db, const TrackedIndex& index) {
      std::optional<TrackedFile> out;
      if (std::optional<size_t> pos = index.first_by_server_id(sf->id)) out = db.tracked[*pos];
      return out;
    });
    if (!entry) continue;
    auto disk = [&]() -> std::optional<DiskFacts> {
      if (std::optional<FileMeta> m = file_ops_->read_meta(entry->path))
        return DiskFacts{m->size, m->mtime_ms};
      return std::nullopt;
    };
    switch (decide_pull(*sf, *entry, disk)) {
      case PullDecision::Skip:
        break;
      case PullDecision::LocalChanged:
        schedule(entry->local_id, 0);
        break;
      case PullDecision::Pull:
        if (not_for_token(entry->user_id, *token)) break;  // a hand-over came meanwhile
        pull_file(cfg, *token, *sf, *entry);
        break;
    }
  }
}

namespace {

// Opens the pull's temporary file without following a link planted at its name; a stale file
// left by an earlier run is removed first (unlink never follows a link either).
int open_temp(const std::string& temp, mode_t mode) {
  for (int tries = 0; tries < 2; ++tries) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST || ::unlink(temp.c_str()) != 0) return -1;
  }
  return -1;
}

}  // namespace

bool SyncEngine::pull_file(const AppConfig& cfg, const std::string& token, const ServerFile& sf,
                           const TrackedFile& entry) {
  struct stat target {};
  if (::stat(entry.path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  const std::string temp = pull_temp_path(entry.path);
  const int fd = open_temp(temp, target.st_mode & 07777);
  if (fd < 0) return false;

  Sha256 hasher;
  uint64_t bytes = 0;
  bool write_failed = false;
  ApiResult<uint64_t> got = api().download_content_to(
      cfg, token, sf.id,
      [&](std::string_view chunk) {
        if (write_all(fd, chunk)) {
          write_failed = true;
          return false;
        }
        hasher.update(chunk);
        bytes += chunk.size();
        return true;
      },
      cancel_flag());
  const bool synced_to_disk = !write_failed && got && ::fsync(fd) == 0;
  ::close(fd);

  auto give_up = [&] {
    ::unlink(temp.c_str());
    return false;
  };
  if (!got && !write_failed && !stopping()) {
    std::fprintf(stderr, "[sync] pull gagal %s: %s\n", sf.id.c_str(), got.error().text().c_str());
    return give_up();
  }
  if (!synced_to_disk) return give_up();
  const std::string digest = hasher.hex_digest();
  if (!same_hash(digest, *sf.content_sha256)) {
    // Downloading it again would give the same bytes: it waits for another hash or revision, or
    // a growing delay, and is told once.
    if (pull_backoff_.failed(sf, clock().now_ms()))
      std::fprintf(stderr, "[sync] pull gagal %s: %s\n", sf.id.c_str(),
                   "isi unduhan tidak cocok dengan hash server; diunduh lagi setelah jeda atau "
                   "bila hash server berubah");
    return give_up();
  }

  // The file must still be the one the decision saw: an edit, a deletion or a new upload state
  // made during the download wins over the server's content.
  const std::optional<FileMeta> now = file_ops_->read_meta(entry.path);
  const std::optional<TrackedFile> fresh = tracked_file(entry.local_id);
  const bool unchanged = now && now->size == entry.size && now->mtime_ms == entry.mtime_ms &&
                         fresh && fresh->state == kStateSynced &&
                         fresh->synced_hash == entry.synced_hash &&
                         fresh->content_hash == entry.content_hash;
  if (!unchanged) {
    if (now) schedule(entry.local_id, 0);
    return give_up();
  }
  // The rename and the record of its result are two steps: the content about to land is on disk
  // first, so that after a crash in between the file is known as this pull and never taken for
  // a local edit (which would upload it over a newer revision).
  change([&](Txn& t) { t.begin_pull(PullIntent{entry.local_id, digest, sf.rev}); });
  if (::rename(temp.c_str(), entry.path.c_str()) != 0) {
    change([&](Txn& t) { t.end_pull(entry.local_id); });
    return give_up();
  }
  step("pull:renamed");

  const std::string now_text = clock().now_rfc3339();
  change([&](Txn& t) {
    t.end_pull(entry.local_id);
    std::optional<size_t> pos = t.find(entry.local_id);
    if (!pos) return;
    TrackedFile f = t.tracked()[*pos];
    apply_pull_result(f, digest, sf.rev, bytes, now_text);
    t.replace(*pos, std::move(f));
  });
  pull_backoff_.landed(sf.id);
  std::fprintf(stderr, "[sync] pull OK %s\n", entry.local_id.c_str());
  return true;
}

}  // namespace lantara
