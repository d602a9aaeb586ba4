// Bringing the server's record of one tracked file up to date: create, rename, content.
#include <cstdio>

#include "sync/server_id_rules.h"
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
    // An empty id names no server file: the content would go nowhere.
    if (made->id.empty()) return unexpected(ApiError::other(kCreateWithoutIdText));
    id = made->id;
    created = true;
    // On disk before the next request: when the content request fails or the program ends,
    // the next try must reuse this server file instead of creating another one. An id another
    // file already holds is never taken: both files' content would go into one record, and the
    // next pull would write one file's content over the other. The content goes to this id
    // even when the file was linked meanwhile, so the check comes first.
    std::optional<std::string> holder;
    change([&](Txn& t) {
      std::optional<size_t> pos = t.find(file.local_id);
      if (std::optional<size_t> other = holder_elsewhere(t.tracked(), t.find_all_by_server_id(id),
                                                         pos ? t.tracked()[*pos].path : file.path)) {
        holder = t.tracked()[*other].path;
        return;
      }
      if (!pos || t.tracked()[*pos].server_file_id) return;  // gone, or linked meanwhile
      TrackedFile e = t.tracked()[*pos];
      e.server_file_id = id;
      t.replace(*pos, std::move(e));
    });
    if (holder) {
      std::fprintf(stderr, "[sync] id server %s untuk %s sudah dipakai %s: isi tidak dikirim\n",
                   id.c_str(), file.path.c_str(), holder->c_str());
      return unexpected(ApiError::other(shared_id_error(*holder)));
    }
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
  ApiResult<ServerFile> result = pending ? ApiResult<ServerFile>(std::move(*pending))
                                         : api().get_file(cfg, token, id, cancel_flag());
  // An answer without an id still describes the file the requests went to.
  if (result && result->id.empty()) result->id = id;
  return result;
}

}  // namespace lantara
