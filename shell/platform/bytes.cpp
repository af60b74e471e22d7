/*
 * Turns the page's binary values into byte strings and back; decoding takes three shapes, encoding
 * writes only the base64 object.
 */
#include "platform/bytes.h"

namespace kelvanor::platform {

std::optional<std::string> decode_bytes(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("__kelvanorBytes") && value["__kelvanorBytes"].is_string()) {
    return base64_decode(value["__kelvanorBytes"].get<std::string>());
  }
  if (value.is_array()) {
    std::string out;
    out.reserve(value.size());
    for (const auto& item : value) {
      // One item that is not an integer from 0 to 255 rejects the whole array: [65, 66] gives
      // "AB", [65, 256] gives nothing.
      if (!item.is_number_integer()) return std::nullopt;
      const auto byte = item.get<long long>();
      if (byte < 0 || byte > 255) return std::nullopt;
      out += static_cast<char>(byte);
    }
    return out;
  }
  return std::nullopt;
}

Json encode_bytes(std::string_view bytes) { return Json{{"__kelvanorBytes", base64_encode(bytes)}}; }

}  // namespace kelvanor::platform
