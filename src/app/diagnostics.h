#pragma once
// Diagnostic files of the program: boot and UI-mode markers, the panic file and the protocol log.
// They live in a private per-user folder; a fixed name in a shared temp folder would let another
// local user plant a symlink there. Every failure to write them is ignored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lantara {

inline constexpr const char* kBootFile = "lantara-native-boot.txt";
inline constexpr const char* kUiModeFile = "lantara-native-ui-mode.txt";
inline constexpr const char* kPanicFile = "lantara-native-panic.txt";
inline constexpr const char* kProtocolLog = "lantara-native-protocol.log";

// ${XDG_STATE_HOME:-~/.local/state}/LantaraData/diag (a relative XDG_STATE_HOME is ignored).
std::filesystem::path diag_dir();

// Creates the folder (and its missing parents) with mode 0700 and makes sure it is a real folder
// of ours; none when it cannot be used.
std::optional<std::filesystem::path> ensure_diag_dir();

// Replaces, or appends to, a file in the diagnostic folder; symlinks are never followed.
void write_diag_file(std::string_view name, std::string_view content);
void append_diag_file(std::string_view name, std::string_view content);

void write_boot_marker();
void write_ui_mode_marker();
void write_panic(std::string_view text);

}  // namespace lantara
