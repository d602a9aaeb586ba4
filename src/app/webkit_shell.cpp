#include "app/webkit_shell.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/blob_guard.h"
#include "app/body_reader.h"
#include "app/diagnostics.h"
#include "app/gtk_picker.h"
#include "app/memory_gate.h"
#include "app/scheme_exchange.h"
#include "sync/engine_stop.h"

namespace lantara {

namespace {

constexpr const char* kTitle = "Lantara Data | Pemerintah Kabupaten Wirosa";
constexpr const char* kStartUri = "lantara://localhost/login";

// Lives until the process ends; nothing is torn down at exit.
struct Shell {
  RouterContext router;
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWindow* window = nullptr;
  GdkPixbuf* icon = nullptr;
  std::chrono::steady_clock::time_point crash_window_start{};
  int crashes_in_window = 0;
};

Shell* g_shell = nullptr;  // the one shell of the process, touched on the main thread only

[[noreturn]] void end_process(int code) {
  // Every change of the engine is on disk when it is made; the stop cuts uploads off, folds the
  // journal into local.json, and the process ends without static destructors under the worker
  // threads.
  stop_engine_and_exit(code);
}

// ---- scheme requests --------------------------------------------------------------------

SchemeRequest take_head(WebKitURISchemeRequest* request) {
  SchemeRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  r.uri = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<SchemeRequest*>(data)->headers.emplace_back(name, value);
        },
        &r);
  }
  return r;
}

// A response from the answer's status and headers with the body read from `stream`.
void respond(WebKitURISchemeRequest* request, const SchemeAnswer& answer, GInputStream* stream,
             gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  // The page sees the content type only through these headers (set_content_type alone is not
  // enough), and set_http_headers replaces all of them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  auto* text = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  respond(request, answer, stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

SchemeAnswer answer_for(const RouterContext& ctx, const RouterInput& in,
                        const RouteExtras& extras = {}) {
  try {
    return to_scheme_answer(route_request(ctx, in.method, in.path, in.body, in.headers, extras));
  } catch (...) {
    SchemeAnswer failed;
    failed.status = 500;
    failed.body = "err";
    return failed;
  }
}

// Runs fn on the main loop; the request is released there afterwards.
void on_main_loop(WebKitURISchemeRequest* request, std::function<void(WebKitURISchemeRequest*)> fn) {
  struct Call {
    WebKitURISchemeRequest* request;
    std::function<void(WebKitURISchemeRequest*)> fn;
  };
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        std::unique_ptr<Call> call(static_cast<Call*>(p));
        call->fn(call->request);
        g_object_unref(call->request);
        return G_SOURCE_REMOVE;
      },
      new Call{request, std::move(fn)});
}

bool write_all(int fd, std::string_view chunk) {
  while (!chunk.empty()) {
    ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the page stopped reading (EPIPE)
    chunk.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A forwarded answer reaches the web view as it arrives, through a pipe. WebKit empties the pipe
// at once and queues the pieces for the web process in this process, so the pipe alone bounds
// nothing: the worker also waits at the memory gate while that queue is large.
struct StreamedAnswer {
  static constexpr size_t kGateEvery = 1 << 20;  // the queue grows by at most this between looks

  WebKitURISchemeRequest* request;  // one reference, handed to the main loop with the head
  MemoryGate& gate;
  int write_fd = -1;
  bool head_sent = false;
  size_t since_gate = kGateEvery;

  bool head(const BridgeResponse& head, std::optional<uint64_t> length) {
    SchemeAnswer answer = to_scheme_answer(head);
    int fds[2];
    if (answer.headers.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    write_fd = fds[1];
    head_sent = true;
    gate.open();
    const int read_fd = fds[0];
    const gint64 size = length ? static_cast<gint64>(*length) : -1;
    on_main_loop(request, [answer = std::move(answer), read_fd, size](WebKitURISchemeRequest* r) {
      GInputStream* stream = g_unix_input_stream_new(read_fd, TRUE);
      respond(r, answer, stream, size);
      g_object_unref(stream);
    });
    return true;
  }
  bool chunk(std::string_view bytes) {
    if (since_gate >= kGateEvery) {
      gate.wait_for_room();
      since_gate = 0;
    }
    since_gate += bytes.size();
    return write_all(write_fd, bytes);
  }
  void end() {
    if (write_fd >= 0) ::close(write_fd);  // end of the body for the page
    if (head_sent) gate.close();
  }
};

void dispatch(Shell* shell, WebKitURISchemeRequest* request, RouterInput input) {
  append_diag_file(kProtocolLog, protocol_log_line(input));
  if (!route_is_slow(input.method, input.path)) {
    finish(request, answer_for(shell->router, input));
    return;
  }
  // Forwarding, hand-over and binds wait on the network or a dialog: run them on a worker and
  // finish on the main loop, so the window keeps painting and other requests keep flowing.
  RouteExtras extras;
  if (route_of(input.path) == "/session") extras.session_ticket = shell->router.session_order->take();
  g_object_ref(request);
  auto job = std::make_shared<RouterInput>(std::move(input));
  const RouterContext* ctx = &shell->router;
  bool queued = shell->router.state.runtime->submit([ctx, job, request, extras]() mutable {
    StreamedAnswer streamed{request, forwarded_answer_gate()};
    AnswerStream stream;
    stream.head = [&](const BridgeResponse& h, std::optional<uint64_t> n) {
      return streamed.head(h, n);
    };
    stream.chunk = [&](std::string_view c) { return streamed.chunk(c); };
    extras.stream = &stream;
    SchemeAnswer answer = answer_for(*ctx, *job, extras);
    streamed.end();
    if (streamed.head_sent) return;
    on_main_loop(request, [answer = std::move(answer)](WebKitURISchemeRequest* r) mutable {
      finish(r, std::move(answer));
    });
  });
  if (!queued) {
    SchemeAnswer failed;
    failed.status = 500;
    failed.body = "err";
    finish(request, std::move(failed));
    g_object_unref(request);
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto input = to_router_input(take_head(request));
  if (!input) {
    finish(request, foreign_host_answer());
    return;
  }
  switch (body_use(input->method, input->headers)) {
    case BodyUse::Skip:
      dispatch(shell, request, std::move(*input));
      return;
    case BodyUse::Refuse:
      append_diag_file(kProtocolLog, protocol_log_line(*input));
      finish(request, to_scheme_answer(refused_origin_answer()));
      return;
    case BodyUse::Read:
      break;
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) {
    dispatch(shell, request, std::move(*input));
    return;
  }
  // Read asynchronously (WebKit's body stream reads in a thread of its own), so a large upload
  // does not hold the main loop.
  g_object_ref(request);
  read_stream_async(stream, [shell, request, in = std::move(*input)](
                                std::optional<std::string> body) mutable {
    if (body) {
      in.body = std::move(*body);
      dispatch(shell, request, std::move(in));
    } else {
      finish(request, to_scheme_answer(error_answer(400, "isi permintaan tidak terbaca")));
    }
    g_object_unref(request);
  });
  g_object_unref(stream);
}

// ---- navigation, new windows, downloads, crashes ------------------------------------------

bool is_web_link(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
}

bool is_local(const char* uri) { return uri && local_path_of(uri).has_value(); }

constexpr const char* kOpenFailedTitle = "Alamat tidak dapat dibuka";

// Said in the program's own window: the page has already let go of the link.
void tell_open_failed(GtkWindow* parent, const char* uri) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
      "Tidak ada program di komputer ini yang dapat membuka alamat ini.");
  // GTK's own button would be labelled in the system's language.
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Tutup", GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s\n\nPasang atau atur peramban bawaan, lalu coba lagi.", uri);
  gtk_window_set_title(GTK_WINDOW(dialog), kOpenFailedTitle);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// The scheme's default program, started directly: GLib's own default launcher may fall back to
// a desktop portal when no program is registered, and report success for what never opens.
bool launch_default(GtkWindow* parent, const char* uri) {
  gchar* scheme = g_uri_parse_scheme(uri);
  GAppInfo* app = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  if (!app) return false;
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GList* uris = g_list_append(nullptr, const_cast<char*>(uri));
  GError* error = nullptr;
  const bool launched =
      g_app_info_launch_uris(app, uris, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (error) g_error_free(error);
  g_list_free(uris);
  if (context) g_object_unref(context);
  g_object_unref(app);
  return launched;
}

void open_externally(const char* uri) {
  if (!is_web_link(uri)) return;
  GtkWindow* parent = g_shell ? g_shell->window : nullptr;
  if (!launch_default(parent, uri)) tell_open_failed(parent, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
    if (is_local(uri) || (uri && g_str_has_prefix(uri, "about:"))) return FALSE;
    // The window shows only our own origin: a page elsewhere would get the bridge.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_externally(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;  // no second window
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !g_shell) return;
  // Reload instead of leaving a dead window, but do not spin if the page crashes at once.
  auto now = std::chrono::steady_clock::now();
  if (now - g_shell->crash_window_start > std::chrono::seconds(30)) {
    g_shell->crash_window_start = now;
    g_shell->crashes_in_window = 0;
  }
  const bool start_over = ++g_shell->crashes_in_window > 3;
  // Reload from the main loop, once the view has finished tearing down the dead process.
  g_object_ref(view);
  g_idle_add(start_over ? +[](gpointer v) -> gboolean {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v), kStartUri);
        g_object_unref(v);
        return G_SOURCE_REMOVE;
    } : +[](gpointer v) -> gboolean {
        webkit_web_view_reload(WEBKIT_WEB_VIEW(v));
        g_object_unref(v);
        return G_SOURCE_REMOVE;
    }, view);
}

std::string unique_download_path(const std::string& folder, const std::string& suggested) {
  gchar* base = g_path_get_basename(suggested.empty() ? "unduhan" : suggested.c_str());
  std::string name = base;
  g_free(base);
  if (name == "." || name == ".." || name == "/" || name.empty()) name = "unduhan";
  std::string stem = name, ext;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string candidate = folder + "/" + name;
  for (int i = 1; g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS) && i < 10000; ++i)
    candidate = folder + "/" + stem + " (" + std::to_string(i) + ")" + ext;
  return candidate;
}

// Into the user's download folder under the given name, beside what is there already.
void save_to_downloads(WebKitDownload* download, const std::string& name) {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(folder.c_str(), 0700);
  std::string path = unique_download_path(folder, name);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  save_to_downloads(download, suggested ? suggested : "");
  return TRUE;
}

// WebKit's PDF viewer saves its document from an object URL of its own origin, named
// "document.pdf". The drive's preview marks its PDF frame with the file's name, so the viewer's
// save is named as the drive's "Unduh" names it; with no such frame, or several, the viewer's
// name stands.
constexpr const char* kPdfViewerBlob = "blob:webkit-pdfjs-viewer://pdfjs/";
constexpr const char* kShownPdfName = R"JS((() => {
  const names = new Set([...document.querySelectorAll('iframe[data-download-name]')]
    .map((frame) => frame.dataset.downloadName));
  return names.size === 1 ? [...names][0] : '';
})())JS";

gboolean on_decide_pdf_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::string fallback = suggested ? suggested : "";
  if (!view) {
    save_to_downloads(download, fallback);
    return TRUE;
  }
  struct Pending {
    WebKitDownload* download;
    std::string fallback;
  };
  g_object_ref(download);
  // Answered later: the download waits until its destination is set.
  webkit_web_view_evaluate_javascript(
      view, kShownPdfName, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        std::string name;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, nullptr)) {
          if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            name = text ? text : "";
            g_free(text);
          }
          g_object_unref(value);
        }
        save_to_downloads(pending->download, name.empty() ? pending->fallback : name);
        g_object_unref(pending->download);
      },
      new Pending{download, std::move(fallback)});
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The web UI saves files through object URLs of its own origin, which no other frame can make;
  // a download that any framed page started is not saved without the user's say.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // The PDF viewer's own save button: its origin is WebKit's, no page can script it.
  if (uri && g_str_has_prefix(uri, kPdfViewerBlob)) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_pdf_destination),
                     nullptr);
    return;
  }
  if (!uri || !g_str_has_prefix(uri, "blob:lantara://localhost/")) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// ---- drops -------------------------------------------------------------------------------

// The web view hands the page the dropped files itself; of a dropped folder the page gets only
// an empty stand-in, so the program keeps the drop's paths for the page to ask about.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                  gpointer) {
  gchar** uris = g_shell ? gtk_selection_data_get_uris(data) : nullptr;
  if (!uris) return;
  std::vector<std::filesystem::path> paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  g_shell->router.drops->offered(std::move(paths));
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
  if (g_shell) g_shell->router.drops->dropped();
  return FALSE;  // the web view goes on with the drop
}

// ---- window and web view -----------------------------------------------------------------

GdkPixbuf* load_icon(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

WebKitWebView* make_view(Shell& shell, bool automation) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager", shell.content,
      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  return view;
}

GtkWindow* make_window(Shell& shell, GtkWidget* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GdkGeometry hints{};
  hints.min_width = 960;
  hints.min_height = 640;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (shell.icon) gtk_window_set_icon(GTK_WINDOW(window), shell.icon);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { end_process(0); }),
                   nullptr);
  gtk_widget_show_all(window);
  shell.window = GTK_WINDOW(window);
  return GTK_WINDOW(window);
}

GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitWebView* view = make_view(*shell, true);
  // The driver ends the session by closing the view: that ends the program.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { end_process(0); }),
                   nullptr);
  make_window(*shell, GTK_WIDGET(view));
  return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Lantara Data");
  webkit_application_info_set_version(info, 0, 7, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

bool private_folder(const std::filesystem::path& p) {
  if (g_mkdir_with_parents(p.c_str(), 0700) != 0) return false;
  return ::chmod(p.c_str(), 0700) == 0;
}

}  // namespace

std::string run_shell(RouterContext ctx, const ShellOptions& options) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) return "no display: GTK cannot be initialised";

  auto* shell = new Shell{std::move(ctx), options};
  g_shell = shell;
  shell->icon = load_icon(regency_logo(shell->router.assets));

  std::filesystem::path data_dir = options.web_data_dir / "data";
  std::filesystem::path cache_dir = options.web_data_dir / "cache";
  private_folder(options.web_data_dir);
  private_folder(data_dir);
  private_folder(cache_dir);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  shell->context = webkit_web_context_new_with_website_data_manager(manager);
  if (!shell->context) return "web view: no web context";
  webkit_web_context_set_sandbox_enabled(shell->context, TRUE);
  webkit_web_context_register_uri_scheme(shell->context, "lantara", on_scheme_request, shell,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lantara");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lantara");
  g_signal_connect(shell->context, "download-started", G_CALLBACK(on_download_started), nullptr);

  shell->content = webkit_user_content_manager_new();
  WebKitUserScript* guard =
      webkit_user_script_new(kBlobGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(shell->content, guard);
  webkit_user_script_unref(guard);

  shell->router.picker =
      std::make_shared<GtkPicker>([] { return g_shell ? g_shell->window : nullptr; });

  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->context, TRUE);
    g_signal_connect(shell->context, "automation-started", G_CALLBACK(on_automation_started),
                     shell);
  } else {
    WebKitWebView* view = make_view(*shell, false);
    make_window(*shell, GTK_WIDGET(view));
    webkit_web_view_load_uri(view, kStartUri);
  }
  gtk_main();
  end_process(0);
}

}  // namespace lantara
