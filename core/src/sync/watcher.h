#pragma once
// The platform file watcher: inotify on its own thread, with recursive watching done by us.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace lantara {

struct WatchEvent {
  enum class Kind {
    Access,    // opened or read without change
    Create,
    Modify,    // content, data or attributes
    Remove,
    Rename,    // paths = {old, new} for a pair, or one path when only one side was seen
    Overflow,  // events were lost: every tracked file must be looked at again
    Other,
  };
  Kind kind = Kind::Other;
  std::vector<std::string> paths;
};

using WatchHandler = std::function<void(WatchEvent)>;

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Starts watching a folder (with everything below it when recursive). Error text on failure.
  virtual std::optional<std::string> watch(const std::string& path, bool recursive) = 0;
  // Stops one logical watch of the path; failures are dropped.
  virtual void unwatch(const std::string& path) = 0;
  // The folders that have a watch of their own now, as path keys ("/" for the root): a folder
  // whose watch could not be added is not among them. None when the watcher cannot tell.
  virtual std::vector<std::string> watched_folders() const { return {}; }
  // Ends the watcher's thread; no event is delivered afterwards. Idempotent.
  virtual void stop() = 0;
};

// Creates an inotify watcher whose thread calls the handler with each event.
Expected<std::unique_ptr<FileWatcher>, std::string> make_inotify_watcher(WatchHandler handler);

using WatcherFactory = std::function<Expected<std::unique_ptr<FileWatcher>, std::string>(WatchHandler)>;

}  // namespace lantara
