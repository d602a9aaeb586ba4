/*
 * Reads the system clock and renders instants as RFC 3339 text in UTC. now_rfc3339 splits the
 * nanoseconds since the epoch into seconds and a fraction, which format_rfc3339 prints. The
 * additions clamp at the int64_t limits instead of wrapping.
 */
#include "util/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace lantara {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t now_secs() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string now_rfc3339() {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so an instant before 1970 can leave a negative fraction: -1 ns
  // gives 0 and -1, corrected here to -1 s and 999999999 ns.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  return format_rfc3339(secs, static_cast<uint32_t>(frac));
}

std::string format_rfc3339(int64_t secs, uint32_t nanos) {
  if (nanos >= 1000000000u) {
    secs = saturating_add(secs, nanos / 1000000000u);
    nanos %= 1000000000u;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  // Uses the shortest of three, six or nine digits that loses nothing: 500000000 gives .500 and
  // 1500000 gives .001500.
  if (nanos != 0) {
    if (nanos % 1000000 == 0)
      std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
    else if (nanos % 1000 == 0)
      std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
    else
      std::snprintf(buf, sizeof buf, ".%09u", nanos);
    out += buf;
  }
  out += "+00:00";
  return out;
}

int64_t saturating_add(int64_t a, uint64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // kMax - a in modular unsigned arithmetic is exact for every a (at most 2^64 - 1).
  uint64_t room = static_cast<uint64_t>(kMax) - static_cast<uint64_t>(a);
  if (b >= room) return kMax;
  return static_cast<int64_t>(static_cast<uint64_t>(a) + b);
}

int64_t saturating_add_signed(int64_t a, int64_t b) {
  int64_t r;
  // Overflow needs operands of equal sign, so the sign of b tells which limit was passed.
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

}  // namespace lantara
