#pragma once
// Protection of the session tokens in local.json: AES-256-GCM with a random per-user key in
// ${XDG_CONFIG_HOME:-~/.config}/LantaraData/token.key (folder 0700, file 0600).
// Stored form: base64(nonce(12) || ciphertext || tag(16)).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace lantara {

std::filesystem::path token_key_path();
// Creates the key when missing. Error = why no key could be had; then nothing may be saved.
Expected<std::string, std::string> protect_token(std::string_view plain);
// nullopt when the value does not decrypt with our key (or there is no key): the caller then
// takes the stored value as the token itself.
std::optional<std::string> unprotect_token(std::string_view stored);

}  // namespace lantara
