#pragma once
// Standard base64 (line breaks ignored), as the bridge's byte arrays and the
// update signatures carry it.

#include <optional>
#include <string>
#include <string_view>

namespace kelvanor::platform {

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace kelvanor::platform
