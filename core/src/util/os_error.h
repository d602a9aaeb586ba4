#pragma once
#include <string>
#include <system_error>

namespace lantara {

// The system's message, a blank and "(os error N)": the form every OS failure is shown in.
std::string os_error_text(int err);
// Same for a std::error_code of the system or generic category; other categories give their message.
std::string os_error_text(const std::error_code& ec);

}  // namespace lantara
