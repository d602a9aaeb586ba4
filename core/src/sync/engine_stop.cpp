/*
 * Ends the process, on a signal or a direct call, through one function that first stops the
 * registered engine. The signal handler only counts and writes a byte to a pipe; a detached thread
 * blocked on that pipe does the actual stopping. An engine has to be registered beforehand,
 * otherwise the process just exits.
 */
#include "sync/engine_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "sync/sync_engine.h"

namespace lantara {

namespace {

std::mutex g_mu;
std::shared_ptr<SyncEngine> g_engine;  // under g_mu
std::atomic<bool> g_ending{false};
std::atomic<int> g_signals{0};
int g_pipe[2] = {-1, -1};
int g_code = 0;

void on_stop_signal(int sig) {
  // Only async-signal-safe calls here.
  if (g_signals.fetch_add(1) > 0) ::_exit(128 + sig);
  const char c = static_cast<char>(sig);
  if (::write(g_pipe[1], &c, 1) < 0) ::_exit(128 + sig);
}

}  // namespace

void set_process_engine(std::shared_ptr<SyncEngine> engine) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_engine = std::move(engine);
}

void stop_engine_and_exit(int code, std::chrono::milliseconds limit) {
  if (g_ending.exchange(true)) {
    // Another road is ending the process already (a signal during the window's close).
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::shared_ptr<SyncEngine> engine;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    engine = g_engine;
  }
  if (engine) {
    // The thread co-owns the engine and the promise, so both stay alive if the limit passes first.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    try {
      std::thread([engine, done] {
        engine->stop();
        done->set_value();
      }).detach();
      if (stopped.wait_for(limit) != std::future_status::ready)
        std::fprintf(stderr, "[sync] mesin sinkronisasi belum berhenti setelah %lld ms; keluar\n",
                     static_cast<long long>(limit.count()));
    } catch (const std::system_error&) {
      engine->stop();  // no thread to be had: stop here, unbounded
    }
  }
  // _exit does not flush stdio, so buffered output is written out here.
  std::fflush(nullptr);
  ::_exit(code);
}

void install_stop_signals(int code) {
  // A repeated call keeps the first code and handlers.
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  g_code = code;
  // The reader starts before the handlers are installed; the loop retries a read that fails, for
  // example when interrupted.
  std::thread([] {
    char c = 0;
    while (::read(g_pipe[0], &c, 1) < 0) {
    }
    stop_engine_and_exit(g_code);
  }).detach();
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace lantara
