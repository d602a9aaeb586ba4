// The real engine in a process of its own, for the tests that kill it: it runs as the desktop
// program runs it (session hand-over or start-up linking, a bound folder, SIGTERM/SIGINT ending
// it cleanly) and, when asked, dies by SIGKILL at the n-th time it reaches a named step.
//
//   engine_child <data_home> <config_home> <api_base> <folder> [<step> <n>]
// n = 0 makes the step take five seconds instead (a stop that does not end by itself).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sync/engine_stop.h"
#include "sync/sync_engine.h"

using namespace lantara;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: engine_child <home> <config_home> <api_base> <folder> [<step> <n>]\n");
    return 2;
  }
  // Signals first: one that comes while the engine is being made ends the process cleanly too.
  install_stop_signals(0);
  ::setenv("LANTARA_DATA_HOME", argv[1], 1);
  ::setenv("XDG_CONFIG_HOME", argv[2], 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  const std::string kill_step = argc > 6 ? argv[5] : "";
  const int kill_nth = argc > 6 ? std::atoi(argv[6]) : 0;

  AppConfig cfg;
  cfg.api_base_url = argv[3];
  cfg.mock_mode = false;
  cfg.dashboard_url = "http://127.0.0.1/";
  cfg.debounce_ms = 50;

  EngineOptions o;
  o.config_loader = [cfg] { return cfg; };
  o.timings.dispatcher_idle = std::chrono::milliseconds(100);
  o.timings.reconcile_interval = std::chrono::milliseconds(400);
  o.timings.discover_pause = std::chrono::milliseconds(50);
  o.timings.checkpoint_min_bytes = 8192;  // checkpoints happen during the run, to be cut short
  auto seen = std::make_shared<std::atomic<int>>(0);
  o.on_step = [kill_step, kill_nth, seen](const char* step) {
    if (kill_step.empty() || kill_step != step) return;
    if (kill_nth == 0) {
      ::sleep(5);
      return;
    }
    if (seen->fetch_add(1) + 1 == kill_nth) ::raise(SIGKILL);
  };
  auto engine = SyncEngine::create(std::make_shared<ApiClient>(), std::make_unique<NoopListener>(),
                                   std::move(o));
  set_process_engine(engine);

  const bool first_run = !engine->session();
  if (first_run) {
    SessionData s;
    s.access_token = "tok-crash";
    engine->set_session(s);
    engine->link_manifest();  // as the session hand-over does
  }
  engine->start();
  if (!first_run) engine->link_manifest();  // the start-up task
  // A run killed before its folder bind was stored binds it again; later runs find the rest of
  // the folder through the reconcile pass.
  if (engine->folder_bind_paths().empty()) engine->bind_folder(argv[4]);
  std::fprintf(stderr, "engine_child: running %d\n", static_cast<int>(::getpid()));
  for (;;) ::pause();
}
