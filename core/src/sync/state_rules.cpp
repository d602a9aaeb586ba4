/*
 * Decides from values alone, with no disk or database access, how paths compare and what a checked
 * file needs next. The result of is_dirty feeds hash_plan, and that of upload_needed feeds
 * state_after_check. key_is_below does no trimming, so both its arguments must already be path_key
 * results.
 */
#include "sync/state_rules.h"

#include "identity/file_names.h"

namespace lantara {

std::string path_key(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

bool key_is_below(std::string_view key, std::string_view folder_key) {
  // The size test keeps the index in range; the slash test keeps "/a/bc" from counting as below
  // "/a/b".
  return key.size() > folder_key.size() + 1 && key.substr(0, folder_key.size()) == folder_key &&
         key[folder_key.size()] == '/';
}

std::optional<std::string> parent_key(std::string_view path) {
  std::string key = path_key(path);
  size_t slash = key.rfind('/');
  // "/" trims to an empty key, so the root has no parent, nor does a bare "name".
  if (slash == std::string::npos || key.empty()) return std::nullopt;
  // The parent of "/name" is the root, whose key is empty.
  return path_key(key.substr(0, slash));
}

bool is_dirty(const std::optional<std::string>& synced_hash, const std::string& content_hash,
              const CheckFindings& f) {
  bool dirty;
  if (!synced_hash || synced_hash->size() != content_hash.size()) {
    dirty = true;
  } else {
    dirty = *synced_hash != content_hash || f.meta_changed;
  }
  return dirty || f.was_missing || f.renamed || f.identity_changed;
}

HashPlan hash_plan(bool dirty, const std::string& content_hash, const CheckFindings& f) {
  if (!dirty) return f.forced ? HashPlan::Hash : HashPlan::Nothing;
  // A rename alone reaches UseStored, provided a stored hash exists.
  if (f.meta_changed || f.was_missing || f.forced || content_hash.empty() || f.identity_changed) {
    return HashPlan::Hash;
  }
  return HashPlan::UseStored;
}

bool upload_needed(const std::optional<std::string>& synced_hash, const std::string& content_hash,
                   const std::optional<std::string>& server_file_id, bool renamed) {
  return !synced_hash || *synced_hash != content_hash || !server_file_id || renamed;
}

StateAfterCheck state_after_check(const std::string& state, const std::optional<std::string>& last_error,
                                  bool needs_upload, bool found_news) {
  const bool check_caused = last_error && is_in_use_error(*last_error);
  // This comes before the upload test, so needs_upload alone cannot requeue a refused file.
  if (state == kStateFailed && !found_news && !check_caused) return {state, last_error, false};
  if (needs_upload) {
    // Already queued: the error and retry counters stay, so repeated checks don't cut a retry
    // delay short.
    if (state == kStateWaiting) return {state, last_error, false};
    return {kStateWaiting, std::nullopt, true};
  }
  if (state == kStateMissing) return {kStateSynced, std::nullopt, false};
  return {state, last_error, false};
}

}  // namespace lantara
