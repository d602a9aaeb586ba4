#pragma once
#include <cstdint>
#include <string>

namespace lantara {

// Milliseconds since the Unix epoch (system clock).
int64_t now_ms();
// Whole seconds since the Unix epoch, fraction dropped.
int64_t now_secs();
// Current UTC time as format_rfc3339 writes it.
std::string now_rfc3339();
// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00": the fraction only when non-zero, with
// 3 digits for whole milliseconds, 6 for whole microseconds, else 9; never "Z".
std::string format_rfc3339(int64_t secs, uint32_t nanos);
// a + b, pinned to INT64_MAX instead of overflowing.
int64_t saturating_add(int64_t a, uint64_t b);
// a + b for signed b, pinned to the int64 range.
int64_t saturating_add_signed(int64_t a, int64_t b);

}  // namespace lantara
