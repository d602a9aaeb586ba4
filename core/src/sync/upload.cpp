// Bringing the server's record of one tracked file up to date: create, rename, content.
#include "sync/sync_engine.h"

namespace lantara {

ApiResult<ServerFile> SyncEngine::upload(const AppConfig& cfg, const std::string& token,
                                         const TrackedFile& file, std::string* accepted_hash) {
  std::string id;
  bool created = false;
  if (file.server_file_id) {
    id = *file.server_file_id;
  } else {
    ApiResult<ServerFile> made =
        api().create_file(cfg, token, file.original_name, file.path, cancel_flag());
    if (!made) return unexpected(made.error());
    id = made->id;
    created = true;
    // On disk before the next request: when the content request fails or the program ends,
    // the next try must reuse this server file instead of creating another one.
    update_tracked(file.local_id, [&](TrackedFile& e) {
      if (e.server_file_id) return false;  // linked meanwhile: that record wins
      e.server_file_id = id;
      return true;
    });
    step("create:done");
  }

  std::optional<ServerFile> pending;
  if (in_meta_set(file.local_id)) {
    ApiResult<ServerFile> renamed =
        api().update_file(cfg, token, id, file.original_name, file.path, cancel_flag());
    if (!renamed) return unexpected(renamed.error());
    pending = std::move(*renamed);
  }

  const bool content_known = file.synced_hash && *file.synced_hash == file.content_hash && !created;
  std::string accepted = file.content_hash;
  if (!content_known) {
    std::string hash = file.content_hash;
    if (hash.empty()) {
      // We run on a thread meant for blocking work already; hashing here needs no other thread.
      Expected<std::string, std::string> h = file_ops_->sha256(file.path);
      if (!h) return unexpected(ApiError::other(h.error()));
      hash = *h;
    }
    step("content:sending");
    ApiResult<ServerFile> sent =
        api().upload_content(cfg, token, id, file.path, hash, cancel_flag());
    if (!sent) return unexpected(sent.error());
    pending = std::move(*sent);
    accepted = hash;
  }

  if (accepted_hash) *accepted_hash = accepted;
  if (pending) return *pending;
  return api().get_file(cfg, token, id, cancel_flag());
}

}  // namespace lantara
