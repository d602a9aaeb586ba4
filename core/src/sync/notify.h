#pragma once
// A wake-up signal that keeps one pending wake-up when nobody waits: no wake-up is lost and
// several given meanwhile count as one. Waits end early when the given stop token is triggered.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace lantara {

class Notify {
 public:
  void notify_one() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  // True when a wake-up was taken, false on stop.
  bool wait(std::stop_token st) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, st, [&] { return pending_; });
    return take(lock);
  }

  // True when a wake-up was taken, false on time-out or stop.
  template <class Rep, class Period>
  bool wait_for(std::stop_token st, std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, st, timeout, [&] { return pending_; });
    return take(lock);
  }

  bool has_pending() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pending_;
  }

 private:
  bool take(std::unique_lock<std::mutex>&) {
    bool had = pending_;
    pending_ = false;
    return had;
  }

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

// Sleeps for the duration; returns false when woken early by a stop request.
template <class Rep, class Period>
bool sleep_for(std::stop_token st, std::chrono::duration<Rep, Period> d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lock(mu);
  return !cv.wait_for(lock, st, d, [] { return false; }) && !st.stop_requested();
}

}  // namespace lantara
