/*
 * Holds a writer back by polling a memory reading against a ceiling, set when the first stream
 * opens and dropped when the last one closes.
 */
#include "app/memory_gate.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace lantara {

int64_t anonymous_resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return -1;
  long long size = 0, resident = 0, shared = 0;
  const int got = std::fscanf(f, "%lld %lld %lld", &size, &resident, &shared);
  std::fclose(f);
  if (got != 3 || resident < shared) return -1;
  // The counts are pages: 5000 resident less 2000 shared, at 4096 bytes each, gives 12288000.
  return static_cast<int64_t>(resident - shared) * ::sysconf(_SC_PAGESIZE);
}

MemoryGate::MemoryGate(int64_t budget, Reader read, Sleeper sleep, std::chrono::milliseconds step,
                       std::chrono::milliseconds patience)
    : budget_(budget),
      read_(std::move(read)),
      sleep_(std::move(sleep)),
      step_(step),
      patience_(patience) {}

void MemoryGate::open() {
  const int64_t now = read_();
  std::lock_guard lock(mutex_);
  // A failed reading leaves -1, so nothing waits until the count has returned to zero.
  if (open_++ == 0) ceiling_ = now < 0 ? -1 : now + budget_;
}

void MemoryGate::close() {
  std::lock_guard lock(mutex_);
  if (open_ > 0 && --open_ == 0) ceiling_ = -1;
}

int64_t MemoryGate::ceiling() const {
  std::lock_guard lock(mutex_);
  return ceiling_;
}

std::chrono::milliseconds MemoryGate::wait_for_room() {
  std::chrono::milliseconds waited{0};
  int64_t now = read_();
  int64_t limit = ceiling();
  if (now < 0 || limit < 0 || now <= limit) return waited;
  int64_t lowest = now;
  std::chrono::milliseconds still{0};
  while (now > limit) {
    sleep_(step_);
    waited += step_;
    still += step_;
    now = read_();
    if (now < 0) break;
    // The allocator hands memory back in lumps: any drop shows the queue is moving.
    if (now < lowest) {
      lowest = now;
      // Patience runs from the last new low: at the default times, 600 steps in a row without one
      // end the wait.
      still = std::chrono::milliseconds{0};
    } else if (still >= patience_) {
      std::lock_guard lock(mutex_);
      // Raises only, and never revives a ceiling that close() dropped: stuck at 100 MiB with a 64
      // MiB budget, it becomes 164 MiB.
      if (ceiling_ >= 0 && ceiling_ < now + budget_) ceiling_ = now + budget_;
      break;
    }
    limit = ceiling();
    if (limit < 0) break;
  }
  return waited;
}

MemoryGate& forwarded_answer_gate() {
  // Built once, even when workers race to the first call.
  static MemoryGate gate(int64_t(64) << 20, anonymous_resident_bytes,
                         [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  return gate;
}

}  // namespace lantara
