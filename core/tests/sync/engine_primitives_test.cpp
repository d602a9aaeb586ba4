/*
 * Tests the small threading and time pieces directly, without an engine: the wake-up flag, the
 * closable queue, the worker pool and the clocks. Threads are steered by stop tokens and atomics.
 * Waits that should fail use zero or short limits, so a pass does not depend on long sleeps.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sync/blocking_pool.h"
#include "sync/channel.h"
#include "sync/clock.h"
#include "sync/notify.h"

namespace lantara {
namespace {

using namespace std::chrono_literals;

TEST(Notify, KeepsOneWakeUpAndCountsSeveralAsOne) {
  Notify n;
  EXPECT_FALSE(n.wait_for(std::stop_token(), 0ms));
  n.notify_one();
  n.notify_one();
  n.notify_one();
  EXPECT_TRUE(n.wait_for(std::stop_token(), 0ms));
  EXPECT_FALSE(n.wait_for(std::stop_token(), 10ms));
}

TEST(Notify, WakesAWaiterAndEndsOnStop) {
  Notify n;
  std::atomic<int> woken{0};
  std::jthread waiter([&](std::stop_token st) {
    while (n.wait(st)) ++woken;
  });
  n.notify_one();
  // Polls for up to 200 x 10 ms = 2 s, since the waiter may not have been scheduled yet.
  for (int i = 0; i < 200 && woken == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(woken, 1);
  waiter.request_stop();
  waiter.join();  // returns: the stop request ended the wait
  std::stop_source src;
  src.request_stop();
  // The stop was requested beforehand, so this must return false at once; otherwise the test would
  // hang for an hour.
  EXPECT_FALSE(sleep_for(src.get_token(), std::chrono::hours(1)));
  EXPECT_TRUE(sleep_for(std::stop_token(), 1ms));
}

TEST(Channel, InOrderAndClosed) {
  Channel<int> ch;
  std::jthread producer([&] {
    for (int i = 0; i < 1000; ++i) ch.send(i);
    ch.close();
  });
  std::vector<int> got;
  while (auto v = ch.receive(std::stop_token())) got.push_back(*v);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
  EXPECT_FALSE(ch.send(1));
}

TEST(BlockingPool, KeyedJobsNeverPileUp) {
  BlockingPool pool(4);
  std::atomic<bool> release{false};
  std::atomic<int> running{0}, max_running{0}, runs{0};
  auto job = [&] {
    int now = ++running;
    int seen = max_running.load();
    while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
    }
    while (!release) std::this_thread::sleep_for(1ms);
    --running;
    ++runs;
  };
  EXPECT_TRUE(pool.submit_keyed("a", job));
  // The first job spins until release is set, so key "a" is still taken here, whether that job is
  // running or queued.
  EXPECT_FALSE(pool.submit_keyed("a", job));
  EXPECT_TRUE(pool.in_flight("a"));
  EXPECT_TRUE(pool.submit_keyed("b", job));
  // Must come before wait_idle(), which would otherwise wait forever on the spinning jobs.
  release = true;
  pool.wait_idle();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(pool.in_flight("a"));
  EXPECT_TRUE(pool.submit_keyed("a", [] { throw 1; }));  // a failing job keeps the pool alive
  pool.wait_idle();
  EXPECT_TRUE(pool.submit([&] { ++runs; }));
  pool.wait_idle();
  EXPECT_EQ(runs, 3);
  pool.stop();
  EXPECT_FALSE(pool.submit([] {}));
  pool.stop();
}

TEST(Clocks, FakeClockTextAndSaturation) {
  FakeClock c(1767225600123);
  EXPECT_EQ(c.now_rfc3339(), "2026-01-01T00:00:00.123+00:00");
  // 123 + 877 = 1000 ms, a whole second, so the text drops its fraction.
  c.advance(877);
  EXPECT_EQ(c.now_rfc3339(), "2026-01-01T00:00:01+00:00");
  EXPECT_EQ(saturating_add_ms(INT64_MAX - 5, 10), INT64_MAX);
  EXPECT_EQ(saturating_add_ms(1000, 1200), 2200);
  // Cast to signed, UINT64_MAX would be -1 and give -6; the sum must clamp instead.
  EXPECT_EQ(saturating_add_ms(-5, UINT64_MAX), INT64_MAX);
  SystemClock s;
  EXPECT_GT(s.now_ms(), 1700000000000);
}

}  // namespace
}  // namespace lantara
