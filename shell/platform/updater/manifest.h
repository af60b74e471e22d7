#pragma once
// The update manifest published at the updater's endpoint.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kelvanor::platform::updater {

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInvalidRelease = "Could not fetch a valid release JSON from the remote";
// The manifest's "platforms" key this build installs from.
inline constexpr std::string_view kTarget = "linux-x86_64";

struct Release {  // NOLINT(bugprone-exception-escape): implicit members, noexcept as its members'
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of the detached signature file
  nlohmann::json raw;
};

// The release the manifest offers for this target, or the refusal text.
std::variant<Release, std::string> parse_manifest(std::string_view body);

// True when candidate is a later version than current (semantic versions; a
// pre-release sorts before its release).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace kelvanor::platform::updater
