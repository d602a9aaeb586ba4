#pragma once
// Helpers for driving the real program under Xvfb: child processes, a WebDriver client over
// WebKitWebDriver, and X11 window look-up.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lantara::test {

// A child process, killed (by its own pid) and reaped when the object ends.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& log_file);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Exit status when it ended within the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls until pred holds or the timeout passes.
bool eventually(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

int free_port();

class WebDriver {
 public:
  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}
  bool ready();
  // Creates a session that starts the program with the given arguments; empty on failure (with
  // why).
  bool start_session(const std::string& binary, const std::vector<std::string>& args,
                     std::string* why);
  void end_session();
  bool navigate(const std::string& url);
  // Runs an async script whose last argument is the callback; the callback's value.
  nlohmann::json run_async(const std::string& body, std::string* why = nullptr);
  nlohmann::json run(const std::string& body);
  std::string screenshot_png();
  const std::string& session() const { return session_; }

 private:
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body, int* status = nullptr);
  std::string base_;
  std::string session_;
};

struct WindowFacts {
  unsigned long id = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool has_icon = false;
};

// The top-level window whose title is exactly `title` on $DISPLAY, if any.
std::optional<WindowFacts> find_window(const std::string& title);

std::string read_text(const std::filesystem::path& p);

}  // namespace lantara::test

namespace lantara::test {

// Takes one HTTP request on 127.0.0.1 and answers 200 {"ok":true}: the raw bytes as they came
// over the wire (the fake portal's server parses multipart bodies away).
class CaptureServer {
 public:
  CaptureServer();
  ~CaptureServer();
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }
  // The request head and body once it arrived.
  std::optional<std::pair<std::string, std::string>> wait(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::pair<std::string, std::string>> got_;
  std::thread thread_;
};

}  // namespace lantara::test

namespace lantara::test {

// Processes below `root` (children, grandchildren, ...) whose command name starts with `name`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name);

}  // namespace lantara::test

namespace lantara::test {

// Asks the window to close as a window manager would (WM_DELETE_WINDOW); false when not found.
bool close_window(const std::string& title);
// The window the titled window is transient for (0 when none or not found).
unsigned long transient_for(const std::string& title);

}  // namespace lantara::test

namespace lantara::test {

// Offers the titled window the keyboard as a window manager does (WM_TAKE_FOCUS), waits until it
// has it, and types through XTest (US key map; other characters through a spare keycode):
// Ctrl+L first when asked, then the UTF-8 text.
// False when the window cannot take the focus.
bool type_into_window(const std::string& title, const std::string& text, bool ctrl_l_first);
bool press_return_in_window(const std::string& title);
// Key chords typed into the titled window in order: X key names ("Return", "Tab", "a"), each
// optionally led by modifiers ("ctrl+l", "alt+shift+s"). False for an unknown name or no focus.
bool press_keys_in_window(const std::string& title, const std::vector<std::string>& chords);
// Picks `folder` in a GTK folder chooser titled `title` and accepts it, by keys alone.
bool choose_folder_in_dialog(const std::string& title, const std::string& folder);

// The titled window's pixels (24-bit visuals), rows top to bottom, 3 bytes (R, G, B) each.
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::string rgb;
};
std::optional<WindowPixels> window_pixels(const std::string& title);

}  // namespace lantara::test

namespace lantara::test {

// An Xvfb server of one test's own (display number chosen by the server), so keys typed through
// XTest reach only that test's windows. Stopped (by its pid) when the object ends.
class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // ":N" once the server accepts clients; empty when it could not be started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace lantara::test
