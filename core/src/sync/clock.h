#pragma once
// The engine's source of time, injectable so that scheduling is tested on a fake clock.
#include <atomic>
#include <cstdint>
#include <string>

namespace lantara {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch, UTC.
  virtual int64_t now_ms() const = 0;
  // RFC 3339 text of the same time, as stored in local.json.
  virtual std::string now_rfc3339() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  std::string now_rfc3339() const override;
};

// Starts at a given time and moves only when told to.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1767225600000) : ms_(start_ms) {}
  int64_t now_ms() const override { return ms_.load(); }
  std::string now_rfc3339() const override;
  void set(int64_t ms) { ms_.store(ms); }
  void advance(int64_t ms) { ms_.fetch_add(ms); }

 private:
  std::atomic<int64_t> ms_;
};

// a + b without overflow: a due time far in the future stays far in the future.
int64_t saturating_add_ms(int64_t a, uint64_t b);

}  // namespace lantara
