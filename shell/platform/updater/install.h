#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvanor::platform::updater {

// Replaces the program file with the package in one rename, so the program is
// either the old file or the new one, never a mix. An error text on failure,
// with the old file left in place.
std::optional<std::string> replace_program(const std::string& program_path, std::string_view package);

}  // namespace kelvanor::platform::updater
