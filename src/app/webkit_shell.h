#pragma once
// The main window with its WebKitGTK web view, the `lantara` scheme and the page's guard rails.

#include <filesystem>

#include "bridge/router.h"

namespace lantara {

struct ShellOptions {
  // Web-view storage (local storage, IndexedDB, caches) survives restarts here.
  std::filesystem::path web_data_dir;
  // Driven by WebKitWebDriver: no window of our own; the driver asks for views.
  bool automation = false;
};

// Builds the window and web view and runs the GTK main loop. Returns only on failure, with the
// failure's text; closing the window ends the process with exit code 0.
std::string run_shell(RouterContext ctx, const ShellOptions& options);

}  // namespace lantara
