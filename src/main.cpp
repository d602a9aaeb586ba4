// Start-up of the desktop program: diagnostics, the panic hook, the data home, the bridge state
// (API client and sync engine), then the window with its web view.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/diagnostics.h"
#include "app/webkit_shell.h"
#include "bridge/bridge_state.h"
#include "bridge/router.h"
#include "bridge/web_assets.h"
#include "store/config.h"
#include "sync/engine_stop.h"

namespace {

using namespace lantara;

// Prepared before any fault can happen: a signal handler may only use async-signal-safe calls.
std::string g_panic_path;

void write_panic_raw(const char* text) {
  if (g_panic_path.empty()) return;
  int fd =
      ::open(g_panic_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text, std::strlen(text));
  (void)ignored;
  ::close(fd);
}

// An uncaught exception on any thread: its place and message go to the panic file, nothing to
// the standard error stream.
[[noreturn]] void on_terminate() {
  std::string text = "panic: ";
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      text += e.what();
    } catch (...) {
      text += "unknown exception";
    }
  } else {
    text += "terminate called without an exception";
  }
  write_panic(text + "\n");
  std::_Exit(101);
}

void on_fatal_signal(int sig) {
  const char* text = "panic: fatal signal\n";
  switch (sig) {
    case SIGSEGV:
      text = "panic: fatal signal SIGSEGV (segmentation fault)\n";
      break;
    case SIGBUS:
      text = "panic: fatal signal SIGBUS\n";
      break;
    case SIGFPE:
      text = "panic: fatal signal SIGFPE\n";
      break;
    case SIGILL:
      text = "panic: fatal signal SIGILL\n";
      break;
    case SIGABRT:
      text = "panic: fatal signal SIGABRT (abort)\n";
      break;
  }
  write_panic_raw(text);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_panic_hook() {
  if (auto dir = ensure_diag_dir()) g_panic_path = (*dir / kPanicFile).string();
  std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

// The Windows roaming folder rule, kept for environments that set APPDATA.
void apply_appdata_rule() {
  if (std::getenv("LANTARA_DATA_HOME")) return;
  const char* appdata = std::getenv("APPDATA");
  if (!appdata) return;
  std::string home = (std::filesystem::path(appdata) / "LantaraData").string();
  ::setenv("LANTARA_DATA_HOME", home.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Everything the program and its web processes create (local.json, web-view storage holding
  // remembered tokens, caches, downloads) is for this user alone.
  ::umask(077);
  // A page that stops reading a streamed answer closes its pipe; that is not a reason to die.
  ::signal(SIGPIPE, SIG_IGN);
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  write_boot_marker();
  install_panic_hook();
  // SIGTERM and SIGINT end the program cleanly (the engine, once made, is stopped first).
  install_stop_signals(0);
  apply_appdata_rule();

  std::shared_ptr<BlockingPool> runtime;
  try {
    unsigned cores = std::thread::hardware_concurrency();
    runtime = std::make_shared<BlockingPool>(cores ? cores : 4);
  } catch (const std::exception& e) {
    write_panic(std::string("runtime: ") + e.what() + "\n");
    std::_Exit(101);
  }

  RouterContext ctx;
  ctx.state = BridgeState::create(runtime);
  // Closing the window, SIGTERM and SIGINT stop the engine before the process ends.
  set_process_engine(ctx.state.engine);
  ctx.assets = web_assets();
  write_ui_mode_marker();

  ShellOptions options;
  options.automation = automation;
  // An empty LANTARA_DATA_HOME means the working folder; the web view wants absolute folders.
  std::error_code ec;
  options.web_data_dir = std::filesystem::absolute(data_home() / "webkit", ec);
  if (ec) options.web_data_dir = data_home() / "webkit";
  std::string failure = run_shell(std::move(ctx), options);
  write_panic("ui: " + failure);
  stop_engine_and_exit(1);
}
