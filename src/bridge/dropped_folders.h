#pragma once
// Folders the user dropped onto the window. The web view hands the page a dropped folder only as
// an empty stand-in (its sandboxed web process cannot look inside), so the page asks the program
// for the folder's files. What it may see is limited to the folders of the latest drop, looked up
// by name, and to the files listed for such folders; no path ever comes from the page.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_response.h"
#include "util/expected.h"

namespace lantara {

class DroppedFolders {
 public:
  struct Entry {
    uint64_t id = 0;
    std::string rel;  // the folder's name, "/", and the path inside it
    uint64_t size = 0;
  };

  // The local paths a drag over the window carries, before it is dropped (a drag may pass over
  // the window and leave).
  void offered(std::vector<std::filesystem::path> paths);
  // The drag was dropped onto the window: its paths replace those of the drop before (whose
  // folders can no longer be listed; the files already listed stay readable).
  void dropped();
  // The regular files below the dropped folder named `name`, sorted by their path; symbolic links
  // are not followed. An empty error when the latest drop holds no folder of that name, a text
  // when the folder could not be read whole. Of same-named folders, each call takes the next one
  // not listed yet.
  Expected<std::vector<Entry>, std::string> expand(std::string_view name);
  // A file listed by expand.
  std::optional<std::filesystem::path> file(uint64_t id) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> offered_;
  std::vector<std::filesystem::path> dropped_;
  std::vector<bool> expanded_;                 // per dropped path
  std::vector<std::filesystem::path> listed_;  // index = id
};

// POST /dropped-folder {"name": ...}: {"files":[{"id","rel","size"}...],"ok":true}, 404 for a
// name the latest drop does not hold, 500 for a folder that could not be read whole.
BridgeResponse dropped_folder_route(DroppedFolders& drops, std::string_view body);
// GET /dropped-file?id=N: the listed file's bytes, through the stream when there is one.
BridgeResponse dropped_file_route(const DroppedFolders& drops, std::string_view path,
                                  const AnswerStream* stream);

}  // namespace lantara
