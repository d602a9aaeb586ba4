#pragma once
#include <string>
#include <string_view>

namespace lantara {

bool is_valid_utf8(std::string_view s);
// Invalid byte sequences become U+FFFD (one per maximal invalid subpart).
std::string to_utf8_lossy(std::string_view s);
std::string ascii_lower(std::string_view s);
// True when empty or made only of Unicode White_Space characters (input taken as UTF-8).
bool is_unicode_space_only(std::string_view s);
// Everything after the last occurrence of sep; the whole text when sep does not occur.
std::string_view after_last(std::string_view s, std::string_view sep);
bool starts_with_ci(std::string_view s, std::string_view prefix);
bool equals_ci(std::string_view a, std::string_view b);

}  // namespace lantara
