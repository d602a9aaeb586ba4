/*
 * Turns a blocking call on a worker thread into a dialog that runs on the main loop. run() creates
 * a PickJob, keeps its future and posts the job to the default main context; show_dialog opens the
 * dialog there, and on_response fulfils the promise that wakes the worker. The job passes from
 * thread to thread as a raw pointer and is freed in on_response.
 */
#include "app/gtk_picker.h"

#include <future>
#include <memory>

namespace lantara {

namespace {

struct PickJob {
  bool folder = false;
  GtkWindow* parent = nullptr;
  std::promise<std::vector<std::string>> done;
};

// Picked names are file-system byte strings; the router converts them to text.
std::vector<std::string> collect(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it; it = it->next) {
    const char* raw = static_cast<const char*>(it->data);
    gchar* utf8 = g_filename_to_utf8(raw, -1, nullptr, nullptr, nullptr);
    out.emplace_back(utf8 ? utf8 : raw);
    g_free(utf8);
  }
  g_slist_free_full(names, g_free);
  return out;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes the job back from the signal data, so it is freed on return. The future in run() stays
  // valid because the shared state outlives the promise.
  std::unique_ptr<PickJob> job(static_cast<PickJob*>(data));
  std::vector<std::string> picked;
  // Any other response, such as cancel, leaves the list empty, which pick_folder turns into
  // nullopt.
  if (response == GTK_RESPONSE_ACCEPT) picked = collect(GTK_FILE_CHOOSER(dialog));
  job->done.set_value(std::move(picked));
  g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
  auto* job = static_cast<PickJob*>(data);
  const bool folder = job->folder;
  // The buttons are named here: GTK's own labels follow the system's language, and the users
  // read Indonesian whatever it is.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      folder ? "Pilih folder lokal untuk sinkron" : "Pilih berkas lokal untuk sinkron", job->parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Pilih",
      "_Batal");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), !folder);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), job->parent != nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Must not be called on the main thread: result.get() would block the loop that has to deliver the
// dialog's response.
std::vector<std::string> GtkPicker::run(bool folder) {
  auto* job = new PickJob;
  job->folder = folder;
  // Taken before the job is posted, since the main thread may finish and delete the job at any
  // time after that.
  auto result = job->done.get_future();
  // The parent is looked up on the main thread, where GTK objects may be touched.
  struct Start {
    PickJob* job;
    std::function<GtkWindow*()> parent;
  };
  auto* start = new Start{job, parent_};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Start> s(static_cast<Start*>(data));
        s->job->parent = s->parent ? s->parent() : nullptr;
        return show_dialog(s->job);
      },
      start, nullptr);
  return result.get();
}

std::vector<std::string> GtkPicker::pick_files() { return run(false); }

std::optional<std::string> GtkPicker::pick_folder() {
  auto picked = run(true);
  if (picked.empty()) return std::nullopt;
  return picked.front();
}

}  // namespace lantara
