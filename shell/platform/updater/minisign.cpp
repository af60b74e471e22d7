/*
 * Checks a package against a minisign signature with libsodium. Key and signature arrive as base64
 * of whole files, so each is decoded once to get its lines and again to get the bytes in a line.
 * The checks run in a fixed order: form of the key, form of the signature, matching key ids, the
 * package signature, then the signed comment. The first that fails gives the error text, and
 * nullopt comes back only after all have passed.
 */
#include "platform/updater/minisign.h"

#include "platform/base64.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace kelvanor::platform::updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;

// Empty lines are kept, so the fixed line indexes below hold, while a final newline adds no extra
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

const unsigned char* bytes(const std::string& s, std::size_t offset = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + offset;
}

}  // namespace

std::optional<std::string> verify_signature(std::string_view package, std::string_view public_key_b64,
                                            std::string_view signature_b64) {
  // A repeated call returns 1, which is no failure, so only negative values count.
  if (sodium_init() < 0) return "the signature library failed to start";

  auto key_file = base64_decode(public_key_b64);
  if (!key_file) return "the public key is not valid base64";
  auto key_lines = lines(*key_file);
  if (key_lines.size() < 2) return "the public key file has no key line";
  auto key = base64_decode(key_lines[1]);
  // The decoded key is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all; a signature has
  // 64 bytes in the last place, so 74.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || key->compare(0, 2, "Ed") != 0) {
    return "the public key is not an Ed25519 key";
  }

  auto signature_file = base64_decode(signature_b64);
  if (!signature_file) return "the signature is not valid base64";
  auto sig_lines = lines(*signature_file);
  if (sig_lines.size() < 4) return "the signature file is incomplete";
  auto signature = base64_decode(sig_lines[1]);
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return "the signature is malformed";
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return "the signature uses an unknown algorithm";
  // The ids only tell which key was meant, which allows a clearer error here; the proof is the
  // verification below.
  if (signature->compare(2, kKeyIdBytes, *key, 2, kKeyIdBytes) != 0) {
    return "the package was signed with another key";
  }
  // Both pointers look into key and signature, which must stay alive and unchanged until the last
  // verification.
  const unsigned char* public_key = bytes(*key, 2 + kKeyIdBytes);
  const unsigned char* sig = bytes(*signature, 2 + kKeyIdBytes);

  // "ED" signs the BLAKE2b-512 digest of the file, "Ed" the file itself.
  bool valid = false;
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                       nullptr, 0);
    valid = crypto_sign_verify_detached(sig, digest, sizeof digest, public_key) == 0;
  } else {
    valid = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                                        public_key) == 0;
  }
  if (!valid) return "the package signature does not verify";

  // The trusted comment is signed as well, together with the signature it follows.
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines[2].rfind(kTrusted, 0) != 0) return "the signature file has no trusted comment";
  auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return "the signature's global signature is malformed";
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix.
  // The carriage return that lines() removed must stay out of it, or the check fails.
  std::string signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
  signed_comment += sig_lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), public_key) != 0) {
    return "the signature's trusted comment does not verify";
  }
  return std::nullopt;
}

}  // namespace kelvanor::platform::updater
