// Fuzzes asset lookup: every request path is answered from the table, with
// "/index.html" as the fallback, and never with a file it does not hold.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/asset_provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kelvanor::config::AssetProvider provider(kelvanor::config::embedded_assets(),
                                                        kelvanor::config::embedded_script_hashes());
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto asset = provider.serve(path);
  if (!asset) std::abort();  // the fixture has an index page, so nothing goes unanswered
  const auto* entry = provider.find(asset->path);
  if (entry == nullptr || entry->size != asset->bytes.size() || asset->mime_type.empty()) std::abort();
  (void)kelvanor::config::media_type_for(path, path);
  return 0;
}
