/*
 * Supplies time from the system or a settable counter.
 */
#include "sync/clock.h"

#include <limits>

#include "util/time.h"

namespace lantara {

int64_t SystemClock::now_ms() const { return lantara::now_ms(); }
std::string SystemClock::now_rfc3339() const { return lantara::now_rfc3339(); }

std::string FakeClock::now_rfc3339() const {
  int64_t ms = now_ms();
  // Rounds down before the epoch: -1 ms gives secs -1 plus 999 ms, keeping the fraction
  // non-negative.
  int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return format_rfc3339(secs, static_cast<uint32_t>((ms - secs * 1000) * 1000000));
}

int64_t saturating_add_ms(int64_t a, uint64_t b) { return saturating_add(a, b); }

}  // namespace lantara
