#pragma once
// A fixed set of threads for blocking work (file checks, scans, hashes, file operations).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace lantara {

class BlockingPool {
 public:
  explicit BlockingPool(size_t threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job; false (job dropped) after stop().
  bool submit(std::function<void()> job);

  // Queues a job for a key unless one for that key is queued or running: checks of one file
  // never pile up. False when it was not queued.
  bool submit_keyed(const std::string& key, std::function<void()> job);

  // The same rule for many keys at once: one job per group of at most `group` keys, each group
  // queued with one lock and one wake-up (a pass over thousands of files must not make thousands
  // of jobs fight over the queue). A group's keys stay in flight until its job has run. Returns
  // the keys that were not queued (already in flight, or all of them after stop()).
  std::vector<std::string> submit_keyed_batch(std::vector<std::string> keys, size_t group,
                                              std::function<void(const std::vector<std::string>&)> job);

  bool in_flight(const std::string& key) const;

  // No job queued or running just now.
  bool idle() const;

  // Drops queued jobs, waits for running ones and joins the threads. Idempotent.
  void stop();

  // Waits until no job is queued or running (for tests).
  void wait_idle();

 private:
  void run();

  std::mutex stop_mu_;  // serialises stop() callers
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> jobs_;
  std::unordered_set<std::string> keys_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lantara
