/*
 * Turns the text of an update manifest into a Release and tells whether one version is later than
 * another. parse_manifest reads version, notes and date from the top level, then takes address and
 * signature from the platform entry, or from the top level when there is no platforms table. Both
 * entry points use parse_version, so a version that parse_manifest accepts is one that
 * is_newer_version can compare.
 */
#include "platform/updater/manifest.h"

#include <charconv>
#include <vector>

namespace kelvanor::platform::updater {

namespace {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre;
};

// A leading v is dropped: "v1.4.0-rc.1+7" gives 1, 4, 0 and the pre-release "rc.1", and what
// follows the plus is ignored.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  const auto cut = text.find_first_of("-+");
  std::string_view core = text.substr(0, cut);
  Version version;
  if (cut != std::string_view::npos && text[cut] == '-') {
    const auto plus = text.find('+', cut);
    version.pre = std::string(text.substr(cut + 1, plus == std::string_view::npos ? plus : plus - cut - 1));
  }
  unsigned long long* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    const std::string_view piece = core.substr(0, dot);
    if (piece.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    // An overflowing number sets error, and a piece such as "4x" stops before its end.
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  return version;
}

// Pre-release identifiers compare field by field, numbers below words.
int compare_pre(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return a < b ? -1 : 1;
}

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  // The contains test comes before the lookup because operator[] on a const object is undefined
  // for a missing key.
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  auto b = parse_version(current);
  if (!a || !b) return false;
  if (a->major != b->major) return a->major > b->major;
  if (a->minor != b->minor) return a->minor > b->minor;
  if (a->patch != b->patch) return a->patch > b->patch;
  return compare_pre(a->pre, b->pre) > 0;
}

std::variant<Release, std::string> parse_manifest(std::string_view body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::string(kInvalidRelease);
  auto version = text_field(json, "version");
  if (!version || !parse_version(*version)) return std::string(kInvalidRelease);

  Release release;
  release.version = *version;
  release.notes = text_field(json, "notes").value_or("");
  release.pub_date = text_field(json, "pub_date").value_or("");
  release.raw = json;

  const nlohmann::json* source = &json;
  if (json.contains("platforms")) {
    const auto& platforms = json["platforms"];
    // A platforms table without this target refuses the manifest, even if the top level has an
    // address.
    if (!platforms.is_object() || !platforms.contains(kTarget)) return std::string(kInvalidRelease);
    source = &platforms[std::string(kTarget)];
  }
  auto url = text_field(*source, "url");
  auto signature = text_field(*source, "signature");
  if (!url || !signature || url->empty() || signature->empty()) return std::string(kInvalidRelease);
  release.url = *url;
  release.signature = *signature;
  return release;
}

}  // namespace kelvanor::platform::updater
