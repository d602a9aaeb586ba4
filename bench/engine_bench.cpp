// The engine's cost at scale, against baselines measured in the same run:
//  - one re-queue pass over 10,000 tracked files (the reconcile loop's fallback to the watcher):
//    queueing every file and checking each untouched file (identity and metadata, no hash),
//    against plain stat() calls on the same files;
//  - one durable change (its journal record flushed), median and p99, alone and with four threads
//    changing at once (group commit), against a bare write + fdatasync of a small file;
//  - one checkpoint (local.json rewritten whole) against serialising and writing the same
//    database directly;
//  - SHA-256 throughput of sha256_file against `openssl dgst -sha256` on the same 1 GiB file.
// Usage: bench_engine [files=10000] [hash_mib=1024]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "identity/file_identity.h"
#include "identity/sha256.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"
#include "sync/tracked_entry.h"
#include "util/uuid.h"

namespace fs = std::filesystem;
using namespace lantara;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Spread {
  double median = 0, p99 = 0;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const size_t hash_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  const fs::path root = fs::temp_directory_path() / ("lantara-bench-" + new_uuid_v4());
  const fs::path home = root / "home";
  const fs::path data = root / "data";
  fs::create_directories(home);
  fs::create_directories(data);
  setenv("LANTARA_DATA_HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  // 10,000 small files, tracked and synced.
  LocalDb db;
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) {
    const fs::path dir = data / ("d" + std::to_string(i / 500));
    fs::create_directories(dir);
    const std::string p = (dir / ("file-" + std::to_string(i) + ".txt")).string();
    std::ofstream(p) << "isi " << i;
    auto facts = scan_file(p);
    if (!facts) {
      std::fprintf(stderr, "scan failed: %s\n", facts.error().c_str());
      return 1;
    }
    TrackedFile f = new_tracked_entry(*facts, kStateSynced, "2026-01-01T00:00:00+00:00");
    f.server_file_id = "srv-" + std::to_string(i);
    f.synced_hash = facts->content_hash;
    f.server_rev = 1;
    db.tracked.push_back(std::move(f));
    paths.push_back(p);
  }
  if (auto err = save_local(db)) {
    std::fprintf(stderr, "save failed: %s\n", err->c_str());
    return 1;
  }

  EngineOptions opts;
  opts.config_loader = [] { return AppConfig{"http://127.0.0.1:9/api/v1", true, "", 1200}; };
  auto engine = std::make_shared<SyncEngine>(std::make_shared<ApiClient>(), std::make_unique<NoopListener>(),
                                              opts);

  // Baseline: the raw metadata reads of the same files.
  const double stat_ms = best_of(3, [&] {
    struct stat st;
    for (const auto& p : paths) ::stat(p.c_str(), &st);
  });
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& f : engine->list_tracked()) out.push_back(f.local_id);
    return out;
  }();
  const double queue_ms = best_of(3, [&] {
    for (const auto& f : engine->list_tracked()) {
      if (f.state != kStateUploading) engine->queue_check(f.local_id);
    }
    engine->take_due();
  });
  const double check_ms = best_of(3, [&] {
    for (const auto& id : ids) engine->check_file(id);
  });

  // Baseline: serialise and write the same database directly.
  LocalDb current;
  current.tracked = engine->list_tracked();
  const double raw_save_ms = best_of(5, [&] { save_local(current); });
  const double save_ms = best_of(5, [&] { engine->checkpoint(); });

  // Baseline: a bare append of a small record and its fdatasync.
  constexpr int kChanges = 2000;
  std::vector<double> bare;
  {
    const fs::path p = root / "bare.log";
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string rec(160, 'r');
    for (int i = 0; i < kChanges; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if (::write(fd, rec.data(), rec.size()) < 0 || ::fdatasync(fd) != 0) std::perror("bare");
      bare.push_back(ms_since(t0));
    }
    ::close(fd);
  }
  std::atomic<size_t> flip{0};
  // One real change each time (so every change writes a record), first from one thread, then
  // from four at once.
  struct Changes {
    Spread alone, together;
    double burst_ms = 0;
  };
  auto measure_changes = [&](SyncEngine& e, const std::vector<std::string>& on) {
    auto one_change = [&](size_t i) {
      const auto t0 = std::chrono::steady_clock::now();
      e.update_tracked(on[i % on.size()], [&](TrackedFile& f) {
        f.last_error = "x" + std::to_string(flip++);
        return true;
      });
      return ms_since(t0);
    };
    std::vector<double> alone, together;
    for (int i = 0; i < kChanges; ++i) alone.push_back(one_change(static_cast<size_t>(i)));
    std::mutex together_mu;
    const auto burst0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::vector<double> mine;
        for (int i = 0; i < kChanges / 4; ++i) mine.push_back(one_change(static_cast<size_t>(t * 1000 + i)));
        std::lock_guard<std::mutex> lock(together_mu);
        together.insert(together.end(), mine.begin(), mine.end());
      });
    }
    for (auto& th : threads) th.join();
    Changes out;
    out.burst_ms = ms_since(burst0);
    out.alone = spread(alone);
    out.together = spread(together);
    return out;
  };
  const Changes own = measure_changes(*engine, ids);
  const Spread b = spread(bare), a = own.alone, g = own.together;
  const double burst_ms = own.burst_ms;

  // The same in a running engine, whose journal has a thread of its own: a second, small engine
  // (its own files, 200 synced entries of the files above), started and left to settle first.
  Changes run;
  {
    EngineOptions run_opts = opts;
    fs::create_directories(root / "home-run");
    run_opts.db_file = root / "home-run" / "local.json";
    auto running = std::make_shared<SyncEngine>(std::make_shared<ApiClient>(),
                                                std::make_unique<NoopListener>(), run_opts);
    const std::vector<TrackedFile> some = engine->list_tracked();
    std::vector<std::string> run_ids;
    for (size_t i = 0; i < some.size() && i < 200; ++i) {
      running->push_tracked(some[i]);
      run_ids.push_back(some[i].local_id);
    }
    running->start();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run = measure_changes(*running, run_ids);
  }
  const double noop_ms = best_of(5, [&] { engine->mark_uploading(ids[0]); });
  const auto json_bytes = fs::file_size(home / "local.json");
  engine.reset();

  std::printf("tracked files:                  %zu (local.json %.1f MiB)\n", files, json_bytes / 1048576.0);
  std::printf("re-queue pass, queue + take:    %8.2f ms\n", queue_ms);
  std::printf("re-queue pass, checks:          %8.2f ms  (%.1fx of %.2f ms plain stat calls)\n", check_ms,
              check_ms / stat_ms, stat_ms);
  std::printf("one checkpoint of the engine:   %8.2f ms  (%.2fx of %.2f ms direct save)\n", save_ms,
              save_ms / raw_save_ms, raw_save_ms);
  std::printf("bare write + fdatasync:         median %.3f ms, p99 %.3f ms\n", b.median, b.p99);
  std::printf("durable change, one thread:     median %.3f ms, p99 %.3f ms  (%.2fx / %.2fx of bare)\n",
              a.median, a.p99, a.median / b.median, a.p99 / b.p99);
  std::printf("durable change, four threads:   median %.3f ms, p99 %.3f ms  (%d changes in %.0f ms: "
              "%.2f changes per bare flush time)\n",
              g.median, g.p99, kChanges, burst_ms, kChanges * b.median / burst_ms);
  std::printf("running engine (journal thread), one thread: median %.3f ms, p99 %.3f ms  (%.2fx / %.2fx of bare)\n",
              run.alone.median, run.alone.p99, run.alone.median / b.median, run.alone.p99 / b.p99);
  std::printf("running engine (journal thread), four threads: median %.3f ms, p99 %.3f ms  (%d changes in "
              "%.0f ms: %.2f changes per bare flush time)\n",
              run.together.median, run.together.p99, kChanges, run.burst_ms,
              kChanges * b.median / run.burst_ms);
  std::printf("a change that changes nothing:  %8.3f ms  (no write)\n", noop_ms);

  // SHA-256 against openssl on the same file.
  if (hash_mib > 0) {
    const fs::path big = root / "big.bin";
    {
      std::ofstream out(big, std::ios::binary);
      std::string chunk(1 << 20, '\0');
      uint64_t x = 88172645463325252ull;
      for (size_t i = 0; i < hash_mib; ++i) {
        for (size_t j = 0; j + 8 <= chunk.size(); j += 8) {
          x ^= x << 13;
          x ^= x >> 7;
          x ^= x << 17;
          std::memcpy(&chunk[j], &x, 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      }
    }
    sha256_file(big.string());  // warm the page cache for both
    std::string ours;
    const double ours_ms = best_of(2, [&] { ours = *sha256_file(big.string()); });
    std::string theirs;
    const std::string cmd = "openssl dgst -sha256 -r '" + big.string() + "'";
    const double openssl_ms = best_of(2, [&] {
      FILE* p = ::popen(cmd.c_str(), "r");
      char buf[256] = {0};
      if (p && std::fgets(buf, sizeof buf, p)) theirs.assign(buf, 64);
      if (p) ::pclose(p);
    });
    const double mib = static_cast<double>(hash_mib);
    std::printf("sha256_file %zu MiB:            %8.1f MiB/s\n", hash_mib, mib / (ours_ms / 1000));
    std::printf("openssl dgst -sha256:           %8.1f MiB/s  (ours at %.2fx of its speed)%s\n",
                mib / (openssl_ms / 1000), openssl_ms / ours_ms, ours == theirs ? "" : "  DIGESTS DIFFER");
  }
  fs::remove_all(root);
  return 0;
}
