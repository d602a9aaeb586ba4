// The memory gate that paces answers streamed to the web view, with a scripted memory reading
// and a clock of its own (nothing here sleeps).
#include "app/memory_gate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace lantara {
namespace {

using std::chrono::milliseconds;
constexpr int64_t MiB = int64_t(1) << 20;

// Memory readings in MiB, one per look; the last one repeats.
struct Script {
  std::deque<int64_t> readings;
  int64_t looks = 0;
  milliseconds slept{0};
  int64_t next() {
    ++looks;
    int64_t v = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return v < 0 ? v : v * MiB;
  }
};

MemoryGate gate_for(Script& s, milliseconds patience = milliseconds(100)) {
  return MemoryGate(
      64 * MiB, [&s] { return s.next(); }, [&s](milliseconds d) { s.slept += d; },
      milliseconds(5), patience);
}

TEST(MemoryGate, WaitsWhileTheProcessLiesAboveItsStartPlusTheBudgetAndGoesOnOnceItDrains) {
  struct Case {
    const char* what;
    std::vector<int64_t> readings;  // at open, then at each look of the wait
    milliseconds waited;
  } cases[] = {
      {"within the budget", {100, 150}, milliseconds(0)},
      {"just at the ceiling", {100, 164}, milliseconds(0)},
      {"above, drained after three steps", {100, 200, 190, 180, 120}, milliseconds(15)},
      {"above, drained in one lump after a still stretch", {100, 300, 300, 300, 300, 110},
       milliseconds(20)},
  };
  for (const auto& c : cases) {
    Script s{{c.readings.begin(), c.readings.end()}};
    MemoryGate gate = gate_for(s);
    gate.open();
    EXPECT_EQ(gate.wait_for_room(), c.waited) << c.what;
    EXPECT_EQ(s.slept, c.waited) << c.what;
  }
}

TEST(MemoryGate, HoldsNothingBackWithoutAnOpenStreamOrAReading) {
  Script closed{{500}};
  MemoryGate a = gate_for(closed);
  EXPECT_EQ(a.wait_for_room(), milliseconds(0));

  Script unreadable{{-1}};
  MemoryGate b = gate_for(unreadable);
  b.open();
  EXPECT_EQ(b.wait_for_room(), milliseconds(0));

  Script ended{{100, 400}};
  MemoryGate c = gate_for(ended);
  c.open();
  c.close();
  EXPECT_EQ(c.wait_for_room(), milliseconds(0));
}

TEST(MemoryGate, MemoryHeldBySomeoneElseStopsTheStreamsOnlyForItsPatience) {
  Script s{{100, 400}};
  MemoryGate gate = gate_for(s, milliseconds(100));
  gate.open();
  EXPECT_EQ(gate.wait_for_room(), milliseconds(100));
  // The present size is the new start: the next piece goes at once, and only a further budget
  // of growth holds it back again.
  EXPECT_EQ(gate.wait_for_room(), milliseconds(0));
  s.readings = {460, 460};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(0));
  s.readings = {480, 480};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(100));
}

TEST(MemoryGate, TheFirstOfSeveralStreamsSetsTheStartAndTheLastToEndClearsIt) {
  Script s{{100}};
  MemoryGate gate = gate_for(s);
  gate.open();
  s.readings = {150};
  gate.open();  // the second stream's start does not lift the ceiling
  s.readings = {170, 160};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(5));
  gate.close();
  s.readings = {170, 160};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(5)) << "one stream still runs";
  gate.close();
  s.readings = {170};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(0));
  s.readings = {300};
  gate.open();  // a new start after all ended
  s.readings = {360};
  EXPECT_EQ(gate.wait_for_room(), milliseconds(0));
}

TEST(MemoryGate, TheReadingFollowsMemoryThisProcessTouches) {
  const int64_t before = anonymous_resident_bytes();
  ASSERT_GT(before, 0);
  auto block = std::make_unique<char[]>(64 * MiB);
  std::memset(block.get(), 0x5a, 64 * MiB);
  const int64_t after = anonymous_resident_bytes();
  EXPECT_GE(after - before, 60 * MiB);
  EXPECT_EQ(block[64 * MiB - 1], 0x5a);
}

}  // namespace
}  // namespace lantara
