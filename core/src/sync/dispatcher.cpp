// The upload dispatcher, the upload task and the sorting of one upload attempt's result.
#include "sync/owner_rules.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "sync/upload_rules.h"

namespace lantara {

BlockingPool& SyncEngine::upload_pool() {
  std::call_once(upload_pool_once_, [this] { upload_pool_ = std::make_unique<BlockingPool>(2); });
  return *upload_pool_;
}

void SyncEngine::wait_uploads_idle() { upload_pool().wait_idle(); }

void SyncEngine::upload_dispatcher(std::stop_token st) {
  while (!st.stop_requested()) {
    // Woken, or at least once a second counted from the end of the previous pass.
    dispatcher_notify_.wait_for(st, timings_.dispatcher_idle);
    if (st.stop_requested()) break;
    dispatch_pass();
  }
  // stop() joins this thread: the running uploads (their transfers cancelled) end first.
  upload_pool().stop();
}

void SyncEngine::dispatch_pass() {
  if (paused() || stopping()) return;
  const int64_t now = clock().now_ms();
  std::vector<std::string> due;
  // At most two uploads can start, so a few due files are enough; the rest wait for the pass
  // that follows (each ending upload wakes the dispatcher). A few spares cover files that stop
  // waiting before they are marked.
  constexpr size_t kTakeAtMost = 4;
  // No create before linking had its chance: such files wait (unmarked) for a later pass.
  const bool creates = may_create();
  const bool has_session = read_db([&](const LocalDb& db, const TrackedIndex& index) {
    if (!db.session) return false;
    for (size_t pos : index.waiting()) {
      const TrackedFile& f = db.tracked[pos];
      if (f.state != kStateWaiting || f.next_retry_at > now) continue;
      if (!creates && !f.server_file_id) continue;
      if (held_for_owner(f.user_id, db.session)) continue;
      due.push_back(f.local_id);
      if (due.size() == kTakeAtMost) break;
    }
    return true;
  });
  if (!has_session) return;
  for (const std::string& id : due) {
    if (!upload_permits_.try_acquire()) return;
    // On disk before the upload starts (a "mengunggah" read back is "menunggu" again).
    if (!mark_uploading(id)) {
      upload_permits_.release();
      continue;
    }
    if (!upload_pool().submit([this, id] { upload_task(id); })) {
      // Stopping: the file stays "mengunggah" in memory and is read back as "menunggu".
      upload_permits_.release();
      return;
    }
  }
}

void SyncEngine::upload_task(std::string local_id) {
  // The permit goes back before the wake-up, so the pass that follows can use it at once.
  struct Release {
    SyncEngine* engine;
    ~Release() {
      engine->upload_permits_.release();
      engine->dispatcher_notify_.notify_one();
    }
  } release{this};

  // Each round ends by storing its outcome; the same change marks the next due file, which this
  // task then takes with the same permit: one flush for both steps instead of two.
  std::optional<std::string> next = std::move(local_id);
  while (next) next = upload_one(*next);
}

std::optional<std::string> SyncEngine::upload_one(const std::string& local_id) {
  std::optional<TrackedFile> copy = tracked_file(local_id);
  if (!copy) return std::nullopt;
  const AppConfig cfg = config();
  const UploadOutcome outcome = upload_attempt(cfg, *copy, true);

  if (stopping() && outcome.kind != UploadOutcomeKind::Uploaded) {
    // Cut off by stop(): not a verdict on the file. It waits for the next run.
    update_tracked(local_id, [&](TrackedFile& e) {
      if (e.state != kStateUploading) return false;
      e.state = kStateWaiting;
      return true;
    });
    return std::nullopt;
  }

  if (outcome.kind == UploadOutcomeKind::ApiFailure && outcome.error &&
      outcome.error->kind == ApiError::Kind::Network)
    set_online(false);

  const int64_t now = clock().now_ms();
  const std::string now_text = clock().now_rfc3339();
  UploadEffects fx;
  std::optional<std::string> next;
  const bool chain = !paused() && !stopping();
  const bool creates = chain && may_create();
  // On disk before the next upload starts.
  change([&](Txn& t) {
    std::optional<size_t> pos = t.find(local_id);
    TrackedFile e = pos ? t.tracked()[*pos] : *copy;
    fx = apply_upload_outcome(e, *copy, outcome, now, now_text);
    e.updated_at = now_text;
    if (pos)
      t.replace(*pos, std::move(e));
    else
      t.upsert(std::move(e));
    if (!chain || !t.db().session) return;
    const std::vector<TrackedFile>& list = t.tracked();
    std::optional<size_t> pick;
    for (size_t i : t.waiting_positions()) {
      const TrackedFile& f = list[i];
      if (f.state != kStateWaiting || f.next_retry_at > now || f.local_id == local_id) continue;
      if (!creates && !f.server_file_id) continue;
      if (held_for_owner(f.user_id, t.db().session)) continue;
      pick = i;
      break;
    }
    if (pick) {
      // (replace() changes the set being walked: the walk has ended before it.)
      TrackedFile m = list[*pick];
      m.state = kStateUploading;
      m.updated_at = now_text;
      next = m.local_id;
      t.replace(*pick, std::move(m));
    }
  });
  if (fx.clear_meta) {
    std::lock_guard<std::mutex> lock(meta_mu_);
    meta_set_.erase(local_id);
  }
  if (fx.set_online && *fx.set_online) set_online(true);
  if (fx.schedule_rehash) schedule(local_id, 0);
  return next;
}

UploadOutcome SyncEngine::upload_attempt(const AppConfig& cfg, const TrackedFile& file,
                                         bool may_retry) {
  if (held_for_owner(file.user_id, session())) return UploadOutcome::simple(UploadOutcomeKind::Held);
  if (!file_ops_->read_meta(file.path)) return UploadOutcome::simple(UploadOutcomeKind::Missing);
  std::optional<std::string> token = token_for(cfg, file.user_id);
  if (!token)
    return UploadOutcome::simple(held_for_owner(file.user_id, session()) ? UploadOutcomeKind::Held
                                                                          : UploadOutcomeKind::NoSession);

  std::string accepted;
  ApiResult<ServerFile> result = upload(cfg, *token, file, &accepted);
  if (result) return UploadOutcome::uploaded(std::move(*result), std::move(accepted));

  const ApiError& err = result.error();
  // The server id may have been made by this very attempt (it is kept right after create).
  TrackedFile current = file;
  if (!current.server_file_id) {
    if (std::optional<TrackedFile> now = tracked_file(file.local_id))
      current.server_file_id = now->server_file_id;
  }
  switch (classify_upload_failure(err, may_retry, current.server_file_id.has_value())) {
    case UploadFailureRule::RefreshAndRetry: {
      std::optional<SessionData> s = session();
      if (!s || !refresh_session(cfg, *s))
        return UploadOutcome::simple(UploadOutcomeKind::NoSession);
      return upload_attempt(cfg, current, false);
    }
    case UploadFailureRule::NoSession:
      return UploadOutcome::simple(UploadOutcomeKind::NoSession);
    case UploadFailureRule::DeletedOnServer:
      return UploadOutcome::simple(UploadOutcomeKind::DeletedOnServer);
    case UploadFailureRule::ChecksumRejected:
      return UploadOutcome::simple(UploadOutcomeKind::ChecksumRejected);
    case UploadFailureRule::InUse:
      return UploadOutcome::in_use(err.message);
    case UploadFailureRule::MissingIfGone:
      if (!file_ops_->read_meta(file.path))
        return UploadOutcome::simple(UploadOutcomeKind::Missing);
      return UploadOutcome::api_failure(err);
    case UploadFailureRule::ApiFailure:
      break;
  }
  return UploadOutcome::api_failure(err);
}

}  // namespace lantara
