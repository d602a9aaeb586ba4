/*
 * Runs a native dialog and hands the result to the sync engine before answering the page. Both
 * routes take the shared lock first, then ask the picker, and bind only if something was picked.
 * Cancelling leaves the engine untouched.
 */
#include "bridge/pick_routes.h"

#include "util/text.h"

namespace lantara {

// Order and length are kept, so a list of one path gives exactly one text, which pick_folder_route
// relies on when it takes the front.
std::vector<std::string> paths_to_text(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(to_utf8_lossy(p));
  return out;
}

BridgeResponse cancelled_answer() {
  // Goes out with status 200: the page has to read "ok" or "cancelled" to tell this from a
  // successful pick.
  return json_answer(nlohmann::json{{"cancelled", true}, {"error", "dibatalkan"}, {"ok", false}});
}

BridgeResponse busy_answer() {
  return json_answer(
      nlohmann::json{{"busy", true}, {"error", "pemilih lain masih terbuka"}, {"ok", false}}, 409);
}

BridgeResponse pick_files_route(SyncEngine& engine, Picker& picker, std::mutex& lock) {
  // Held until the route returns, so the bind is covered as well as the dialog.
  std::unique_lock<std::mutex> one_at_a_time(lock, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) return busy_answer();
  auto picked = picker.pick_files();
  if (picked.empty()) return cancelled_answer();
  auto texts = paths_to_text(picked);
  engine.bind_files(texts);
  return json_answer(nlohmann::json{{"ok", true}, {"paths", texts}});
}

BridgeResponse pick_folder_route(SyncEngine& engine, Picker& picker, std::mutex& lock) {
  std::unique_lock<std::mutex> one_at_a_time(lock, std::try_to_lock);
  if (!one_at_a_time.owns_lock()) return busy_answer();
  auto picked = picker.pick_folder();
  if (!picked) return cancelled_answer();
  auto text = paths_to_text({*picked}).front();
  engine.bind_folder(text);
  return json_answer(nlohmann::json{{"ok", true}, {"path", text}});
}

}  // namespace lantara
