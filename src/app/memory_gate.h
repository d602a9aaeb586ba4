#pragma once
// Pacing of answers streamed to the web view by the program's own memory. WebKit reads an
// answer's stream as fast as it can and queues every piece for the web process in this process;
// the web process drains that queue more slowly than a fast portal fills it, so a large answer
// would pile up here whole. The worker writing the answer waits while this process has grown by
// more than a budget since the streams began, and goes on once the queue has drained. Free of
// GTK and of real clocks so it is tested headless.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace lantara {

// Anonymous resident memory of this process in bytes (resident minus file-backed and shared
// pages); negative when it cannot be read.
int64_t anonymous_resident_bytes();

class MemoryGate {
 public:
  using Reader = std::function<int64_t()>;
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // `patience`: how long a wait may see no memory given back before the gate takes the present
  // size as its new start (memory held by someone else must not stop the answers for good).
  MemoryGate(int64_t budget, Reader read, Sleeper sleep,
             std::chrono::milliseconds step = std::chrono::milliseconds(5),
             std::chrono::milliseconds patience = std::chrono::seconds(3));

  // A stream starts or ends; the first of several takes the starting size.
  void open();
  void close();

  // Blocks while the process lies above its start plus the budget. Returns how long it waited.
  std::chrono::milliseconds wait_for_room();

 private:
  int64_t ceiling() const;

  const int64_t budget_;
  Reader read_;
  Sleeper sleep_;
  const std::chrono::milliseconds step_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  int open_ = 0;
  int64_t ceiling_ = -1;  // -1: no start known, nothing is held back
};

// The program's gate for forwarded answers: 64 MiB over the size at the first stream's start.
MemoryGate& forwarded_answer_gate();

}  // namespace lantara
