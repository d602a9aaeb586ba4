#pragma once
// Native pickers (GtkFileChooserNative) behind the router's Picker interface. Called from a
// worker thread; the dialog itself runs on the main loop, asynchronously, so the handler never
// re-enters through a nested loop.

#include <gtk/gtk.h>

#include <functional>

#include "bridge/picker.h"

namespace lantara {

class GtkPicker final : public Picker {
 public:
  // Gives the window the dialogs are transient for (may be null), read on the main thread.
  explicit GtkPicker(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  std::vector<std::string> pick_files() override;
  std::optional<std::string> pick_folder() override;

 private:
  std::vector<std::string> run(bool folder);
  std::function<GtkWindow*()> parent_;
};

}  // namespace lantara
