// Fuzzes restart path resolution: whatever the path, the answer is a refusal
// or an address on the current page's scheme, host and port.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/app_reload/app_reload.h"

using kelvanor::app_reload::Url;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Url current = *kelvanor::app_reload::parse_url("kelvanor://localhost/dashboard?tab=1#top");
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto result = kelvanor::app_reload::resolve_restart_url(current, path);
  if (const auto* target = std::get_if<Url>(&result)) {
    if (target->scheme != "kelvanor" || target->host != current.host || target->port.has_value()) std::abort();
    // The serialised target must parse back to itself.
    auto again = kelvanor::app_reload::parse_url(target->serialize());
    if (!again || again->serialize() != target->serialize()) std::abort();
  }
  // Arbitrary bases must not crash the parser either.
  if (auto base = kelvanor::app_reload::parse_url(path)) {
    (void)kelvanor::app_reload::resolve_restart_url(*base, "/x/../y?q#f");
  }
  return 0;
}
