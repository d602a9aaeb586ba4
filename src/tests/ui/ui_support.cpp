/*
 * Gives the desktop tests their hands and eyes: it starts and stops child processes, speaks the
 * WebDriver protocol over HTTP, and finds, inspects and types into X11 windows by exact title.
 * Window helpers look the title up afresh and open a display connection for the call, so no X
 * state is kept between calls. Input goes through one path: find the window, give it focus, wait
 * until focus has really arrived, then send XTest keys. Waiting for windows, focus and child exits
 * is done by polling with a deadline. The capture server and the private Xvfb own a thread and a
 * process, which their destructors end and collect.
 */
#include "ui/ui_support.h"

#include "api/http_client.h"
#include "support/loopback.h"

// After our own headers: Xlib defines macros such as Status and None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace lantara::test {

// The argument pointers refer to the caller's strings, which stay alive through the fork and exec.
// A failed fork leaves a negative pid_, which running() reports as not running.
Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& log_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // If the log cannot be opened, the child keeps the parent's output streams and still starts.
    int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

Child::~Child() { terminate(); }

// Collects the exit status the first time the child is seen to have ended and keeps it in status_.
// After that waitpid is not called again, since the system may give the pid to another process.
bool Child::running() {
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  // Zero means the child still runs. An error counts as not running but leaves status_ empty, so
  // wait_exit returns nothing for it.
  return r == 0;
}

// Follows the shell's convention for exit codes: a child that exits with 3 gives 3, one killed by
// SIGKILL (signal 9) gives 128 + 9 = 137. An empty result means the timeout passed or no status
// could be read.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  if (!eventually([&] { return !running(); }, timeout)) return std::nullopt;
  if (!status_) return std::nullopt;
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
}

void Child::terminate() {
  // Also keeps the group signals below from being sent with a pid_ of 0 or less, which kill would
  // read as a different target.
  if (!running()) return;
  // The child leads its own process group: its helpers (web processes) go with it.
  ::kill(-pid_, SIGTERM);
  if (!wait_exit(std::chrono::seconds(5))) {
    ::kill(-pid_, SIGKILL);
    // SIGKILL still leaves a zombie until it is waited for; this wait collects it.
    wait_exit(std::chrono::seconds(5));
  }
}

// Polls every 50 ms. The time spent inside pred is not cut short, so a slow predicate can run past
// the timeout.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline catches a condition that came true during the final sleep,
  // and gives a zero timeout one try.
  return pred();
}

// Binds to port 0 so that the kernel picks an unused port, then reads the choice back with
// getsockname. The socket is closed before returning so that another process can bind the port.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Turns each outcome into JSON so that callers can print it: a transport failure gives status 0
// and a "transport" entry, a reply that is not JSON comes back under "raw". Callers therefore
// check the status before they trust the value.
nlohmann::json WebDriver::call(const std::string& method, const std::string& path,
                               const nlohmann::json& body, int* status) {
  HttpClient client(HttpTimeouts{std::chrono::seconds(90), std::chrono::seconds(5)});
  HttpRequest req;
  req.method = method;
  req.url = base_ + path;
  if (method != "GET" && method != "DELETE") {
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body.dump();
  }
  auto r = client.send(req);
  if (!r) {
    if (status) *status = 0;
    return nlohmann::json{{"transport", r.error().description}};
  }
  if (status) *status = r->status;
  // The last argument turns parse exceptions off; bad input gives a discarded value instead.
  auto parsed = nlohmann::json::parse(r->body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json{{"raw", r->body}} : parsed;
}

bool WebDriver::ready() {
  int status = 0;
  auto r = call("GET", "/status", nullptr, &status);
  return status == 200 && r["value"]["ready"] == true;
}

// Stores the session id that the other calls put into their paths, so it must succeed before them.
// On failure session_ is left as it was and why receives the whole reply.
bool WebDriver::start_session(const std::string& binary, const std::vector<std::string>& args,
                              std::string* why) {
  // The JSON library reads a braced list of pairs that start with a string as an object, so the
  // nesting of braces here decides the shape: capabilities, alwaysMatch, then the browser options.
  nlohmann::json caps = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  int status = 0;
  auto r = call("POST", "/session", caps, &status);
  if (status != 200 || !r["value"]["sessionId"].is_string()) {
    if (why) *why = r.dump();
    return false;
  }
  session_ = r["value"]["sessionId"].get<std::string>();
  return true;
}

// The id is dropped whatever the driver answers, so a second call does nothing.
void WebDriver::end_session() {
  if (session_.empty()) return;
  call("DELETE", "/session/" + session_, nullptr);
  session_.clear();
}

bool WebDriver::navigate(const std::string& url) {
  int status = 0;
  call("POST", "/session/" + session_ + "/url", {{"url", url}}, &status);
  return status == 200;
}

// WebDriver passes its completion callback as the script's last argument; the added first line
// names it done, and what the body hands to done becomes the result. A null result can mean
// failure or a script that gave null; only a failure fills why.
nlohmann::json WebDriver::run_async(const std::string& body, std::string* why) {
  int status = 0;
  auto r = call("POST", "/session/" + session_ + "/execute/async",
                {{"script", "const done = arguments[arguments.length - 1];\n" + body},
                 {"args", nlohmann::json::array()}},
                &status);
  if (status != 200 && why) *why = r.dump();
  return status == 200 ? r["value"] : nlohmann::json();
}

// The body must use return to give a value back. Failure and a script without a value both yield
// null.
nlohmann::json WebDriver::run(const std::string& body) {
  int status = 0;
  auto r = call("POST", "/session/" + session_ + "/execute/sync",
                {{"script", body}, {"args", nlohmann::json::array()}}, &status);
  return status == 200 ? r["value"] : nlohmann::json();
}

namespace {

// Shifts six bits in per character and takes a byte out whenever eight are ready; bits is the
// count of waiting bits minus eight. For "TWFu", T (19) leaves bits at -2, then W (22) makes val
// 1238 and bits 4, and 1238 >> 4 is 77, the letter M.
std::string base64_decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : in) {
    auto pos = chars.find(static_cast<char>(c));
    // Padding and line breaks are skipped; bits left over at the end are dropped.
    if (pos == std::string::npos) continue;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// Windows come and go while the tree is walked (other dialogs, a program that is ending); Xlib's
// default handler would end the test process on the first BadWindow, leaving the program behind.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The handler is set for the whole process and before any request is made. A null name makes Xlib
// read DISPLAY on each call, so a test that changes the variable moves later calls to the new
// display. The caller closes the connection.
Display* open_display() {
  XSetErrorHandler(ignore_x_error);
  return XOpenDisplay(nullptr);
}

std::optional<std::string> window_name(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  // Xlib reports Success for a missing property too, so data is checked as well. The length is in
  // 32-bit units: 1024 of them allow 4096 bytes of title. Without this property the older WM_NAME
  // is tried.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    std::string s(reinterpret_cast<char*>(data), n);
    XFree(data);
    return s;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string s(name);
    XFree(name);
    return s;
  }
  return std::nullopt;
}

// Only asks whether the property holds anything, so four units are enough to read whatever the
// icon's size.
bool has_net_icon(Display* d, Window w) {
  Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  bool ok = XGetWindowProperty(d, w, icon, 0, 4, False, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            n > 0;
  if (data) XFree(data);
  return ok;
}

// Walks the tree depth first and returns the first window whose name equals the title exactly,
// without looking at its children. A window that vanishes during the walk just fails its queries
// and is passed over.
std::optional<WindowFacts> search(Display* d, Window w, const std::string& title) {
  if (auto name = window_name(d, w); name && *name == title) {
    WindowFacts f;
    f.id = w;
    XWindowAttributes attr;
    if (XGetWindowAttributes(d, w, &attr)) {
      f.width = attr.width;
      f.height = attr.height;
    }
    XSizeHints hints{};
    long supplied = 0;
    // The minimum size means something only when the program set PMinSize; otherwise the fields
    // keep their defaults.
    if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize)) {
      f.min_width = hints.min_width;
      f.min_height = hints.min_height;
    }
    f.has_icon = has_net_icon(d, w);
    return f;
  }
  Window root, parent, *kids = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return std::nullopt;
  std::optional<WindowFacts> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = search(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

}  // namespace

std::string WebDriver::screenshot_png() {
  int status = 0;
  auto r = call("GET", "/session/" + session_ + "/screenshot", nullptr, &status);
  if (status != 200 || !r["value"].is_string()) return {};
  return base64_decode(r["value"].get<std::string>());
}

// The returned facts are a snapshot. The id is valid on other connections too, because window ids
// belong to the server, but only while the window exists.
std::optional<WindowFacts> find_window(const std::string& title) {
  Display* d = open_display();
  if (!d) return std::nullopt;
  auto found = search(d, DefaultRootWindow(d), title);
  XCloseDisplay(d);
  return found;
}

// A file that cannot be opened reads as an empty string; descendants_named relies on this for
// processes that end during its scan.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lantara::test

namespace lantara::test {

// Serves one connection on its own thread: reads one request, answers it with a fixed 200, then
// publishes what it read for wait().
CaptureServer::CaptureServer() {
  fd_ = bind_loopback(port_, 4);
  thread_ = std::thread([this] {
    // The destructor shuts the listening socket down, which makes a pending accept fail and lets
    // the thread end.
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string data;
    char buf[65536];
    size_t head_end = std::string::npos, need = 0;
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos &&
          (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::string head = data.substr(0, head_end);
        // Header names may come in any case, so a lowered copy is searched while the kept request
        // stays as sent.
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto at = head.find("content-length:");
        // 15 is the length of "content-length:"; stoul skips the space after it. With the head
        // ending at 120 and a length of 10, reading stops at 120 + 4 + 10 = 134 bytes.
        need = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + need) break;
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: "
        "close\r\n\r\n"
        "{\"ok\":true}";
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
    std::lock_guard<std::mutex> l(mu_);
    // A connection that closed before the blank line records nothing; one that closed during the
    // body records the part that arrived.
    if (head_end != std::string::npos)
      got_ = std::make_pair(data.substr(0, head_end), data.substr(head_end + 4));
    cv_.notify_all();
  });
}

CaptureServer::~CaptureServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // The thread uses the members, so it must end before they are destroyed.
  thread_.join();
}

std::optional<std::pair<std::string, std::string>> CaptureServer::wait(
    std::chrono::milliseconds timeout) {
  // The predicate also covers a request that came before this call. The result stays stored, so
  // later calls return it again.
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, timeout, [&] { return got_.has_value(); });
  return got_;
}

}  // namespace lantara::test

namespace lantara::test {

// Takes one snapshot of the process table, then climbs from each matching process towards root,
// which is itself not returned. The name is matched as a prefix, and the kernel cuts comm to 15
// characters, so a longer name never matches.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::map<pid_t, std::pair<pid_t, std::string>> procs;  // pid -> (parent, comm)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename().string();
    if (dir.empty() || !std::isdigit(static_cast<unsigned char>(dir[0]))) continue;
    std::string stat = read_text(entry.path() / "stat");
    // The process name can hold spaces and parentheses, so it runs from the first opening to the
    // last closing one. In "42 (a) b) S 7" the name is "a) b" and the parent 7.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    procs[std::stoi(dir)] = {ppid, stat.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> found;
  for (const auto& [pid, info] : procs) {
    if (info.second.rfind(name, 0) != 0) continue;
    // The climb ends at init, or at a parent that is absent from the snapshot, which counts as 0.
    for (pid_t up = info.first; up > 1; up = procs.count(up) ? procs[up].first : 0) {
      if (up == root) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace lantara::test

namespace lantara::test {

// Sends the request a window manager makes when the close button is pressed. True means it was
// sent, not that the window is gone; the program may still ask or refuse.
bool close_window(const std::string& title) {
  auto win = find_window(title);
  if (!win) return false;
  Display* d = open_display();
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win->id;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, win->id, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

// Gives 0 when the window, the display or the hint is absent.
unsigned long transient_for(const std::string& title) {
  auto win = find_window(title);
  if (!win) return 0;
  Display* d = open_display();
  if (!d) return 0;
  Window owner = 0;
  if (!XGetTransientForHint(d, win->id, &owner)) owner = 0;
  XCloseDisplay(d);
  return owner;
}

}  // namespace lantara::test

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

namespace lantara::test {

namespace {

// A keycode that the key map leaves empty, lent to a keysym the map lacks (a character beyond
// the US layout) for one press; 0 when there is none.
KeyCode lend_keycode(Display* d, KeySym sym) {
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  if (!map) return 0;
  KeyCode spare = 0;
  // Each keycode owns a row of per keysyms. With low 8 and per 7, keycode 10 starts at index (10 -
  // 8) * 7 = 14. A code is spare only if its whole row is empty.
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (!spare) return 0;
  // The same keysym fills the plain and the shifted column, so the Shift state does not change the
  // character.
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(d, spare, 2, both, 1);
  XSync(d, False);
  return spare;
}

// Empties the row again so that the next lend_keycode can find it.
void give_back_keycode(Display* d, KeyCode code) {
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(d, code, 2, none, 1);
  XSync(d, False);
}

// Presses the key with the given modifier keys held (Shift added when the key map needs it).
void tap(Display* d, KeySym sym, std::vector<KeySym> held = {}) {
  KeyCode code = XKeysymToKeycode(d, sym);
  if (!code) {
    const KeyCode lent = lend_keycode(d, sym);
    if (!lent) return;
    // The client reads the changed map before it sees the key.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeKeyEvent(d, lent, True, 10);
    XTestFakeKeyEvent(d, lent, False, 10);
    XSync(d, False);
    // The client looks the key up in the map after receiving it; taking the mapping away at once
    // could lose the character.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    give_back_keycode(d, lent);
    return;
  }
  // A keysym that is not in the key's unshifted column is taken to need Shift, as "A" does on the
  // key for "a".
  if (XkbKeycodeToKeysym(d, code, 0, 0) != sym) held.push_back(XK_Shift_L);
  auto key = [&](KeyCode c, bool down) {
    XTestFakeKeyEvent(d, c, down ? True : False, 10);
    XSync(d, False);
  };
  for (KeySym m : held) key(XKeysymToKeycode(d, m), true);
  key(code, true);
  key(code, false);
  // Modifiers are released in the reverse order of pressing, as in a chord played by hand.
  for (auto m = held.rbegin(); m != held.rend(); ++m) key(XKeysymToKeycode(d, *m), false);
}

void tap(Display* d, KeySym sym, bool ctrl) { tap(d, sym, ctrl ? std::vector<KeySym>{XK_Control_L} : std::vector<KeySym>{}); }

// XStringToKeysym expects keysym names. Letters and digits are their own names, but punctuation
// has words such as "slash", hence the cases. Other punctuation gives NoSymbol, on which
// press_keys_in_window refuses the chord.
KeySym sym_for(char c) {
  switch (c) {
    case '/':
      return XK_slash;
    case '-':
      return XK_minus;
    case '_':
      return XK_underscore;
    case '.':
      return XK_period;
    case ' ':
      return XK_space;
    default: {
      char s[2] = {c, 0};
      return XStringToKeysym(s);
    }
  }
}

// Focus as a window manager hands it over; GTK then focuses its own input window inside.
bool take_focus(Display* d, unsigned long id) {
  XWindowAttributes attr{};
  // A window that is not yet viewable cannot receive the focus.
  if (!eventually(
          [&] { return XGetWindowAttributes(d, id, &attr) && attr.map_state == IsViewable; },
          std::chrono::seconds(5)))
    return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_TAKE_FOCUS", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, id, False, NoEventMask, &ev);
  XSync(d, False);
  // The focus may sit on a child of the window, so this climbs through the parents until it meets
  // id. None and PointerRoot are special focus values, not windows to query, and the depth limit
  // bounds the climb.
  auto inside = [&](Window w) {
    for (int depth = 0; w != None && w != PointerRoot && depth < 8; ++depth) {
      if (w == id) return true;
      Window root, parent, *kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      w = parent;
    }
    return false;
  };
  // The program answers the message in its own time, so the focus is polled.
  return eventually(
      [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(d, &w, &revert);
        return inside(w);
      },
      std::chrono::seconds(5));
}

// XTest keys go to whichever window has the focus, so typing runs only once the named one holds
// it. The result tells whether typing ran, not what the program made of the keys.
template <class F>
bool with_focused(const std::string& title, F&& typing) {
  auto win = find_window(title);
  if (!win) return false;
  Display* d = open_display();
  if (!d) return false;
  const bool focused = take_focus(d, win->id);
  if (focused) typing(d);
  XCloseDisplay(d);
  return focused;
}

}  // namespace

bool type_into_window(const std::string& title, const std::string& text, bool ctrl_l_first) {
  return with_focused(title, [&](Display* d) {
    if (ctrl_l_first) tap(d, XK_l, true);
    // UTF-8 decoded: ASCII through the US map, any other character by its Unicode keysym.
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length, and the mask below strips its marker bits. For the bytes
      // C3 A9, len is 2, C3 & 1F is 3, and (3 << 6) | 29 is E9, sent as keysym 010000E9.
      const size_t len = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      if (len == 1) {
        tap(d, sym_for(text[i]));
      } else {
        unsigned long cp = lead & (0x7f >> len);
        // The bound on i + k stops a sequence cut off at the end from reading past the text.
        for (size_t k = 1; k < len && i + k < text.size(); ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        tap(d, static_cast<KeySym>(0x01000000 | cp));
      }
      i += len;
    }
  });
}

bool press_return_in_window(const std::string& title) {
  return with_focused(title, [](Display* d) { tap(d, XK_Return); });
}

bool press_keys_in_window(const std::string& title, const std::vector<std::string>& chords) {
  // Every chord is parsed before the window is touched, so one bad chord means that no key is
  // sent.
  std::vector<std::pair<KeySym, std::vector<KeySym>>> parsed;
  for (const auto& chord : chords) {
    std::vector<KeySym> held;
    std::string rest = chord;
    // Takes modifiers off the front: "ctrl+shift+Tab" leaves "Tab" with two keys held. A plus at
    // the very end is not a separator.
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
      const std::string mod = rest.substr(0, plus);
      rest = rest.substr(plus + 1);
      if (mod == "ctrl") held.push_back(XK_Control_L);
      else if (mod == "alt") held.push_back(XK_Alt_L);
      else if (mod == "shift") held.push_back(XK_Shift_L);
      else return false;
    }
    const KeySym sym = rest.size() == 1 ? sym_for(rest[0]) : XStringToKeysym(rest.c_str());
    if (sym == NoSymbol) return false;
    parsed.emplace_back(sym, held);
  }
  return with_focused(title, [&](Display* d) {
    for (const auto& [sym, held] : parsed) tap(d, sym, held);
  });
}

bool choose_folder_in_dialog(const std::string& title, const std::string& folder) {
  // Alt+Home leaves the "Recent" view, where the accept button stays insensitive, for a folder
  // view. The location entry completes a typed folder inline ("/", then a lone subfolder's
  // name) and Return would take the completion: the path is typed with its trailing slash and
  // one BackSpace then removes either the slash or a completion already shown, and a deletion
  // never brings a new one. Return then accepts the folder the entry names.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Each step finds and focuses the dialog again, and a failed one stops the rest. For "/a/b" the
  // entry receives "/a/b/" and BackSpace leaves "/a/b"; the root is typed as "//" and ends as "/".
  return press_keys_in_window(title, {"alt+Home"}) && type_into_window(title, path + "/", true) &&
         press_keys_in_window(title, {"BackSpace", "Return"});
}

std::optional<WindowPixels> window_pixels(const std::string& title) {
  auto win = find_window(title);
  if (!win) return std::nullopt;
  Display* d = open_display();
  if (!d) return std::nullopt;
  std::optional<WindowPixels> out;
  // The request can fail, for instance when the window is not viewable; the result then stays
  // empty.
  if (XImage* image = XGetImage(d, win->id, 0, 0, win->width, win->height, AllPlanes, ZPixmap)) {
    WindowPixels p{win->width, win->height, {}};
    p.rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0x112233
        // gives the bytes 11, 22, 33. Rows run from the top without padding, as a binary PPM wants
        // them.
        const unsigned long px = XGetPixel(image, x, y);
        p.rgb.push_back(static_cast<char>((px >> 16) & 0xff));
        p.rgb.push_back(static_cast<char>((px >> 8) & 0xff));
        p.rgb.push_back(static_cast<char>(px & 0xff));
      }
    }
    XDestroyImage(image);
    out = std::move(p);
  }
  XCloseDisplay(d);
  return out;
}

}  // namespace lantara::test

namespace lantara::test {

OwnDisplay::OwnDisplay() {
  int fds[2];
  // On failure name_ stays empty, which is how callers learn that there is no display.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::setpgid(0, 0);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number once it accepts clients.
  std::string number;
  // This blocks until a newline or the end of the pipe. As the parent has closed its write end, a
  // server that fails to start ends the loop instead of hanging it.
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

OwnDisplay::~OwnDisplay() {
  // Without a child there is nothing to stop, and kill with 0 or -1 would signal a whole set of
  // processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace lantara::test
