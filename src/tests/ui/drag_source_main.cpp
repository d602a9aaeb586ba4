// A real drag of local files onto another program's window under Xvfb, for desktop tests:
//   lantara_drag_source <x> <y> <path>...
// Shows a small window of its own that offers the paths as text/uri-list, then moves the pointer
// through XTest: press on that window, move in steps to the screen point (x, y), linger there
// with small moves (the page under the pointer may lay a new element over the spot on the first
// dragover), and release. GTK runs the whole XDND exchange with the target. Exits 0 when the
// target took the drop, 1 when it refused it or nothing happened in time, 2 on bad arguments.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 64;  // the source window's size
constexpr int kSteps = 24;

struct Drag {
  std::vector<std::string> uris;
  int to_x = 0;
  int to_y = 0;
  int from_x = 0;
  int from_y = 0;
  std::atomic<bool> ended{false};
  bool failed = false;
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pointer, on a display connection of the thread's own while GTK's loop runs the drag.
void drive_pointer(Drag* drag) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  auto move = [&](int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
  };
  move(drag->from_x, drag->from_y);
  pause_ms(200);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  pause_ms(100);
  for (int i = 1; i <= kSteps; ++i) {
    move(drag->from_x + (drag->to_x - drag->from_x) * i / kSteps,
         drag->from_y + (drag->to_y - drag->from_y) * i / kSteps);
    pause_ms(25);
  }
  // XDND sends a position only when the pointer moves: small moves keep the target's page
  // answering while it reacts to the first ones.
  for (int i = 0; i < 16; ++i) {
    move(drag->to_x + (i % 2), drag->to_y + (i % 3) - 1);
    pause_ms(100);
  }
  move(drag->to_x, drag->to_y);
  pause_ms(150);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* drag = static_cast<Drag*>(p);
  std::vector<gchar*> list;
  for (auto& uri : drag->uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) {
  static_cast<Drag*>(p)->failed = true;
  return TRUE;  // no animation back to the source
}

void on_end(GtkWidget*, GdkDragContext*, gpointer p) {
  static_cast<Drag*>(p)->ended = true;
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <x> <y> <path>...\n", argv[0]);
    return 2;
  }
  Drag drag;
  drag.to_x = std::atoi(argv[1]);
  drag.to_y = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    gchar* absolute = g_canonicalize_filename(argv[i], nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri) {
      std::fprintf(stderr, "not a path: %s\n", argv[i]);
      return 2;
    }
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  Display* x_display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const int screen_w = DisplayWidth(x_display, DefaultScreen(x_display));
  const int screen_h = DisplayHeight(x_display, DefaultScreen(x_display));
  // Bottom right of the screen, away from the target's window; placed by the program itself, as
  // the test displays have no window manager.
  const int left = screen_w - kSide - 8;
  const int top = screen_h - kSide - 8;
  drag.from_x = left + kSide / 2;
  drag.from_y = top + kSide / 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), kSide, kSide);
  gtk_window_move(GTK_WINDOW(window), left, top);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("seret"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), &drag);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), &drag);
  gtk_widget_show_all(window);
  // Nothing ends the loop when the press never turned into a drag.
  g_timeout_add_seconds(30, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);

  // Started once the window is on screen, so the press lands on it.
  gdk_display_sync(gdk_display_get_default());
  while (!gtk_widget_get_mapped(window)) gtk_main_iteration();
  gdk_display_sync(gdk_display_get_default());
  std::thread pointer(drive_pointer, &drag);
  gtk_main();
  pointer.join();
  if (!drag.ended) {
    std::fprintf(stderr, "the drag did not end\n");
    return 1;
  }
  if (drag.failed) {
    std::fprintf(stderr, "the target refused the drop\n");
    return 1;
  }
  return 0;
}
