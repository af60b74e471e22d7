/*
 * Wraps libsodium's padded base64 in std::string, giving an empty optional for text that does not
 * decode.
 */
#include "platform/base64.h"

#include <sodium.h>

namespace kelvanor::platform {

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters give at most three bytes, and the extra three cover a short tail: 10
  // characters reserve 10 / 4 * 3 + 3 = 9 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n\r",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace kelvanor::platform
