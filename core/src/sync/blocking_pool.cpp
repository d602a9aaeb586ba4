/*
 * Runs jobs on a fixed set of threads that take them from one queue in order of arrival. mu_
 * guards the queue, the running count, the stop flag and the keys, and is not held while a job
 * runs. A keyed job holds its key from submission until it ends, and the same key is refused
 * meanwhile. Stopping is final: queued jobs are dropped and later ones refused.
 */
#include "sync/blocking_pool.h"

#include <memory>

namespace lantara {

BlockingPool::BlockingPool(size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

BlockingPool::~BlockingPool() { stop(); }

bool BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

bool BlockingPool::submit_keyed(const std::string& key, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || !keys_.insert(key).second) return false;
    jobs_.push_back([this, key, job = std::move(job)] {
      // A destructor frees the key, so it is released even when the job throws.
      struct Release {
        BlockingPool* pool;
        const std::string& key;
        ~Release() {
          std::lock_guard<std::mutex> lock(pool->mu_);
          pool->keys_.erase(key);
        }
      } release{this, key};
      job();
    });
  }
  cv_.notify_one();
  return true;
}

// Returns the keys not taken, which is all of them once stopping. With group 2, the keys a, b, a,
// c queue {a, b} and {c} and return the second a.
std::vector<std::string> BlockingPool::submit_keyed_batch(
    std::vector<std::string> keys, size_t group, std::function<void(const std::vector<std::string>&)> job) {
  if (group == 0) group = 1;
  std::vector<std::string> refused;
  // All chunks share this one callable and may run at the same time, so it must bear concurrent
  // calls.
  auto shared_job = std::make_shared<std::function<void(const std::vector<std::string>&)>>(std::move(job));
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return keys;
    std::vector<std::string> chunk;
    auto flush = [&] {
      if (chunk.empty()) return;
      jobs_.push_back([this, shared_job, chunk = std::move(chunk)] {
        struct Release {
          BlockingPool* pool;
          const std::vector<std::string>& keys;
          ~Release() {
            std::lock_guard<std::mutex> lock(pool->mu_);
            for (const auto& k : keys) pool->keys_.erase(k);
          }
        } release{this, chunk};
        (*shared_job)(chunk);
      });
      chunk = {};
      ++queued;
    };
    for (auto& key : keys) {
      if (!keys_.insert(key).second) {
        refused.push_back(std::move(key));
        continue;
      }
      chunk.push_back(std::move(key));
      if (chunk.size() >= group) flush();
    }
    flush();
  }
  if (queued == 1) cv_.notify_one();
  else if (queued > 1) cv_.notify_all();
  return refused;
}

bool BlockingPool::idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return jobs_.empty() && running_ == 0;
}

bool BlockingPool::in_flight(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  return keys_.count(key) > 0;
}

void BlockingPool::stop() {
  // A second caller waits here until the first has finished joining. mu_ is let go before the
  // joins, because ending jobs need it.
  std::lock_guard<std::mutex> serial(stop_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    jobs_.clear();
    keys_.clear();
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    // A job may itself call stop, and a thread cannot join itself.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();  // only the calling pool thread itself can be left
  }
  threads_.clear();
  std::lock_guard<std::mutex> lock(mu_);
  idle_cv_.notify_all();
}

void BlockingPool::wait_idle() {
  std::unique_lock<std::mutex> lock(mu_);
  // Stopping also ends the wait, even while jobs are still running.
  idle_cv_.wait(lock, [&] { return (jobs_.empty() && running_ == 0) || stopping_; });
}

void BlockingPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_ && jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted under the same lock as the pop, so idle never sees an empty queue with this job
      // uncounted.
      ++running_;
    }
    try {
      job();
    } catch (...) {
      // A failing job must not take the pool thread with it.
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      --running_;
      if (jobs_.empty() && running_ == 0) idle_cv_.notify_all();
    }
  }
}

}  // namespace lantara
