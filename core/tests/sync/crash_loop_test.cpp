// The real engine in a child process, killed with SIGKILL at chosen steps and at random moments
// and started again, against the in-process fake portal. After every death: local.json and its
// journal load, no path has two server files, bind registrations are not repeated beyond what a
// kill can cut off (and never once the bind's id was on disk), a pulled file is never sent back as
// a local edit, and in the end nothing is lost. SIGTERM ends a run cleanly with exit code 0 and
// every server id in local.json itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/local_journal.h"
#include "support/fake_portal.h"
#include "support/temp_dir.h"
#include "sync/state_rules.h"

extern char** environ;

namespace lantara::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Child {
 public:
  Child(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The wait status once the child has ended within `limit`.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = st;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(5ms);
    }
    return status_;
  }
  void signal(int sig) {
    if (!status_) ::kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class CrashLoop : public ::testing::Test {
 protected:
  static constexpr int kFiles = 30;
  TempDir root_{"lantara-crash"};
  fs::path home_ = root_ / "home";
  fs::path config_ = root_ / "config";
  fs::path folder_ = root_ / "terikat";
  FakePortal portal_;
  std::map<std::string, std::string> content_;  // path -> content on disk
  int kills_ = 0;
  std::set<std::string> bind_ids_kept_;  // paths whose bind had its server id on disk at a death
  size_t regs_seen_ = 0;                 // registrations already looked at

  void SetUp() override {
    fs::create_directories(home_);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path p = folder_ / ("d" + std::to_string(i % 3)) / ("berkas-" + std::to_string(i) + ".txt");
      const std::string text = "isi berkas " + std::to_string(i) + std::string(static_cast<size_t>(i * 37), 'x');
      fs::create_directories(p.parent_path());
      write_file(p, text);
      content_[p.string()] = text;
    }
  }

  std::unique_ptr<Child> spawn(const std::string& step = "", int nth = 0) {
    std::vector<std::string> args{LANTARA_ENGINE_CHILD, home_.string(), config_.string(),
                                  portal_.base_url(), folder_.string()};
    if (!step.empty()) {
      args.push_back(step);
      args.push_back(std::to_string(nth));
    }
    auto c = std::make_unique<Child>(args, root_ / "child.log");
    EXPECT_TRUE(c->started());
    return c;
  }

  // Waits until the child has made its engine and bound its folder.
  bool running(Child& c) {
    const std::string mark = "engine_child: running " + std::to_string(c.pid()) + "\n";
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (log().find(mark) != std::string::npos) return true;
      if (c.wait_for(0ms)) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // One run that ends by SIGKILL: at the step (or after `limit` when it never comes), or at a
  // moment of the parent's choosing.
  void run_and_kill(const std::string& step, int nth, std::chrono::milliseconds limit) {
    auto c = spawn(step, nth);
    std::optional<int> st = c->wait_for(limit);
    if (!st) {
      c->signal(SIGKILL);
      st = c->wait_for(5s);
    }
    ASSERT_TRUE(st);
    ASSERT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGKILL) << "status " << *st << "\n" << log();
    ++kills_;
    check_after_death();
  }

  // Not a step of the engine: the kill comes while the portal holds the n-th content body
  // part-way (two uploads run at a time, so n is 1 or 2).
  static constexpr const char* kHeldContent = "content held at the portal";
  void run_and_kill_in_content(size_t nth) {
    auto hold = portal_.hold_content_body(1);
    auto c = spawn();
    ASSERT_TRUE(hold->wait_arrived(nth, 10s)) << log();
    c->signal(SIGKILL);
    std::optional<int> st = c->wait_for(5s);
    hold->open();
    ASSERT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGKILL) << log();
    ++kills_;
    check_after_death();
  }

  std::string log() const { return read_file(root_ / "child.log"); }

  void check_after_death() {
    // The state files load, whatever the moment of the kill.
    LoadedState s = load_state(home_ / "local.json", /*repair=*/false);
    EXPECT_FALSE(s.problem) << *s.problem;
    // One server file per path.
    std::map<std::string, int> per_path;
    for (const FakeFile& f : portal_.files())
      if (f.client_path) ++per_path[*f.client_path];
    for (const auto& [path, n] : per_path) EXPECT_EQ(n, 1) << path << " created " << n << " times";
    // A registration is repeated only when a kill cut it off before its id was kept (two run at a time).
    std::map<std::string, int> regs;
    for (const RecordedRequest& r : portal_.requests("POST", "/sync/binds"))
      ++regs[r.json().value("local_path", std::string())];
    int repeated = 0;
    for (const auto& [path, n] : regs) repeated += n - 1;
    EXPECT_LE(repeated, 2 * kills_) << "after " << kills_ << " kills";
    // And never for a bind whose id was already on disk when an earlier run died.
    const std::vector<RecordedRequest> sent = portal_.requests("POST", "/sync/binds");
    for (size_t i = regs_seen_; i < sent.size(); ++i) {
      const std::string path = sent[i].json().value("local_path", std::string());
      EXPECT_FALSE(bind_ids_kept_.count(path)) << path << " registered again though its id was kept";
    }
    regs_seen_ = sent.size();
    for (const PathBindLocal& b : s.db.binds)
      if (b.server_bind_id) bind_ids_kept_.insert(b.path);
  }

  void forget_requests() {
    portal_.clear_journal();
    regs_seen_ = 0;
  }

  // Every file is on the server with its content, as one server file, and synced locally.
  bool converged() {
    std::map<std::string, const FakeFile*> by_path;
    const std::vector<FakeFile> files = portal_.files();
    for (const FakeFile& f : files)
      if (f.client_path) by_path[*f.client_path] = &f;
    for (const auto& [path, text] : content_) {
      auto it = by_path.find(path);
      if (it == by_path.end() || it->second->content != text || read_file(path) != text) return false;
    }
    LoadedState s = load_state(home_ / "local.json", false);
    size_t synced = 0;
    for (const TrackedFile& t : s.db.tracked) {
      if (t.state != kStateSynced) continue;
      auto it = by_path.find(t.path);
      if (it != by_path.end() && t.server_file_id == it->second->id) ++synced;
    }
    return synced == content_.size();
  }

  // Runs without a kill until everything is synced, then ends the run with SIGTERM.
  void run_to_the_end() {
    auto c = spawn();
    ASSERT_TRUE(running(*c)) << log();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!converged() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(converged()) << log();
    end_cleanly(*c);
  }

  void end_cleanly(Child& c) {
    const auto t0 = std::chrono::steady_clock::now();
    c.signal(SIGTERM);
    std::optional<int> st = c.wait_for(5s);
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "status " << *st;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // The stop folded everything into local.json: no journal is needed to read the state.
    EXPECT_EQ(journal_record_bytes(home_ / "local.journal"), 0u);
  }
};

TEST_F(CrashLoop, KilledAtChosenStepsAndAtRandomNothingIsLostOrDoubled) {
  // Chosen steps of the first sync, each at its first and at a later occurrence.
  for (const char* step : {"bind:registered", kHeldContent, "create:done", "content:sending",
                           "checkpoint:written", "checkpoint:renamed", "checkpoint:done"}) {
    for (int nth : {1, 3}) {
      SCOPED_TRACE(std::string(step) + " #" + std::to_string(nth));
      if (step == std::string(kHeldContent))
        run_and_kill_in_content(nth == 1 ? 1 : 2);
      else
        run_and_kill(step, nth, 3s);
      if (HasFatalFailure()) return;
    }
  }
  // Random moments (the seed is printed so that a failure can be replayed).
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::printf("crash loop seed %u\n", seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_ms(20, 500);
  // LANTARA_CRASH_KILLS=<n> makes a longer run (the default keeps the suite fast).
  const char* more = std::getenv("LANTARA_CRASH_KILLS");
  const int random_kills = more ? std::max(1, std::atoi(more)) : 10;
  for (int i = 0; i < random_kills; ++i) {
    SCOPED_TRACE("random kill " + std::to_string(i) + ", seed " + std::to_string(seed));
    run_and_kill("", 0, std::chrono::milliseconds(delay_ms(rng)));
    if (HasFatalFailure()) return;
  }
  run_to_the_end();
  if (HasFatalFailure()) return;

  // Every server id is in local.json itself, and each names the file's own server file.
  const LocalDb stored = load_local_from(home_ / "local.json");
  std::map<std::string, std::string> id_of;
  for (const FakeFile& f : portal_.files())
    if (f.client_path) id_of[*f.client_path] = f.id;
  size_t linked = 0;
  for (const TrackedFile& t : stored.tracked)
    if (t.server_file_id && id_of.count(t.path) && id_of[t.path] == *t.server_file_id) ++linked;
  EXPECT_EQ(linked, content_.size());
  EXPECT_EQ(portal_.files().size(), content_.size());

  // Pulls killed between the rename and its record, while the server moves on again: the
  // pulled content is never sent back over the newer revision.
  int round = 0;
  for (const auto& [path, text] : content_) {
    if (++round > 3) break;
    SCOPED_TRACE("pull of " + path);
    const std::string id = id_of[path];
    portal_.set_content(id, "versi server 2 " + path);
    forget_requests();
    run_and_kill("pull:renamed", 1, 8s);
    if (HasFatalFailure()) return;
    ASSERT_EQ(read_file(path), "versi server 2 " + path) << "the kill came before the rename";
    portal_.set_content(id, "versi server 3 " + path);
    const int64_t rev = portal_.file(id)->rev;
    content_[path] = "versi server 3 " + path;
    run_to_the_end();
    if (HasFatalFailure()) return;
    EXPECT_EQ(portal_.count("PUT", "/sync/files/" + id + "/content"), 0u);
    EXPECT_EQ(portal_.file(id)->rev, rev);
    EXPECT_EQ(read_file(path), "versi server 3 " + path);
  }
  std::printf("crash loop: %d kills\n", kills_);
}

TEST_F(CrashLoop, SigtermAndSigintDuringTheFirstSyncKeepEveryServerIdInLocalJson) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    const size_t before = portal_.count("POST", "/sync/files");
    auto c = spawn();
    // Some files are created, not all.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (portal_.count("POST", "/sync/files") < before + 5 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(2ms);
    ASSERT_LT(portal_.count("POST", "/sync/files"), static_cast<size_t>(kFiles)) << "too late";
    const auto t0 = std::chrono::steady_clock::now();
    c->signal(sig);
    std::optional<int> st = c->wait_for(5s);
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "status " << *st;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // local.json alone holds every id the server gave out, and no upload is left "mengunggah".
    LoadedState raw = load_state(home_ / "local.json", false);
    EXPECT_EQ(raw.records, 0u);
    const LocalDb stored = load_local_from(home_ / "local.json");
    std::map<std::string, std::string> ids;
    for (const TrackedFile& t : stored.tracked)
      if (t.server_file_id) ids[t.path] = *t.server_file_id;
    // A create still on its way when the stop cut the transfers off (two at most) has no id
    // here; the next start links it from the manifest instead of creating it again.
    int cut_off = 0;
    for (const FakeFile& f : portal_.files()) {
      ASSERT_TRUE(f.client_path);
      if (ids[*f.client_path].empty()) {
        ++cut_off;
        continue;
      }
      EXPECT_EQ(ids[*f.client_path], f.id) << *f.client_path;
    }
    EXPECT_LE(cut_off, 2);
    for (const TrackedFile& t : stored.tracked) EXPECT_NE(t.state, kStateUploading) << t.path;
  }
  run_to_the_end();
  check_after_death();  // still one server file per path
}

TEST_F(CrashLoop, ASecondSignalEndsTheProcessAtOnce) {
  // A stop that does not end by itself (the child makes it take seconds) still ends the process
  // at once at the second signal; a lone signal waits for the stop at most about 2 s.
  for (bool twice : {true, false}) {
    auto c = spawn("stop:begin", 0);
    ASSERT_TRUE(running(*c)) << log();
    const auto t0 = std::chrono::steady_clock::now();
    c->signal(SIGTERM);
    std::this_thread::sleep_for(100ms);
    if (twice) c->signal(SIGTERM);
    std::optional<int> st = c->wait_for(4s);
    ASSERT_TRUE(st);
    const auto took = std::chrono::steady_clock::now() - t0;
    if (twice) {
      EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 128 + SIGTERM) << "status " << *st;
      EXPECT_LT(took, 1500ms);  // against the 2 s of a lone signal (slower under sanitizers)
    } else {
      EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "status " << *st;
      EXPECT_GE(took, 1900ms);
      EXPECT_LT(took, 3500ms);
    }
  }
}

}  // namespace
}  // namespace lantara::test
