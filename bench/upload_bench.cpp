// First sync of many small files against the fake portal on loopback, compared with the same
// create + upload requests sent on their own over two connections in the same run; then the
// engine's idle CPU and the duration of one reconcile pass.
//
//   bench_upload [files=10000] [idle_seconds=60] [max_wait_seconds=1800]
//
// Each fake portal runs in a child process, so the parent's peak RSS is the engine's own.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/api_client.h"
#include "support/fake_portal.h"
#include "sync/sync_engine.h"

namespace fs = std::filesystem;
using namespace lantara;
using Steady = std::chrono::steady_clock;

namespace {

struct Counts {
  long total = 0, creates = 0, uploads = 0, binds = 0, manifests = 0;
};

// A fake portal in a child process: it tells its port, then waits; closing the command pipe
// makes it report its request counts and end.
struct PortalProcess {
  pid_t pid = -1;
  int port = 0;
  int cmd_w = -1;
  int stats_r = -1;

  // Pipe ends of portals spawned earlier: a later child must not hold them open.
  static std::vector<int>& parent_fds() {
    static std::vector<int> fds;
    return fds;
  }

  static PortalProcess spawn() {
    int port_pipe[2], cmd_pipe[2], stats_pipe[2];
    if (::pipe(port_pipe) || ::pipe(cmd_pipe) || ::pipe(stats_pipe)) std::exit(2);
    PortalProcess p;
    p.pid = ::fork();
    if (p.pid == 0) {
      for (int fd : parent_fds()) ::close(fd);
      ::close(port_pipe[0]);
      ::close(cmd_pipe[1]);
      ::close(stats_pipe[0]);
      {
        test::FakePortal portal;
        int port = portal.port();
        if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(3);
        char c;
        while (::read(cmd_pipe[0], &c, 1) > 0) {
        }
        Counts n;
        for (const test::RecordedRequest& r : portal.journal()) {
          ++n.total;
          if (r.method == "POST" && r.path.ends_with("/sync/files")) ++n.creates;
          if (r.method == "PUT" && r.path.ends_with("/content")) ++n.uploads;
          if (r.method == "POST" && r.path.ends_with("/sync/binds")) ++n.binds;
          if (r.method == "GET" && r.path.ends_with("/sync/manifest")) ++n.manifests;
        }
        if (::write(stats_pipe[1], &n, sizeof n) != sizeof n) ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(port_pipe[1]);
    ::close(cmd_pipe[0]);
    ::close(stats_pipe[1]);
    if (::read(port_pipe[0], &p.port, sizeof p.port) != sizeof p.port) std::exit(2);
    ::close(port_pipe[0]);
    p.cmd_w = cmd_pipe[1];
    p.stats_r = stats_pipe[0];
    parent_fds().push_back(p.cmd_w);
    parent_fds().push_back(p.stats_r);
    return p;
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/api/v1"; }

  Counts finish() {
    ::close(cmd_w);
    Counts n;
    if (::read(stats_r, &n, sizeof n) != sizeof n) std::fprintf(stderr, "no stats from portal\n");
    ::close(stats_r);
    ::waitpid(pid, nullptr, 0);
    return n;
  }
};

double seconds_since(Steady::time_point t) {
  return std::chrono::duration<double>(Steady::now() - t).count();
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// The peak RSS since the last reset_peak_rss() (VmHWM), in KiB; -1 when unknown.
long vm_hwm_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Counts the saves of local.json and the bytes they wrote (size of each temporary file when its
// writer closed it).
struct SaveCounter {
  explicit SaveCounter(const fs::path& home) : dir(home) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd, home.c_str(), IN_CLOSE_WRITE);
    thread = std::thread([this] { run(); });
  }
  ~SaveCounter() {
    stop = true;
    thread.join();
    ::close(fd);
  }
  void run() {
    alignas(inotify_event) char buf[8192];
    while (!stop) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len && std::string(ev->name) == "local.json.tmp") {
          ++saves;
          std::error_code ec;
          auto size = fs::file_size(dir / "local.json.tmp", ec);
          if (ec) size = fs::file_size(dir / "local.json", ec);
          if (!ec) bytes += size;
        }
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
  fs::path dir;
  int fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<long> saves{0};
  std::atomic<unsigned long long> bytes{0};
  std::thread thread;
};

// Durable writes as a journal thread makes them: callers queue a small record and sleep until
// the thread has written it with RWF_DSYNC into room written ahead, records queued meanwhile
// sharing one write. Used for the floor that "saved before the next step" puts under a sync.
class DurableWrites {
 public:
  explicit DurableWrites(const fs::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string zeros(64u << 20, '\0');
    if (fd_ < 0 || ::pwrite(fd_, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()) ||
        ::fsync(fd_) != 0)
      std::exit(2);
    room_ = zeros.size();
    thread_ = std::thread([this] { run(); });
  }
  ~DurableWrites() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(fd_);
  }
  void write(size_t bytes) {
    std::unique_lock<std::mutex> l(mu_);
    const uint64_t mine = ++queued_;
    pending_ += bytes;
    wake_.notify_one();
    done_cv_.wait(l, [&] { return done_ >= mine; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      wake_.wait(l, [&] { return stop_ || queued_ > done_; });
      if (queued_ == done_) return;
      const uint64_t upto = queued_;
      const size_t n = pending_;
      pending_ = 0;
      l.unlock();
      const std::string rec(n, 'r');
      if (end_ + n > room_) end_ = 0;
      iovec v{const_cast<char*>(rec.data()), rec.size()};
      if (::pwritev2(fd_, &v, 1, static_cast<off_t>(end_), RWF_DSYNC) != static_cast<ssize_t>(n)) std::exit(2);
      end_ += n;
      l.lock();
      done_ = upto;
      done_cv_.notify_all();
    }
  }
  int fd_ = -1;
  size_t room_ = 0, end_ = 0;
  std::mutex mu_;
  std::condition_variable wake_, done_cv_;
  uint64_t queued_ = 0, done_ = 0;
  size_t pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The create + upload requests of every file sent on their own over two connections; with
// `durable`, each request is followed by one durable write of a record the size of the engine's
// (the server id before the content, the outcome before the next create).
double run_baseline(const PortalProcess& portal, AppConfig cfg, const std::vector<std::string>& paths,
                    const std::vector<std::string>& hashes, DurableWrites* durable = nullptr) {
  cfg.api_base_url = portal.base_url();
  ApiClient api;
  const int files = static_cast<int>(paths.size());
  const auto t0 = Steady::now();
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      for (int i = w; i < files; i += 2) {
        auto made = api.create_file(cfg, "tok", fs::path(paths[i]).filename().string(), paths[i]);
        if (!made) {
          ++failures;
          continue;
        }
        if (durable) durable->write(900);
        if (!api.upload_content(cfg, "tok", made->id, paths[i], hashes[i])) ++failures;
        if (durable) durable->write(1800);
      }
    });
  }
  for (auto& t : workers) t.join();
  const double s = seconds_since(t0);
  if (failures) std::fprintf(stderr, "baseline: %d failed requests\n", failures.load());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int idle_secs = argc > 2 ? std::atoi(argv[2]) : 60;
  const int max_wait = argc > 3 ? std::atoi(argv[3]) : 1800;

  // Children first, while this process has no threads.
  PortalProcess baseline_portal = PortalProcess::spawn();
  PortalProcess engine_portal = PortalProcess::spawn();
  PortalProcess after_portal = PortalProcess::spawn();
  PortalProcess floor_portal = PortalProcess::spawn();
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);

  char tmpl[] = "/tmp/lantara-bench-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path folder = root / "terikat";
  const fs::path home = root / "home";
  fs::create_directories(home);
  ::setenv("LANTARA_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  std::vector<std::string> paths;
  std::vector<std::string> hashes;
  std::string block(4096, 'x');
  for (int i = 0; i < files; ++i) {
    const fs::path dir = folder / ("d" + std::to_string(i / 500));
    fs::create_directories(dir);
    const fs::path p = dir / ("berkas-" + std::to_string(i) + ".bin");
    std::snprintf(block.data(), 32, "%031d", i);  // distinct content per file
    std::ofstream(p, std::ios::binary)
        .write(block.data(), static_cast<std::streamsize>(block.size()));
    paths.push_back(p.string());
    hashes.push_back(test::sha256_hex_of(block));
  }

  AppConfig cfg;
  cfg.mock_mode = false;
  cfg.debounce_ms = 1200;
  cfg.dashboard_url = "http://127.0.0.1/";

  // Baseline: the same create + upload requests, two connections, nothing else; once before
  // the engine and once right after its first sync, so that a load on the machine that comes and
  // goes weighs on both sides.
  const double baseline_before_s = run_baseline(baseline_portal, cfg, paths, hashes);
  const Counts baseline_counts = baseline_portal.finish();
  const long rss_before_engine = peak_rss_kib();

  cfg.api_base_url = engine_portal.base_url();
  auto api = std::make_shared<ApiClient>();
  EngineOptions options;
  options.config_loader = [cfg] { return cfg; };
  options.db_file = home / "local.json";
  auto engine = SyncEngine::create(api, std::make_unique<NoopListener>(), options);
  SessionData session;
  session.access_token = "tok";
  engine->set_session(session);
  engine->link_manifest();  // as the session hand-over does

  double first_sync_s = 0;
  long saves = 0;
  unsigned long long save_bytes = 0;
  bool finished = false;
  {
    SaveCounter counter(home);
    engine->start();
    const auto t0 = Steady::now();
    engine->bind_folder(folder.string());
    const double bind_s = seconds_since(t0);
    const long rss_after_bind = peak_rss_kib();
    while (seconds_since(t0) < max_wait) {
      if (engine->status().synced_count == static_cast<size_t>(files)) {
        finished = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    first_sync_s = seconds_since(t0);
    std::printf(
        "bind_folder returned after %.2f s (peak RSS then %.1f MiB; %.1f MiB before the engine)\n",
        bind_s, rss_after_bind / 1024.0, rss_before_engine / 1024.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saves = counter.saves;
    save_bytes = counter.bytes;
  }
  const SyncStatus st = engine->status();
  const long rss = peak_rss_kib();
  const double baseline_after_s = run_baseline(after_portal, cfg, paths, hashes);
  after_portal.finish();
  double durable_floor_s = 0;
  {
    DurableWrites durable(home / "floor.journal");
    durable_floor_s = run_baseline(floor_portal, cfg, paths, hashes, &durable);
  }
  fs::remove(home / "floor.journal");
  floor_portal.finish();
  const double baseline_s = (baseline_before_s + baseline_after_s) / 2;

  // Idle: everything tracked and synced; the engine keeps its passes going. The first few
  // passes after the sync still take in its last changes (the manifest that changed with every
  // upload, freed memory): idle is measured from then on, for as long as the floor below.
  const unsigned long long idle_bytes0 = engine->state_bytes_written();
  const int settle_secs = std::min(idle_secs, 10);
  std::this_thread::sleep_for(std::chrono::seconds(settle_secs));
  reset_peak_rss();
  const long rss_settled = vm_hwm_kib();
  const double cpu0 = cpu_seconds();
  const auto idle0 = Steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_secs));
  const double idle_cpu = (cpu_seconds() - cpu0) / seconds_since(idle0) * 100.0;
  const unsigned long long idle_bytes = engine->state_bytes_written() - idle_bytes0;

  const auto p0 = Steady::now();
  engine->reconcile_pass();
  const double pass_ms = seconds_since(p0) * 1000.0;
  const long idle_rss = vm_hwm_kib();

  // Where a pass spends its time.
  const auto r0 = Steady::now();
  const SyncEngine::RescanCounts rescan = engine->rescan_folders();
  const double rescan_ms = seconds_since(r0) * 1000.0;
  const auto m0 = Steady::now();
  const auto manifest = api->manifest(cfg, "tok");
  const double manifest_ms = seconds_since(m0) * 1000.0;

  const unsigned long long state_bytes_before_stop = engine->state_bytes_written();
  const std::vector<TrackedFile> tracked = engine->list_tracked();
  engine->stop();

  // The floor of the idle cost, measured the same way for the same time: what every 3 s pass
  // must do at the least, one statx of each tracked file and one manifest read and compare.
  double floor_cpu = 0;
  {
    std::unordered_map<std::string, const TrackedFile*> by_id;
    for (const TrackedFile& t : tracked)
      if (t.server_file_id) by_id.emplace(*t.server_file_id, &t);
    const double c0 = cpu_seconds();
    const auto f0 = Steady::now();
    size_t differ = 0;
    while (seconds_since(f0) < idle_secs) {
      const auto pass0 = Steady::now();
      struct statx sx {};
      for (const TrackedFile& t : tracked)
        ::statx(AT_FDCWD, t.path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_INO, &sx);
      if (auto m = api->manifest(cfg, "tok")) {
        for (const ServerFile& sf : *m) {
          auto it = by_id.find(sf.id);
          if (it != by_id.end() && sf.content_sha256 != it->second->synced_hash) ++differ;
        }
      }
      const double spent = seconds_since(pass0);
      if (spent < 3.0) std::this_thread::sleep_for(std::chrono::duration<double>(3.0 - spent));
    }
    floor_cpu = (cpu_seconds() - c0) / seconds_since(f0) * 100.0;
    if (differ) std::fprintf(stderr, "floor: %zu records differ\n", differ);
  }
  const Counts n = engine_portal.finish();
  const unsigned long long state_bytes = engine->state_bytes_written();
  std::error_code size_ec;
  const unsigned long long final_size = fs::file_size(home / "local.json", size_ec);

  std::printf("files: %d of 4 KiB in one bound folder\n", files);
  std::printf(
      "first sync (bind to all \"tersinkron\"): %.2f s%s (synced %zu, waiting %zu, failed %zu)\n",
      first_sync_s, finished ? "" : " (NOT finished)", st.synced_count, st.waiting_count,
      st.failed_count);
  std::printf(
      "baseline (%d create + %d upload requests, two connections): %.2f s before the engine, "
      "%.2f s after its first sync -> ratio %.2fx against their mean (%.2fx / %.2fx against each)\n",
      static_cast<int>(baseline_counts.creates), static_cast<int>(baseline_counts.uploads),
      baseline_before_s, baseline_after_s, first_sync_s / baseline_s,
      first_sync_s / baseline_before_s, first_sync_s / baseline_after_s);
  std::printf(
      "the same requests, each followed by one durable write through a journal thread (the floor "
      "of saving every step before the next): %.2f s = %.2fx of the bare requests; the engine "
      "%.2fx of it\n",
      durable_floor_s, durable_floor_s / baseline_s, first_sync_s / durable_floor_s);
  std::printf("requests sent by the engine: %ld (create %ld, upload %ld, bind %ld, manifest %ld)\n",
              n.total, n.creates, n.uploads, n.binds, n.manifests);
  std::printf("local.json: %ld rewrites (checkpoints), %.1f MiB written by them\n", saves, save_bytes / 1048576.0);
  std::printf(
      "state files written (journal + checkpoints): %.1f MiB during the run, %.1f MiB with the "
      "checkpoint at stop; final local.json %.1f MiB -> %.2fx / %.2fx\n",
      state_bytes_before_stop / 1048576.0, state_bytes / 1048576.0, final_size / 1048576.0,
      static_cast<double>(state_bytes_before_stop) / static_cast<double>(final_size),
      static_cast<double>(state_bytes) / static_cast<double>(final_size));
  std::printf("peak RSS: %.1f MiB (of it %.1f MiB before the engine was made)\n", rss / 1024.0,
              rss_before_engine / 1024.0);
  std::printf("idle: RSS %.1f MiB after %d s, peak RSS from then on (and one more pass) %.1f MiB\n",
              rss_settled / 1024.0, settle_secs, idle_rss / 1024.0);
  std::printf("idle CPU over %d s (after %d s of settling): %.2f %% of one core; floor (statx of "
              "every file + manifest read and compare every 3 s, as long) %.2f %% -> %.2fx\n",
              idle_secs, settle_secs, idle_cpu, floor_cpu, idle_cpu / floor_cpu);
  std::printf("state bytes written while idle: %llu\n", idle_bytes);
  std::printf(
      "one reconcile pass over %d entries: %.1f ms (folder rescan %.1f ms: %zu folders read, %zu "
      "unchanged; manifest of %zu files %.1f ms)\n",
      files, pass_ms, rescan_ms, rescan.folders_read, rescan.folders_passed,
      manifest ? manifest->size() : 0, manifest_ms);

  std::error_code ec;
  fs::remove_all(root, ec);
  return finished ? 0 : 1;
}
