/*
 * Checks, repairs and compares text held as raw bytes. decode_at does the UTF-8 work one sequence
 * at a time: the validity check and the white-space test stop at its first failure, while the
 * lossy conversion writes a replacement and skips the bad bytes it reports. Case folding and
 * comparison change only A to Z, so they ignore the locale and leave non-ASCII bytes alone.
 */
#include "util/text.h"

#include <cstdint>

namespace lantara {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` = length of the maximal invalid
// subpart (at least 1), following the Unicode recommendation for U+FFFD substitution.
size_t decode_at(std::string_view s, size_t i, uint32_t* cp, size_t* bad) {
  auto u = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = u(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t need;
  // These bounds apply to the first continuation byte only; later ones span 80 to BF. Raising lo
  // after E0 and F0 rejects overlong forms, and lowering hi after F4 rejects code points above
  // U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    *cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    *cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    *cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    uint8_t b = u(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    *cp = (*cp << 6) | (b & 0x3F);
  }
  // k counts the lead byte and the continuation bytes accepted, so the byte that failed is left to
  // be decoded afresh. For E2 82 41 the loop stops at k = 2: E2 82 is the bad part and 41 survives
  // as "A".
  if (k <= need) {
    *bad = k;
    return 0;
  }
  return need + 1;
}

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // ASCII, the common case
      ++i;
      continue;
    }
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(s, i, &cp, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t bad = 0;
    size_t n = decode_at(s, i, &cp, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_unicode_space_only(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t bad;
    size_t n = decode_at(s, i, &cp, &bad);
    // n must be tested first, since cp may be unset after a failed decode.
    if (n == 0 || !is_white_space(cp)) return false;
    i += n;
  }
  return true;
}

std::string_view after_last(std::string_view s, std::string_view sep) {
  size_t p = s.rfind(sep);
  return p == std::string_view::npos ? s : s.substr(p + sep.size());
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ci(s.substr(0, prefix.size()), prefix);
}

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace lantara
