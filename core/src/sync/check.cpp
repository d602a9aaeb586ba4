// The file check: brings one tracked entry up to date with what is on disk.
#include "identity/file_identity.h"
#include "identity/file_names.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>

namespace lantara {

bool SyncEngine::save_check(const std::string& local_id, const std::function<void(TrackedFile&)>& apply) {
  bool uploading = false;
  bool written = false;
  // The entry is read again under the lock: an upload may have finished or started since the
  // check took its copy, and its results must survive.
  change([&](Txn& t) {
    auto pos = t.find(local_id);
    if (!pos) return;
    TrackedFile fresh = t.tracked()[*pos];
    if (fresh.state == kStateUploading) {
      uploading = true;
      return;
    }
    const TrackedFile before = fresh;
    apply(fresh);
    // A look that found exactly what was stored is not a change: no write, and updated_at keeps
    // the time of the last real change. (Otherwise every periodic check of a waiting file, and
    // the forced hash of every file at start-up, would rewrite local.json.)
    TrackedFile same_time = fresh;
    same_time.updated_at = before.updated_at;
    if (same_time == before) return;
    t.replace(*pos, std::move(fresh));
    written = true;
  }, /*tell_unchanged=*/false);
  if (uploading) schedule(local_id, static_cast<uint64_t>(timings_.uploading_recheck_ms));
  return written;
}

void SyncEngine::check_file(const std::string& local_id) { check_files({local_id}); }

void SyncEngine::check_files(const std::vector<std::string>& ids) {
  std::vector<CheckItem> items;
  std::vector<std::string> uploading;
  uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    seq = change_seq_;
    items.reserve(ids.size());
    for (const auto& id : ids) {
      auto pos = index_.first_by_id(id);
      if (!pos) continue;
      const TrackedFile& f = db_.tracked[*pos];
      if (f.state == kStateUploading) uploading.push_back(id);
      else items.push_back(CheckItem{id, f.path, *pos, false, false, {}});
    }
  }
  for (const auto& id : uploading) schedule(id, static_cast<uint64_t>(timings_.uploading_recheck_ms));
  if (items.empty()) return;
  {
    std::lock_guard<std::mutex> lock(force_hash_mu_);
    if (!force_hash_.empty())
      for (auto& it : items) it.forced = force_hash_.erase(it.id) > 0;
  }
  check_items(std::move(items), seq);
}

void SyncEngine::check_positions(const std::vector<size_t>& positions) {
  // A large job goes in slices: what is copied for the checks stays small at any time.
  const size_t slice = std::max<size_t>(1, timings_.check_group);
  if (positions.size() > slice) {
    for (size_t from = 0; from < positions.size() && !stopping_.load(); from += slice)
      check_positions(std::vector<size_t>(positions.begin() + static_cast<std::ptrdiff_t>(from),
                                          positions.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(positions.size(), from + slice))));
    return;
  }
  // The periodic look at every tracked file: positions are stable (entries are never removed),
  // so no id is looked up. A file with a forced hash pending has a check of its own coming, which
  // does the hash at its due time; this one leaves it to that.
  bool sets_in_use = false;
  {
    std::lock_guard<std::mutex> lock(force_hash_mu_);
    sets_in_use = !force_hash_.empty();
  }
  {
    std::lock_guard<std::mutex> lock(meta_mu_);
    sets_in_use = sets_in_use || !meta_set_.empty();
  }
  std::vector<CheckItem> items;
  uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    seq = change_seq_;
    items.reserve(positions.size());
    for (size_t pos : positions) {
      if (pos >= db_.tracked.size()) continue;
      const TrackedFile& f = db_.tracked[pos];
      // Taken up by an upload since the pass queued it: the upload's own end looks at it again.
      if (f.state == kStateUploading) continue;
      items.push_back(CheckItem{sets_in_use ? f.local_id : std::string(), f.path, pos, false, false, {}});
    }
  }
  if (items.empty()) return;
  if (sets_in_use) {
    std::lock_guard<std::mutex> lock(force_hash_mu_);
    if (!force_hash_.empty())
      std::erase_if(items, [&](const CheckItem& it) { return force_hash_.count(it.id) > 0; });
  }
  check_items(std::move(items), seq);
}

void SyncEngine::check_items(std::vector<CheckItem> items, uint64_t seq) {
  // The tables are read once for the whole group, and the disk is looked at with no lock held.
  // A file whose look finds nothing new (the usual case on a periodic pass) needs no copy of its
  // entry: the rules are asked with the entry in place, and only the others get the full check.
  {
    std::lock_guard<std::mutex> lock(meta_mu_);
    if (!meta_set_.empty())
      for (auto& it : items) it.renamed = !it.id.empty() && meta_set_.count(it.id) > 0;
  }
  for (auto& it : items) {
    // A group cut off by stop() is checked again at the next start anyway.
    if (stopping_.load()) return;
    it.probe = file_ops_->probe(it.path);
  }

  struct Full {
    TrackedFile entry;
    bool forced, renamed;
  };
  std::vector<Full> full;
  std::vector<std::string> uploading;
  {
    std::lock_guard<std::mutex> lock(db_mu_);
    // Nothing changed meanwhile: the positions found above still hold, and so do the paths.
    const bool same = change_seq_ == seq;
    for (const auto& it : items) {
      const TrackedFile& f = db_.tracked[it.pos];
      if (!same && !it.id.empty() && f.local_id != it.id) continue;
      if (f.state == kStateUploading) {
        uploading.push_back(f.local_id);
        continue;
      }
      if (!nothing_to_check(f, same ? nullptr : &it.path, it.probe, it.forced, it.renamed))
        full.push_back(Full{f, it.forced, it.renamed});
    }
  }
  for (const auto& id : uploading) schedule(id, static_cast<uint64_t>(timings_.uploading_recheck_ms));
  for (auto& f : full) {
    if (stopping_.load()) return;
    check_entry(std::move(f.entry), f.forced, f.renamed);
  }
}

bool SyncEngine::nothing_to_check(const TrackedFile& f, const std::string* probed_path, const FileProbe& probe,
                                  bool forced, bool renamed) {
  // Exactly the cases in which the full check would stop before hashing or writing anything.
  if ((probed_path && f.path != *probed_path) || !probe.regular || !probe.meta) return false;
  if (probe.identity &&
      (probe.identity->volume_serial != f.volume_serial || probe.identity->file_index != f.file_index))
    return false;
  CheckFindings findings;
  findings.was_missing = f.state == kStateMissing;
  findings.meta_changed = probe.meta->size != f.size || probe.meta->mtime_ms != f.mtime_ms;
  findings.renamed = renamed;
  findings.forced = forced;
  const bool dirty = is_dirty(f.synced_hash, f.content_hash, findings);
  return hash_plan(dirty, f.content_hash, findings) == HashPlan::Nothing;
}

void SyncEngine::check_entry(TrackedFile copy, bool forced, bool renamed) {
  const std::string local_id = copy.local_id;
  const bool was_missing = copy.state == kStateMissing;
  bool followed = false;

  FileProbe probe = file_ops_->probe(copy.path);
  if (!probe.regular) {
    std::optional<std::string> found;
    if (copy.volume_serial != 0) {
      // A file already missing is looked for only where the watcher saw it go; discovery of
      // bound folders finds it by identity if it comes back elsewhere.
      auto where = identity_search_for(copy.path, !was_missing);
      auto hit = file_ops_->find_by_file_id(copy.path, {copy.volume_serial, copy.file_index}, where);
      if (hit && *hit && !is_ignored_name(file_name_of(**hit)) && file_ops_->is_regular_file(**hit)) {
        if (is_valid_utf8(**hit)) {
          found = **hit;
        } else {
          // local.json is JSON text: a path that is not UTF-8 cannot be stored, so the file counts
          // as gone rather than making every later save fail.
          std::fprintf(stderr, "[sync] nama bukan UTF-8 dilewati: %s\n", to_utf8_lossy(**hit).c_str());
        }
      }
    }
    if (!found) {
      if (was_missing) return;
      const std::string now = clock_->now_rfc3339();
      save_check(local_id, [&](TrackedFile& f) {
        if (f.state == kStateMissing) return;
        f.state = kStateMissing;
        f.last_error = kMissingText;
        f.updated_at = now;
      });
      return;
    }
    copy.path = *found;
    const std::string name = file_name_of(copy.path);
    if (name != copy.original_name) copy.original_name = name;
    {
      std::lock_guard<std::mutex> lock(meta_mu_);
      meta_set_.insert(local_id);
    }
    if (auto parent = parent_dir(copy.path)) watch_path(*parent, false);
    followed = true;
    probe = file_ops_->probe(copy.path);
  }

  // An identity that cannot be read keeps the stored one.
  bool identity_changed = false;
  if (const auto& id = probe.identity) {
    if (id->volume_serial != copy.volume_serial || id->file_index != copy.file_index) {
      copy.volume_serial = id->volume_serial;
      copy.file_index = id->file_index;
      identity_changed = true;
    }
  }

  const auto& meta = probe.meta;
  if (!meta) {
    schedule(local_id, static_cast<uint64_t>(timings_.unreadable_retry_ms));
    return;
  }

  CheckFindings findings;
  findings.was_missing = was_missing;
  findings.meta_changed = meta->size != copy.size || meta->mtime_ms != copy.mtime_ms;
  findings.renamed = renamed || followed;
  findings.identity_changed = identity_changed;
  findings.forced = forced;

  const bool dirty = is_dirty(copy.synced_hash, copy.content_hash, findings);
  const HashPlan plan = hash_plan(dirty, copy.content_hash, findings);
  if (plan == HashPlan::Nothing) return;

  const std::string stored_hash = copy.content_hash;
  bool hash_changed = false;
  if (plan == HashPlan::Hash) {
    auto hash = file_ops_->sha256(copy.path);
    if (!hash) {
      const std::string error = hash.error();
      auto save_failed = [&] {
        const std::string now = clock_->now_rfc3339();
        save_check(local_id, [&](TrackedFile& f) {
          if (followed) {
            f.path = copy.path;
            f.original_name = copy.original_name;
            f.volume_serial = copy.volume_serial;
            f.file_index = copy.file_index;
          }
          f.state = kStateFailed;
          f.last_error = error;
          f.updated_at = now;
        });
      };
      if (is_in_use_error(error)) {
        std::lock_guard<std::mutex> lock(locked_mu_);
        uint32_t& count = locked_counts_[local_id];
        ++count;
        if (count > timings_.in_use_limit) {
          locked_counts_.erase(local_id);
          save_failed();
        } else {
          schedule(local_id, static_cast<uint64_t>(timings_.in_use_retry_ms));
        }
        return;
      }
      save_failed();
      return;
    }
    hash_changed = *hash != stored_hash;
    copy.content_hash = std::move(*hash);
    std::lock_guard<std::mutex> lock(locked_mu_);
    locked_counts_.erase(local_id);
  }

  bool renamed_now = false;
  {
    std::lock_guard<std::mutex> lock(meta_mu_);
    renamed_now = meta_set_.count(local_id) > 0;
  }
  const bool found_news = findings.meta_changed || identity_changed || was_missing || followed ||
                          renamed_now || hash_changed;
  const std::string now = clock_->now_rfc3339();
  const bool written = save_check(local_id, [&](TrackedFile& f) {
    // The upload's fields (server id, synced hash) are read from the fresh entry: a result that
    // landed while this check ran decides, not the copy taken at its start.
    const bool needs = upload_needed(f.synced_hash, copy.content_hash, f.server_file_id, renamed_now);
    const StateAfterCheck next = state_after_check(f.state, f.last_error, needs, found_news);
    f.path = copy.path;
    f.original_name = copy.original_name;
    f.volume_serial = copy.volume_serial;
    f.file_index = copy.file_index;
    f.content_hash = copy.content_hash;
    f.size = meta->size;
    f.mtime_ms = meta->mtime_ms;
    f.updated_at = now;
    f.state = next.state;
    f.last_error = next.last_error;
    if (next.reset_retry) {
      f.attempts = 0;
      f.next_retry_at = 0;
    }
  });
  if (written) dispatcher_notify_.notify_one();
  // Only now does the tracked list name the new folder; watches nobody needs are dropped.
  if (followed) resync_watches();
}

}  // namespace lantara
