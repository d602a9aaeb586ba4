#pragma once
// The native pickers as the router sees them: blocking calls made from a worker thread, so a
// fake stands in for the dialogs in tests.

#include <optional>
#include <string>
#include <vector>

namespace lantara {

class Picker {
 public:
  virtual ~Picker() = default;
  // The picked files in the dialog's order; empty when cancelled or the dialog failed.
  virtual std::vector<std::string> pick_files() = 0;
  // The picked folder; none when cancelled or the dialog failed.
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace lantara
