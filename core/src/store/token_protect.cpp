/*
 * Encrypts session tokens for storage and decrypts them again under one key file per user.
 * Encrypting reads the key, or makes it when there is none, and packs nonce, ciphertext and tag
 * into one base64 text; decrypting takes that layout apart and never makes a key. Each key read
 * passes the owner check and the tightening of rights first. Encrypting reports why it failed,
 * while decrypting answers every failure with nullopt.
 */
#include "store/token_protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "store/private_paths.h"
#include "util/env.h"
#include "util/fd_io.h"
#include "util/os_error.h"

namespace lantara {
namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
// Binds the ciphertext to its use, so a value protected for something else never passes.
constexpr unsigned char kAad[] = "lantara-session-token-v1";

std::string key_error(const std::string& why) { return "kunci token tidak tersedia: " + why; }

// A key in another user's folder may be known to that user: it is never used. Rights that an
// older copy or a careless copy of the folder left open are taken back first.
std::optional<std::string> key_place_error(const fs::path& p) {
  // Both owners are checked before any right is changed. A path that does not exist passes, so
  // create_key can call this before the file is there.
  if (auto foreign = foreign_owner_error(p.parent_path())) return foreign;
  if (auto foreign = foreign_owner_error(p)) return foreign;
  tighten_mode(p.parent_path(), 0700);
  tighten_mode(p, 0600);
  return std::nullopt;
}

Expected<std::string, std::string> read_key(const fs::path& p) {
  if (auto bad = key_place_error(p)) return unexpected(*bad);
  // O_NOFOLLOW makes the open fail when token.key itself is a symbolic link, so the key is read
  // only from the file at this place.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return unexpected(os_error_text(errno));
  // One byte more than a key is asked for, so that a longer file shows: 33 bytes or more give got
  // = 33 and are refused, as is a short file.
  std::string key(kKeyLen + 1, '\0');
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    // A read broken off by a signal is repeated. End of file and a real error both end the loop,
    // and the length check below decides.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != kKeyLen) return unexpected(std::string("token.key has the wrong length"));
  key.resize(kKeyLen);
  return key;
}

Expected<std::string, std::string> create_key(const fs::path& p) {
  std::error_code ec;
  fs::path dir = p.parent_path();
  // An error here is not looked at, because the mkdir below then fails and reports it. Only the
  // last folder is made with 0700.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // A folder that is already there is accepted at this point; the place check that follows judges
  // its owner and rights.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(os_error_text(errno));
  if (auto bad = key_place_error(p)) return unexpected(*bad);
  std::string key(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyLen) != 1)
    return unexpected(std::string("no random source"));
  // O_EXCL: two processes starting together must not each write their own key.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another process made the key first: its key is used and the one generated here is dropped.
    if (errno == EEXIST) return read_key(p);
    return unexpected(os_error_text(errno));
  }
  auto err = write_all(fd, key);
  // The key is flushed to disk before any token is encrypted with it, since a token whose key was
  // lost could not be decrypted again.
  if (!err && ::fsync(fd) != 0) err = os_error_text(errno);
  ::close(fd);
  // A partly written file must not stay: read_key would refuse its length, and its presence would
  // keep protect_token from making a new key.
  if (err) {
    ::unlink(p.c_str());
    return unexpected(*err);
  }
  return key;
}

std::string b64encode(const std::string& in) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends: 28 bytes need 4 * 10 + 1 = 41, and the resize leaves 40.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> b64decode(std::string_view in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock passes over white space at the ends, so anything outside the alphabet is
  // refused beforehand.
  for (char c : in)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
      return std::nullopt;
  std::string out(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: 40 characters ending in "==" give 30, less 2
  // makes the 28 that were encoded.
  size_t pad = in.back() == '=' ? (in[in.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

// A variable that is set but empty counts as unset. With neither one usable the path is empty,
// which callers must check.
fs::path token_key_path() {
  if (auto x = env_var("XDG_CONFIG_HOME"); x && !x->empty())
    return fs::path(*x) / "LantaraData" / "token.key";
  if (auto h = env_var("HOME"); h && !h->empty())
    return fs::path(*h) / ".config" / "LantaraData" / "token.key";
  return {};
}

Expected<std::string, std::string> protect_token(std::string_view plain) {
  fs::path p = token_key_path();
  if (p.empty()) return unexpected(key_error("no configuration folder"));
  auto key = read_key(p);
  if (!key) {
    std::error_code ec;
    // A key is made only when nothing stands at the path. One that is there but could not be read
    // is reported instead, and symlink_status does not follow links, so a dangling link counts as
    // there.
    if (fs::exists(fs::symlink_status(p, ec)) || key_place_error(p))
      return unexpected(key_error(key.error()));
    key = create_key(p);
    if (!key) return unexpected(key_error(key.error()));
  }
  // GCM must not see the same nonce twice under one key, so each call draws a new one; the same
  // token therefore gives a different text each time.
  unsigned char nonce[kNonceLen];
  if (RAND_bytes(nonce, kNonceLen) != 1) return unexpected(key_error("no random source"));
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(reinterpret_cast<char*>(nonce), kNonceLen);
  out.resize(kNonceLen + plain.size() + kTagLen);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, total = 0;
  // The chain stops at the first failure, a null context included. The call without an output
  // buffer feeds kAad, without its NUL, as authenticated data; it has to come before the text and
  // be the same when decrypting.
  bool ok = ctx &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key->data()), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, kAad, sizeof kAad - 1) == 1 &&
            EVP_EncryptUpdate(ctx.get(), o + kNonceLen, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1;
  total = len;
  // Final adds no bytes in GCM, but the tag can be fetched only after it.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), o + kNonceLen + total, &len) == 1;
  total += len;
  ok = ok &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, o + kNonceLen + total) == 1;
  if (!ok) return unexpected(std::string("token encryption failed"));
  out.resize(kNonceLen + static_cast<size_t>(total) + kTagLen);
  return b64encode(out);
}

std::optional<std::string> unprotect_token(std::string_view stored) {
  auto raw = b64decode(stored);
  // The shortest value that can be ours is 12 + 16 = 28 bytes, an empty token; the check also
  // keeps ct_len from wrapping below zero.
  if (!raw || raw->size() < kNonceLen + kTagLen) return std::nullopt;
  fs::path p = token_key_path();
  if (p.empty()) return std::nullopt;
  auto key = read_key(p);
  if (!key) return std::nullopt;
  const auto* r = reinterpret_cast<const unsigned char*>(raw->data());
  size_t ct_len = raw->size() - kNonceLen - kTagLen;
  std::string plain(ct_len, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0, total = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key->data()), r) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, kAad, sizeof kAad - 1) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &len, r + kNonceLen, static_cast<int>(ct_len)) == 1;
  total = len;
  // The expected tag must be set before Final, which compares it. Until that succeeds the bytes in
  // plain are unverified, so a mismatch returns none of them.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                                 const_cast<unsigned char*>(r + kNonceLen + ct_len)) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), out + total, &len) == 1;
  if (!ok) return std::nullopt;
  plain.resize(static_cast<size_t>(total + len));
  return plain;
}

}  // namespace lantara
