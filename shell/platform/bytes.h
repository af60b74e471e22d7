#pragma once
// Binary data as the page's bridge sends it.

#include <optional>
#include <string>

#include "platform/base64.h"
#include "platform/command.h"

namespace kelvanor::platform {

// {"__kelvanorBytes": base64}, an array of byte values, or a text written as UTF-8.
std::optional<std::string> decode_bytes(const Json& value);

// Bytes for the page, in the shape the bridge sends them: {"__kelvanorBytes": base64}.
Json encode_bytes(std::string_view bytes);

}  // namespace kelvanor::platform
